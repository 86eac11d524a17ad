// Pairings that VDS makes and unmakes: contradictions, failed look-ups, devices that change behind a disk.
#include "tests/vds/fixture.h"

namespace VDS::Testing {
namespace {

using Identifier = Sim::Identity::Identifier;
const Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};
const Identifier kFcph{VDSStorageIdCodeSetBinary, VDSStorageIdTypeFCPHName, {8, 7, 6, 5, 4, 3, 2, 1}};

Sim::Identity Described(std::string serial, std::vector<Identifier> identifiers = {}) {
  return {.vendor = "Acme", .product = "Virtual Disk", .revision = "1.0", .serial = serial, .identifiers = identifiers};
}

class Pairs : public ServiceTest {
 protected:
  Ref<Disk> DiskOf(const Sim::Lun& node) { return service->GetDiskForLun(*Find<Lun>(node)); }
  Sim::Lun& AddLunLike(const Sim::Identity& identity) {
    Sim::Lun& other = machine.AddLun(array, VDS_LT_SIMPLE, 10 * Sim::kGiB, {&drive});
    other.identity = identity;
    return other;
  }
};

// A disk that names another LUN itself is not taken for this one, even while the tree does not know that LUN.
TEST_F(Pairs, ADiskThatNamesALunTheTreeDoesNotKnowContradicts) {
  Sim::Lun& other = AddLunLike(Described("SN2"));
  other.gone = true;
  lun.Drop(IID_IVdsDisk);
  lunDisk.lun = &other;
  Start();
  other.gone = false;  // VDS knows it, and has not told yet
  lun.dropped.clear();
  Tell({Changed(lun)});
  EXPECT_FALSE(DiskOf(lun));
}

// A LUN without IVdsDisk, paired by its disk's word: one failed look-up of the LUN changes nothing.
TEST_F(Pairs, OneFailedLookUpKeepsAPairingByTheDisk) {
  lun.identity = lunDisk.identity = Described("SN1");
  lun.Drop(IID_IVdsDisk);
  Start();
  ASSERT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
  machine.Fail("IVdsService::GetObject", VDS_E_OBJECT_NOT_FOUND, {.node = &lun, .times = 1});
  DiskOf(lun);
  Tell({Changed(lunDisk)});
  Tell({Changed(lun)});
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
}

// The disk id stays, and the device behind it is now another LUN's: what VDS said of the device before no longer holds.
TEST_F(Pairs, APairingByVdsEndsWithTheDevice) {
  Sim::Lun& fresh = AddLunLike(Described("SN2", {kFcph}));
  Start();
  ASSERT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
  lun.disk = nullptr;
  lunDisk.lun = &fresh;  // which does not name it
  lunDisk.identity = fresh.identity;
  Tell({Changed(lunDisk), Changed(lun), Changed(fresh)});
  EXPECT_FALSE(DiskOf(lun)) << "the LUN has no disk here any more";
  EXPECT_EQ(DiskOf(fresh).Get(), Find<Disk>(lunDisk).Get());
}

// The disk reports one identifier more than before, which the LUN does not list: its record keeps what it had, and
// still matches.
TEST_F(Pairs, ADiskThatReportsAnotherIdentifierKeepsItsLun) {
  lun.Drop(IID_IVdsDisk);
  lunDisk.Drop(IID_IVdsLun);
  lun.identity = lunDisk.identity = Described("SN1", {kEui});
  Start();
  ASSERT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
  lunDisk.identity.identifiers.push_back(kFcph);
  Tell({Changed(lunDisk)});
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
}

// Two LUNs whose own interfaces name one disk, which names neither: neither takes it, until the other LUN no longer
// names the disk, or has left.
TEST_F(Pairs, TwoLunsNamingOneDiskGetNeitherUntilOneLetsGo) {
  for (const bool departs : {false, true}) {
    Sim::Lun& other = AddLunLike(Described("SN2"));
    other.disk = &lunDisk;
    lunDisk.Drop(IID_IVdsLun);
    lun.Drop(IID_IVdsDisk);
    lun.identity = lunDisk.identity = Described("SN1");
    Start();
    lun.dropped.clear();
    Tell({Changed(lun)});
    ASSERT_FALSE(DiskOf(other));
    ASSERT_FALSE(DiskOf(lun));
    if (departs) {
      Unplug(other);
    } else {
      other.disk = nullptr;
      Tell({Changed(other)});
    }
    EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get()) << (departs ? "departed" : "stopped naming it");
    machine.Remove(other);
  }
}

// The disk's own word moves from one LUN to another, both without IVdsDisk: the pairing follows it.
TEST_F(Pairs, APairingByTheDisksWordFollowsIt) {
  Sim::Lun& other = AddLunLike(lun.identity);
  other.identity.serial = "SN2";
  lun.Drop(IID_IVdsDisk);
  other.Drop(IID_IVdsDisk);
  Start();
  ASSERT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
  lunDisk.lun = &other;
  EXPECT_FALSE(DiskOf(lun)) << "before the disk is told of";
  Tell({Changed(lunDisk), Changed(other), Changed(lun)});
  EXPECT_FALSE(DiskOf(lun));
  EXPECT_EQ(DiskOf(other).Get(), Find<Disk>(lunDisk).Get());

  // And a LUN that cannot be asked once does not keep the disk that it had.
  machine.Fail("IVdsService::GetObject", VDS_E_OBJECT_NOT_FOUND, {.node = &lun, .times = 1});
  EXPECT_FALSE(DiskOf(lun));
}

}  // namespace
}  // namespace VDS::Testing
