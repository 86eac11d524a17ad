// Which host disk the service gives a LUN: the disk that a task may initialise, partition and format.
#include "tests/vds/fixture.h"

namespace VDS::Testing {
namespace {

using Identifier = Sim::Identity::Identifier;

const Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};
const Identifier kVendorSpecific{VDSStorageIdCodeSetBinary, VDSStorageIdTypeVendorSpecific, {9}};
const Identifier kPlaceholder{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {0, 0, 0, 0, 0, 0, 0, 0}};
const Identifier kOnes{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {255, 255, 255, 255, 255, 255, 255, 255}};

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
      {"an EUI-64 of ones", Described("SN1", {kOnes}), false},
      {"a unique identifier", Described("", {kEui}), true},
  };
  for (const auto& c : cases) {
    lun.identity = lunDisk.identity = c.identity;
    Start();
    EXPECT_EQ(DiskOf(lun).Get(), c.paired ? Find<Disk>(lunDisk).Get() : nullptr) << c.what;
  }
}

// Two disks with the LUN's unique identifier are two paths to it, and either is its disk: the disks in no pack are
// taken first, then those in packs, each by id.
TEST_F(Pairing, OfTwoPathsToTheDeviceOneIsTaken) {
  lun.identity = lunDisk.identity = Described("SN1", {kEui});
  Sim::Disk& second = AddDiskLike(lun.identity);
  Sim::Disk& third = AddDiskLike(lun.identity);
  Start();
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(second).Get()) << "in no pack, though its id is higher than the packed one's";
  Unplug(second);
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(third).Get()) << "the one left in no pack";
  Unplug(third);
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get()) << "then the one in a pack";
}

// The serial number and the inquiry strings are the same, the unique identifiers tell another device: every
// identifier of the disk must be found in the LUN's.
TEST_F(Pairing, ADiskOfAnotherDeviceIsNoPathToIt) {
  const Identifier kOtherEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {8, 7, 6, 5, 4, 3, 2, 1}};
  const Identifier kFcph{VDSStorageIdCodeSetBinary, VDSStorageIdTypeFCPHName, {8, 7, 6, 5, 4, 3, 2, 1}};
  const struct {
    const char* what;
    std::vector<Identifier> ofLun, ofDisk;
    bool paired;
  } cases[] = {
      {"another EUI-64", {kEui}, {kOtherEui}, false},
      {"one identifier more on the disk", {kEui}, {kEui, kFcph}, false},
      {"one identifier more on the LUN", {kEui, kFcph}, {kEui}, true},
  };
  for (const auto& c : cases) {
    lun.identity = Described("SN1", c.ofLun);
    lunDisk.identity = Described("SN1", c.ofDisk);
    Start();
    EXPECT_EQ(DiskOf(lun).Get(), c.paired ? Find<Disk>(lunDisk).Get() : nullptr) << c.what;
  }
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
  Tell({Arrived(lunDisk), Changed(lun)});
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
  Tell({Changed(lunDisk)});
  EXPECT_FALSE(DiskOf(lun));
}

TEST_F(Pairing, OneFailedReadOfADisksIdentificationLosesNoLun) {
  Start();
  ASSERT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
  machine.Fail("IVdsDisk::GetIdentificationData", E_FAIL, {.node = &lunDisk, .times = 1});
  Tell({Changed(lunDisk)});
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
}

// A LUN that has never answered has said nothing, and a look-alike is no guess for it. Once it says that it offers
// no IVdsDisk, identification may pair it.
TEST_F(Pairing, ALunThatCannotBeAskedTakesNoLookalike) {
  lun.dropped.clear();
  Sim::Disk& lookalike = AddDiskLike(lun.identity);
  machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = &lunDisk});  // what the LUN's IVdsDisk reads
  Start();
  ASSERT_TRUE(Find<Lun>(lun));
  EXPECT_FALSE(DiskOf(lun));
  EXPECT_TRUE(Logged(L"Failed to get disk properties for LUN "));

  machine.StopFailing();
  lun.Drop(IID_IVdsDisk);
  Tell({Changed(lun)});
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lookalike).Get());
}

