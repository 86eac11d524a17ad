// Which host disk the service gives a LUN: the disk that a task may initialise, partition and format.
#include "tests/vds/fixture.h"

namespace VDS::Testing {
namespace {

using Identifier = Sim::Identity::Identifier;

const Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};
const Identifier kVendorSpecific{VDSStorageIdCodeSetBinary, VDSStorageIdTypeVendorSpecific, {9}};
const Identifier kPlaceholder{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {0, 0, 0, 0, 0, 0, 0, 0}};

Sim::Identity Described(std::string serial, std::vector<Identifier> identifiers = {}) {
  return {.vendor = "Acme", .product = "Virtual Disk", .revision = "1.0", .serial = serial, .identifiers = identifiers};
}

// VDS pairs neither the fixture's LUN nor its disk: only their identification data can.
class Pairing : public ServiceTest {
 protected:
  Pairing() {
    lun.Drop(IID_IVdsDisk);
    lunDisk.Drop(IID_IVdsLun);
  }

  Ref<Disk> DiskOf(const Sim::Lun& node) { return service->GetDiskForLun(*Find<Lun>(node)); }
  Sim::Disk& AddDiskLike(const Sim::Identity& identity) {
    Sim::Disk& disk = machine.AddDisk();
    disk.identity = identity;
    return disk;
  }
  Sim::Lun& AddLunLike(const Sim::Identity& identity) {
    Sim::Lun& other = machine.AddLun(array, VDS_LT_SIMPLE, 10 * Sim::kGiB, {&drive});
    other.identity = identity;
    return other;
  }
};

// Arrays may give every LUN one serial number: only a unique identifier names a device.
TEST_F(Pairing, OnlyAUniqueIdentifierNamesADevice) {
  const struct {
    const char* what;
    Sim::Identity identity;
    bool paired;
  } cases[] = {
      {"the serial number alone", Described("SN1"), false},
      {"a vendor's own identifier", Described("SN1", {kVendorSpecific}), false},
      {"an EUI-64 of zeros", Described("SN1", {kPlaceholder}), false},
      {"a unique identifier", Described("", {kEui}), true},
  };
  for (const auto& c : cases) {
    lun.identity = lunDisk.identity = c.identity;
    Start();
    EXPECT_EQ(DiskOf(lun).Get(), c.paired ? Find<Disk>(lunDisk).Get() : nullptr) << c.what;
  }
}

// Two disks with the LUN's unique identifier are two paths to it, and either is its disk.
TEST_F(Pairing, OfTwoPathsToTheDeviceOneIsTaken) {
  lun.identity = lunDisk.identity = Described("SN1", {kEui});
  AddDiskLike(lun.identity);
  Start();
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get()) << "the lower id";
}

TEST_F(Pairing, ADiskThatMatchesTwoLunsGoesWithNeither) {
  lun.identity = lunDisk.identity = Described("SN1", {kEui});
  Sim::Lun& twin = AddLunLike(lun.identity);
  Start();
  EXPECT_FALSE(DiskOf(lun));
  EXPECT_FALSE(DiskOf(twin));
  EXPECT_FALSE(service->GetLunForDisk(*Find<Disk>(lunDisk)));
}

TEST_F(Pairing, ADiskThatVdsPairsWithAnotherLunIsNoCandidate) {
  Sim::Lun& other = AddLunLike(Described("SN2"));
  Sim::Disk& otherDisk = machine.Present(other);
  otherDisk.identity = lunDisk.identity;
  otherDisk.Drop(IID_IVdsLun);  // only the other LUN's word pairs them
  machine.Remove(lunDisk);
  Start();
  EXPECT_EQ(DiskOf(other).Get(), Find<Disk>(otherDisk).Get());
  EXPECT_FALSE(DiskOf(lun));
}

TEST_F(Pairing, VdsNamingTheDiskWinsOverIdentification) {
  machine.Remove(lunDisk);
  Sim::Disk& lookalike = AddDiskLike(lun.identity);
  Start();
  ASSERT_EQ(DiskOf(lun).Get(), Find<Disk>(lookalike).Get());

  lun.dropped.clear();
  machine.Restore(lunDisk);
  Tell({Arrived(lunDisk)});
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
  EXPECT_FALSE(service->GetLunForDisk(*Find<Disk>(lookalike))) << "the look-alike is a local disk again";
}

// A disk whose own interface names a LUN that the tree does not know yet is that LUN's.
TEST_F(Pairing, ADiskThatNamesAnUnknownLunIsNoCandidate) {
  Sim::Lun& unknown = AddLunLike(Described("SN2"));
  unknown.gone = true;
  lunDisk.dropped.clear();
  lunDisk.lun = &unknown;
  Start();
  unknown.gone = false;  // VDS knows it, and has not told yet
  EXPECT_FALSE(DiskOf(lun));
}

TEST_F(Pairing, OneFailedReadOfADisksIdentificationLosesNoLun) {
  Start();
  ASSERT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
  machine.Fail("IVdsDisk::GetIdentificationData", E_FAIL, {.node = &lunDisk, .times = 1});
  Tell({Changed(lunDisk)});
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
}

// A LUN that cannot be asked has said nothing, and a look-alike is no guess for it.
TEST_F(Pairing, ALunThatCannotBeAskedTakesNoLookalike) {
  lun.dropped.clear();
  Sim::Disk& lookalike = AddDiskLike(lun.identity);
  machine.Remove(lunDisk);
  Start();
  machine.Fail("IVdsService::GetObject", VDS_E_OBJECT_NOT_FOUND, {.node = &lun, .times = 1});
  EXPECT_NE(DiskOf(lun).Get(), Find<Disk>(lookalike).Get());
}

// The LUN names its own disk, and another disk claims the LUN: the LUN's word wins, in whichever order they come.
TEST_F(Pairing, ALunsOwnWordWinsOverADiskThatClaimsIt) {
  lun.dropped.clear();
  lunDisk.dropped.clear();
  Sim::Disk& claimant = machine.AddDisk();
  claimant.lun = &lun;
  machine.Remove(lunDisk);
  Start();
  Tell({Changed(claimant)});
  machine.Restore(lunDisk);
  Tell({Arrived(lunDisk)});
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
}

TEST_F(Pairing, VdsContradictingItselfPairsNothing) {
  Sim::Lun& other = AddLunLike(Described("SN2"));
  lunDisk.dropped.clear();
  lunDisk.lun = &other;
  Start();
  lun.dropped.clear();
  Tell({Changed(lun)});
  EXPECT_FALSE(DiskOf(lun));
  EXPECT_TRUE(Logged(L"VDS names disk "));
}

TEST_F(Pairing, AnIdentifierThatALunReportsLaterCounts) {
  lun.identity = Described("SN1", {kVendorSpecific});
  lunDisk.identity = Described("SN1", {kEui});
  machine.Remove(lunDisk);
  Start();
  lun.identity.identifiers.push_back(kEui);
  EXPECT_THAT(Tell({Changed(lun)}), IsEmpty()) << "the same device is no change";
  Replug(lunDisk);
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
}

}  // namespace
}  // namespace VDS::Testing
