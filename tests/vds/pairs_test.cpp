// Pairings that VDS makes and unmakes: contradictions, failed look-ups, devices that change behind a disk.
#include <functional>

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

// The device behind the disk changes, and the disk cannot be asked whose it is now: what it said of the device before
// pairs nothing, whichever word made the pairing.
TEST_F(Pairs, ADiskThatShowsAnotherDeviceAndCannotSayWhoseIsNoLongerTheLuns) {
  for (const bool lunNamesIt : {true, false}) {
    SCOPED_TRACE(lunNamesIt ? "the LUN named the disk" : "only the disk named the LUN");
    lun.dropped.clear();
    if (!lunNamesIt) lun.Drop(IID_IVdsDisk);
    lun.identity = lunDisk.identity = Described("SN1");  // which names no device
    Start();
    ASSERT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
    lunDisk.identity = Described("SN2", {kFcph});
    machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = &lun, .times = 1});  // what the disk's IVdsLun reads
    Tell({Changed(lunDisk)});
    ASSERT_TRUE(machine.FaultReached());
    machine.StopFailing();
    EXPECT_FALSE(DiskOf(lun));
  }
}

// A refresh whose new word makes a pairing reports a change of the object, though nothing else of it changed.
TEST_F(Pairs, APairingThatARefreshMakesIsAChange) {
  lun.Drop(IID_IVdsDisk);
  lunDisk.Drop(IID_IVdsLun);
  lun.identity = lunDisk.identity = Described("SN1");  // nothing pairs them
  Start();
  ASSERT_FALSE(DiskOf(lun));
  lunDisk.dropped.clear();
  EXPECT_THAT(Tell({Changed(lunDisk)}), ElementsAre(Changed(lunDisk))) << "the disk's word";
  ASSERT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());

  lunDisk.Drop(IID_IVdsLun);
  Start();
  ASSERT_FALSE(DiskOf(lun));
  lun.dropped.clear();
  EXPECT_THAT(Tell({Changed(lun)}), ElementsAre(Changed(lun))) << "the LUN's word";
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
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
    // A LUN's refresh opens it three times before it asks for its IVdsDisk.
    machine.Fail("IVdsService::GetObject", E_FAIL, {.node = &other, .times = 1, .after = 3});
    Tell({Changed(other)});
    ASSERT_TRUE(machine.FaultReached());
    ASSERT_FALSE(DiskOf(lun)) << "a rival that cannot be asked still names it";
    machine.StopFailing();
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
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get()) << "until the disk is told of, the pairing answers";
  Tell({Changed(lunDisk)});
  EXPECT_FALSE(DiskOf(lun));
  EXPECT_EQ(DiskOf(other).Get(), Find<Disk>(lunDisk).Get());
}

// What alone tells the service which disk shows the LUN.
enum class PairedBy { LunsWord, DisksWord, Identification };

class LookUp : public Pairs, public testing::WithParamInterface<PairedBy> {
 protected:
  LookUp() {
    if (GetParam() != PairedBy::LunsWord) lun.Drop(IID_IVdsDisk);
    if (GetParam() != PairedBy::DisksWord) lunDisk.Drop(IID_IVdsLun);
    if (GetParam() != PairedBy::Identification) lunDisk.identity.identifiers.clear();
  }
  std::uint64_t CallsOf(const std::function<void()>& act) {
    const std::uint64_t before = machine.Calls();
    act();
    return machine.Calls() - before;
  }
};

INSTANTIATE_TEST_SUITE_P(, LookUp, testing::Values(PairedBy::LunsWord, PairedBy::DisksWord, PairedBy::Identification));

// A linked LUN gets its disk, and the disk its LUN, without any VDS call, however they were paired: also once a rescan
// has counted a change of the facts.
TEST_P(LookUp, AsksNothing) {
  Start();
  const Ref<Lun> shown = Find<Lun>(lun);
  const Ref<Disk> host = Find<Disk>(lunDisk);
  ASSERT_EQ(service->GetDiskForLun(*shown).Get(), host.Get());
  EXPECT_EQ(CallsOf([&] { service->GetDiskForLun(*shown); }), 0U);
  EXPECT_EQ(CallsOf([&] { service->GetLunForDisk(*host); }), 0U);
  blankDisk.props.health = VDS_H_FAILING;
  Rescan();
  EXPECT_EQ(CallsOf([&] { EXPECT_EQ(service->GetDiskForLun(*shown).Get(), host.Get()); }), 0U);
  EXPECT_EQ(CallsOf([&] { EXPECT_EQ(service->GetLunForDisk(*host).Get(), shown.Get()); }), 0U);
}

// Paired by identification: a second LUN that arrives matching the same disk ends the pairing, and neither has the
// disk; when that LUN leaves, the first has it again.
TEST_F(Pairs, AnotherLunThatMatchesTheDiskEndsThePairingWhileItStays) {
  lun.Drop(IID_IVdsDisk);
  lunDisk.Drop(IID_IVdsLun);
  Sim::Lun& twin = AddLunLike(lun.identity);
  twin.Drop(IID_IVdsDisk);
  twin.gone = true;
  Start();
  ASSERT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
  Replug(twin);
  EXPECT_FALSE(DiskOf(lun));
  EXPECT_FALSE(DiskOf(twin));
  Unplug(twin);
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
}

// The LUN offered no IVdsDisk and was paired by identification with a look-alike. Its own disk comes back and the LUN
// now names it, but only the disk (which offers no IVdsLun) is told of: the LUNs that the new disk may show are asked.
TEST_F(Pairs, ALunsNewWordIsReadWhenItsDiskArrives) {
  lunDisk.Drop(IID_IVdsLun);
  machine.Remove(lunDisk);
  Sim::Disk& lookalike = machine.AddDisk();
  lookalike.identity = lun.identity;
  lookalike.Drop(IID_IVdsLun);
  Start();
  ASSERT_EQ(DiskOf(lun).Get(), Find<Disk>(lookalike).Get());
  Replug(lunDisk);
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
}

}  // namespace
}  // namespace VDS::Testing