// The LUN names its own disk, and another disk claims the LUN: the LUN's word wins, in whichever order they come, and
// also while the LUN cannot be asked again.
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
  // A LUN's refresh opens it three times before it asks for its IVdsDisk.
  machine.Fail("IVdsService::GetObject", E_FAIL, {.node = &lun, .times = 1, .after = 3});
  Tell({Changed(lun), Changed(claimant)});
  ASSERT_TRUE(machine.FaultReached());
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
  EXPECT_EQ(service->GetLunForDisk(*Find<Disk>(claimant)).Get(), Find<Lun>(lun).Get()) << "no local disk either";
}

// A disk whose own interface still names a LUN that has left is no candidate for a new LUN that looks like it.
TEST_F(Pairing, ADiskThatNamesADepartedLunIsNoCandidate) {
  lunDisk.dropped.clear();
  Start();
  Sim::Lun& successor = AddLunLike(lun.identity);
  Unplug(lun);
  lunDisk.lun = &lun;  // gone, and still named
  machine.Restore(lun);
  machine.Remove(lun);
  Tell({Arrived(successor)});
  EXPECT_FALSE(DiskOf(successor));
}

// Words that a later read failed to confirm keep the pairing that they made, but make no new one. A disk's refresh
// opens it twice: for its properties, and then for its IVdsLun.
TEST_F(Pairing, AWordThatCannotBeConfirmedKeepsAPairingButMakesNone) {
  const auto failTheDisksNextWord = [&] {
    machine.Fail("IVdsService::GetObject", E_FAIL, {.node = &lunDisk, .times = 1, .after = 1});
    Tell({Changed(lunDisk)});
    ASSERT_TRUE(machine.FaultReached());
    machine.StopFailing();
  };
  machine.Remove(lun);
  Start();
  failTheDisksNextWord();
  Replug(lun);
  EXPECT_FALSE(DiskOf(lun)) << "the disk has not answered since it last failed to";
  Tell({Changed(lunDisk)});
  ASSERT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
  failTheDisksNextWord();
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
}

// The same from the LUN's side: a LUN whose last look-up failed keeps no disk that it did not have, until it answers
// again. A LUN's refresh opens it three times before it asks for its IVdsDisk.
TEST_F(Pairing, ALunThatCouldNotBeAskedAgainMakesNoNewPairing) {
  lun.identity = lunDisk.identity = Described("SN1", {kEui});
  machine.Remove(lunDisk);
  Start();
  machine.Fail("IVdsService::GetObject", E_FAIL, {.node = &lun, .times = 1, .after = 3});
  Tell({Changed(lun)});
  ASSERT_TRUE(machine.FaultReached());
  machine.Fail("IVdsService::GetObject", E_FAIL, {.node = &lun});  // also when the disk's arrival asks it
  Replug(lunDisk);
  machine.StopFailing();
  EXPECT_FALSE(DiskOf(lun)) << "the LUN has not answered since it last failed to";
  Tell({Changed(lun)});
  EXPECT_EQ(DiskOf(lun).Get(), Find<Disk>(lunDisk).Get());
}

// A disk that names the LUN is no claim on a LUN that has never answered: it may offer an IVdsDisk that names another.
TEST_F(Pairing, ALunThatHasNeverAnsweredTakesNoDiskThatClaimsIt) {
  lun.dropped.clear();
  Sim::Disk& claimant = machine.AddDisk();
  claimant.lun = &lun;
  lun.gone = true;
  machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = &lunDisk});  // what the LUN's IVdsDisk reads
  Start();
  lun.gone = false;  // VDS knows it, and has not told yet
  Tell({Changed(claimant)});
  Tell({Arrived(lun)});
  ASSERT_TRUE(Find<Lun>(lun));
  EXPECT_FALSE(DiskOf(lun));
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
