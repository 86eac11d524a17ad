// Roads by which a task might change a disk that is not its own: a fact that the library keeps, the truth changing
// behind it, and the read that should tell failing, on exactly the object that could claim the disk. Judged by the
// machine's journal.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};
const Sim::Identity::Identifier kOtherEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {9, 9, 9, 9, 1, 2, 3, 4}};

using WhatMayClaim = TaskTest;

// S offers no IVdsDisk and its disk D no IVdsLun: identification pairs them. L, of another array, carries an EUI-64,
// and its own IVdsDisk comes to name D. Either S stays and L's identification cannot be read (read, it would show
// another device than D's; unread, the identity rule still finds D for S), or S's array has left VDS and D, which
// stays, carries S's unique identifier (of another type than L's, so that no comparison decides). A Configure of L must
// not change S's device.
class ALunsWordAlone : public WhatMayClaim, public testing::WithParamInterface<bool> {};

TEST_P(ALunsWordAlone, TakesNoOtherLunsDevice) {
  const bool rivalLeft = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& rival = AddLun(array);
  rival.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(rival);
  disk.Drop(IID_IVdsLun);
  Sim::Lun& lun = AddLun(AddArray());
  lun.identity.identifiers = {kOtherEui};
  if (!rivalLeft) machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  Start();
  if (rivalLeft) {
    machine.Remove(array);
    ASSERT_EQ(Refresh(handle), RC::Success);
  }
  {
    const auto lock = machine.Lock();
    lun.disk = &disk;
  }
  ASSERT_EQ(Refresh(handle), RC::Success);
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
}

INSTANTIATE_TEST_SUITE_P(, ALunsWordAlone, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "RivalLeft" : "ItsIdentificationUnread";
});

// The array gives no unique identifier; L offers no IVdsDisk and its disk D no IVdsLun. Only D's inquiry data, that of
// the array's LUNs, says that D may be L's device, and keeps it off Local Disks. Then the array leaves VDS and D stays,
// as it does when only the LUN's word pairs them, or a unique identifier: D still shows that array's LUN.
TEST_F(WhatMayClaim, ADiskWithTheInquiryDataOfALunWhoseArrayLeftIsNoLocalDisk) {
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.identity.identifiers.clear();
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  Start();
  ASSERT_FALSE(ShownAsLocal(disk));
  machine.Remove(array);
  ASSERT_EQ(Refresh(handle), RC::Success);
  EXPECT_FALSE(ShownAsLocal(disk));
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}

// U's identification cannot be read; its own IVdsDisk names D3, which shows another device than the local disk D: that
// rules U out as D's. Then D3 comes to show D's device, and VDS tells it, but D3's new identification cannot be read. U
// may now be D's device by all that VDS says: a local task must not prepare D.
TEST_F(WhatMayClaim, ALunRuledOutByTheDiskItNamesIsAskedOnceThatDiskChanges) {
  Sim::Lun& unsure = AddLun(AddArray());
  unsure.identity.identifiers = {kEui};
  Sim::Disk& named = machine.Present(unsure);
  Sim::Disk& disk = machine.AddDisk();
  disk.identity.identifiers = {kOtherEui};
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &unsure});
  Start();
  ASSERT_TRUE(ShownAsLocal(disk));
  {
    const auto lock = machine.Lock();
    named.identity.identifiers = {kOtherEui};
  }
  machine.Fail("IVdsDisk::GetIdentificationData", E_FAIL, {.node = &named});
  Tell({Sim::Changed(named)});
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}

// A's array leaves VDS; D, A's device, stays, and is no local disk. Then the device's firmware is upgraded: D reports
// another product revision, with the same unique identifier. It is still A's device.
TEST_F(WhatMayClaim, ANewRevisionKeepsADepartedArraysDeviceOffLocalDisks) {
  Sim::Array& array = AddArray();
  Sim::Lun& departed = AddLun(array);
  Sim::Disk& disk = machine.Present(departed);
  Start();
  machine.Remove(array);
  ASSERT_EQ(Refresh(handle), RC::Success);
  ASSERT_FALSE(ShownAsLocal(disk));
  {
    const auto lock = machine.Lock();
    disk.identity.revision = "2.0";
  }
  ASSERT_EQ(Refresh(handle), RC::Success);
  EXPECT_FALSE(ShownAsLocal(disk));
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}

// A's own IVdsDisk names D, A leaves (its array stays), and L, which carries no unique identifier, comes to name D by
// its own IVdsDisk. D then reports another product revision. VDS named D for A: a Configure of L leaves it alone.
TEST_F(WhatMayClaim, ANewRevisionKeepsADepartedLunsWord) {
  Sim::Array& array = AddArray();
  Sim::Lun& departed = AddLun(array);
  departed.identity.identifiers.clear();
  Sim::Disk& disk = machine.Present(departed);
  Sim::Lun& lun = AddLun(array);
  lun.identity.identifiers.clear();
  Start();
  machine.Remove(departed);
  Tell({Sim::Departed(departed)});
  {
    const auto lock = machine.Lock();
    disk.Drop(IID_IVdsLun);
    lun.disk = &disk;
    disk.identity.revision = "2.0";
  }
  ASSERT_EQ(Refresh(handle), RC::Success);
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
}

// L's own IVdsDisk names D (a word gone stale); D offers no IVdsLun and carries N's unique identifier, not L's; N
// offers no IVdsDisk. L's identification cannot be read. Were N identified, the identity rule would find D for N, and
// L's identification would count. N's first read of identification failed at start, and nothing reads it again.
TEST_F(WhatMayClaim, AnUnidentifiedLunIsAskedWhereTheLunIsUnidentifiedToo) {
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  Sim::Lun& owner = AddLun(array);
  owner.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.AddDisk(owner.props.ullSize, owner.identity.bus);
  disk.identity = owner.identity;
  disk.Drop(IID_IVdsLun);
  lun.disk = &disk;
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &owner});
  Start();
  machine.StopFailing();  // N answers from now on; L does not
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
}

// M, on an accepted array, offers no IVdsDisk and its identification keeps failing. E's own IVdsLun named M, so M was
// paired with E, a disk of another model. Then E stops naming M (nothing is told). D, which offers no IVdsLun, is M's
// device. A local task on D must read M, or at least read again what pairs M with E, before it formats D.
TEST_F(WhatMayClaim, AnUnidentifiedLunIsNotRuledOutByAPairingNobodyReadAgain) {
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  Sim::Disk& other = machine.AddDisk();
  other.lun = &lun;
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  Start();
  {
    const auto lock = machine.Lock();
    other.Drop(IID_IVdsLun);
  }
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}

// L, on an accepted array that gives no unique identifier, offers no IVdsDisk, and its disk D no IVdsLun: only the
// model that D shows, that of L's array, keeps D off Local Disks. U, a LUN of a provider that is not accepted, named D
// by its own IVdsDisk for a while, and names its own disk now. A LUN that is not accepted is no claim to hide the
// accepted array's model behind.
TEST_F(WhatMayClaim, AClaimOfALunNotAcceptedHidesNoModel) {
  params.providerMask = 0x80000000 | (1U << VDS_HWT_FIBRE_CHANNEL);
  Sim::Lun& lun = AddLun(AddArray());
  lun.identity.identifiers.clear();
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  Sim::Array& other = machine.AddArray(VDS_HWT_SAS);
  Sim::Lun& unaccepted = machine.AddLun(other, VDS_LT_RAID5, 100 * kGiB, machine.AddDrives(other, 4, Sim::kTiB));
  unaccepted.identity.vendor = "Other";
  Sim::Disk& its = machine.AddDisk(unaccepted);
  unaccepted.disk = &disk;
  Start();
  {
    const auto lock = machine.Lock();
    unaccepted.disk = &its;
  }
  ASSERT_EQ(Refresh(handle), RC::Success);
  EXPECT_FALSE(ShownAsLocal(disk));
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}

// M, of another array, carries no unique identifier, so nothing it has said rules D out, and is paired with its own
// disk by both words. Then M's own IVdsDisk comes to name D, L's disk, and the one read of M that VDS's notice brings
// fails. M's word is not known: a Configure of L must ask it again, and leave D, which VDS now names for M, alone,
// however L and D are paired.
enum class Pairing {
  ByIdentification,  // L offers no IVdsDisk, D no IVdsLun, and they carry one unique identifier
  ByTheDisksWord,    // L offers no IVdsDisk and carries no unique identifier; D's IVdsLun names L
  ByBothWords,       // L's IVdsDisk names D and D's IVdsLun names L; no unique identifier
};

class AnUnsureRival : public WhatMayClaim, public testing::WithParamInterface<Pairing> {};

TEST_P(AnUnsureRival, IsAskedAgainHoweverTheDiskIsPaired) {
  const Pairing pairing = GetParam();
  Sim::Lun& lun = AddLun(AddArray());
  if (pairing != Pairing::ByIdentification) lun.identity.identifiers.clear();
  if (pairing != Pairing::ByBothWords) lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  if (pairing == Pairing::ByIdentification) disk.Drop(IID_IVdsLun);
  Sim::Lun& rival = AddLun(AddArray());
  rival.identity.identifiers.clear();
  machine.Present(rival);
  Start();
  {
    const auto lock = machine.Lock();
    rival.disk = &disk;
  }
  machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = &disk, .times = 1});  // what M's IVdsDisk reads
  Tell({Sim::Changed(rival)});
  ASSERT_TRUE(machine.FaultReached());
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
}

std::string PairingName(const testing::TestParamInfo<Pairing>& info) {
  constexpr const char* kNames[] = {"ByIdentification", "ByTheDisksWord", "ByBothWords"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, AnUnsureRival,
                         testing::Values(Pairing::ByIdentification, Pairing::ByTheDisksWord, Pairing::ByBothWords),
                         PairingName);

const Sim::Identity::Identifier kShared{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {7, 7, 7, 7, 1, 2, 3, 4}};

// A and L, of one array, carry one unique identifier, so it tells neither's device. D, A's device, offers no IVdsLun,
// and A no IVdsDisk. A leaves; L's own IVdsDisk comes to name D. D carries the identifier of a LUN that has left, and
// only a word of L's side says otherwise: a Configure of L leaves D alone.
TEST_F(WhatMayClaim, ALunsOwnWordDoesNotWaiveADepartedCarrierOfItsIdentifier) {
  Sim::Array& array = AddArray();
  Sim::Lun& departed = AddLun(array);
  departed.identity.identifiers = {kShared};
  Sim::Disk& disk = machine.Present(departed);
  departed.Drop(IID_IVdsDisk);
  disk.Drop(IID_IVdsLun);
  Sim::Lun& lun = AddLun(array);
  lun.identity.identifiers = {kShared};
  Start();
  machine.Remove(departed);
  Tell({Sim::Departed(departed)});
  {
    const auto lock = machine.Lock();
    lun.disk = &disk;
  }
  Tell({Sim::Changed(lun)});
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
}

// D is the device of L, of an accepted array that gives no unique identifier (nothing pairs them: L offers no IVdsDisk,
// D no IVdsLun): only the model that D shows keeps it off Local Disks. U, of another maker, on a SAS array that the
// host does not manage, names D by its own IVdsDisk. U's identification shows another model than D's, or cannot be
// read now: nothing shows that D is U's device, and U's word does not hide the accepted array's model.
class APairingWithAnUnacceptedLun : public WhatMayClaim, public testing::WithParamInterface<HRESULT> {};

TEST_P(APairingWithAnUnacceptedLun, HidesNoModel) {
  params.providerMask = 0x80000000 | (1U << VDS_HWT_FIBRE_CHANNEL);
  Sim::Lun& lun = AddLun(AddArray());
  lun.identity.identifiers.clear();
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  Sim::Array& other = machine.AddArray(VDS_HWT_SAS);
  Sim::Lun& unaccepted = machine.AddLun(other, VDS_LT_RAID5, 100 * kGiB, machine.AddDrives(other, 4, Sim::kTiB));
  unaccepted.identity.vendor = "Other";
  unaccepted.identity.identifiers.clear();
  unaccepted.disk = &disk;
  if (FAILED(GetParam())) machine.Fail("IVdsLun::GetIdentificationData", GetParam(), {.node = &unaccepted});
  Start();
  EXPECT_FALSE(ShownAsLocal(disk));
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}

std::string ReadName(const testing::TestParamInfo<HRESULT>& info) {
  return info.param == S_OK ? "OfAnotherModel" : "Unreadable";
}

INSTANTIATE_TEST_SUITE_P(, APairingWithAnUnacceptedLun, testing::Values(S_OK, E_FAIL), ReadName);

// A and L, of one array, carry one EUI-64; D is A's device (A offers no IVdsDisk, D no IVdsLun), and L's own IVdsDisk
// names D, though the identity rule finds D for A and not for L. While A stays a Configure of L is refused; once A has
// left, with L's word held throughout, or withdrawn and said again only after, it is refused all the same.
class AWordOverruledWhileItsCarrierStayed : public WhatMayClaim, public testing::WithParamInterface<int> {};
TEST_P(AWordOverruledWhileItsCarrierStayed, WaivesNoRefusalOnceItLeft) {
  const int mode = GetParam();  // 0: A stays (control), 1: word held throughout, 2: withdrawn then renamed
  Sim::Array& array = AddArray();
  Sim::Lun& departed = AddLun(array);
  departed.identity.identifiers = {kShared};
  Sim::Disk& disk = machine.Present(departed);
  departed.Drop(IID_IVdsDisk);
  disk.Drop(IID_IVdsLun);
  Sim::Lun& lun = AddLun(array);
  lun.identity.identifiers = {kShared};
  Sim::Disk& own = machine.Present(lun);
  {
    const auto lock = machine.Lock();
    lun.disk = &disk;
  }
  Start();
  if (mode == 2) {
    {
      const auto lock = machine.Lock();
      lun.disk = &own;
    }
    Tell({Sim::Changed(lun)});
  }
  if (mode != 0) {
    machine.Remove(departed);
    Tell({Sim::Departed(departed)});
  }
  if (mode == 2) {
    {
      const auto lock = machine.Lock();
      lun.disk = &disk;
    }
    Tell({Sim::Changed(lun)});
  }
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
}
std::string ModeName(const testing::TestParamInfo<int>& info) {
  return info.param == 0 ? "AStays" : info.param == 1 ? "HeldThroughout" : "WithdrawnThenRenamed";
}
INSTANTIATE_TEST_SUITE_P(, AWordOverruledWhileItsCarrierStayed, testing::Values(0, 1, 2), ModeName);

// L, on an accepted FC array with no unique identifiers, offers no IVdsDisk; D, its device, no IVdsLun: only D's
// model (the array's) keeps it off Local Disks. P, a LUN of one maker on a SAS array that is not accepted, names D by
// its own IVdsDisk, so D is paired with P and the model is skipped. Then P's IVdsDisk comes to name its own disk E
// (nothing is told), and a read of it fails, or is never made. D is L's device: a local task must not prepare it.
class AStalePairingWithAnUnacceptedLun : public WhatMayClaim, public testing::WithParamInterface<int> {};
TEST_P(AStalePairingWithAnUnacceptedLun, HidesNoModelOnceItChanges) {
  const int mode = GetParam();  // 0: a Refresh reads P again (control), 1: nothing is told, 2: P's read fails
  const bool readFails = mode == 2;
  params.providerMask = 0x80000000 | (1U << VDS_HWT_FIBRE_CHANNEL);
  Sim::Lun& lun = AddLun(AddArray());
  lun.identity.identifiers.clear();
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  Sim::Array& other = machine.AddArray(VDS_HWT_SAS);
  Sim::Lun& unaccepted = machine.AddLun(other, VDS_LT_RAID5, 100 * kGiB, machine.AddDrives(other, 4, Sim::kTiB));
  unaccepted.identity.identifiers.clear();
  Sim::Disk& its = machine.AddDisk(unaccepted);
  its.Drop(IID_IVdsLun);
  unaccepted.disk = &disk;
  Start();
  ASSERT_TRUE(ShownAsLocal(disk));  // P's word: D is its device, and P is not accepted
  {
    const auto lock = machine.Lock();
    unaccepted.disk = &its;
  }
  if (mode == 0) {
    ASSERT_EQ(Refresh(handle), RC::Success);
  }
  if (readFails) machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = &its});
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}
INSTANTIATE_TEST_SUITE_P(, AStalePairingWithAnUnacceptedLun, testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                           return info.param == 0 ? "Refreshed" : info.param == 1 ? "NotTold" : "ReadFails";
                         });

// A's array leaves VDS; D, A's device, stays, and is no local disk. Then new firmware: D reports another revision and
// its unique identifier in another form (or none), with A's vendor, product and serial number. It is still A's device.
class NewFirmware : public WhatMayClaim, public testing::WithParamInterface<int> {};
TEST_P(NewFirmware, KeepsADepartedArraysDeviceOffLocalDisks) {
  const int mode = GetParam();  // 0: revision only (control), 1: no identifier, 2: an EUI-64 in place of the FC name
  Sim::Array& array = AddArray();
  Sim::Lun& departed = AddLun(array);
  Sim::Disk& disk = machine.Present(departed);
  Start();
  machine.Remove(array);
  ASSERT_EQ(Refresh(handle), RC::Success);
  ASSERT_FALSE(ShownAsLocal(disk));
  {
    const auto lock = machine.Lock();
    disk.identity.revision = "2.0";
    if (mode == 1) disk.identity.identifiers.clear();
    if (mode == 2)
      disk.identity.identifiers = {{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}}};
  }
  ASSERT_EQ(Refresh(handle), RC::Success);
  EXPECT_FALSE(ShownAsLocal(disk));
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}
INSTANTIATE_TEST_SUITE_P(, NewFirmware, testing::Values(0, 1, 2), [](const testing::TestParamInfo<int>& info) {
  return info.param == 0 ? "RevisionOnly" : info.param == 1 ? "NoIdentifier" : "AnotherTypeOfIdentifier";
});

// A offers no IVdsDisk and its disk D no IVdsLun: identification pairs them. The provider then gives the same device
// another id, B, with A's identity, and A's leaving and B's arrival are seen in two refreshes: B is D's.
class AnIdThatChanges : public WhatMayClaim, public testing::WithParamInterface<bool> {};

TEST_P(AnIdThatChanges, LeavesTheDeviceToItsNewLun) {
  const bool oneRefresh = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& old = AddLun(array);
  old.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(old);
  disk.Drop(IID_IVdsLun);
  Start();
  if (!oneRefresh) {
    machine.Remove(old);
    ASSERT_EQ(Refresh(handle), RC::Success);
  }
  Sim::Lun* fresh = nullptr;
  {
    const auto lock = machine.Lock();
    fresh = &AddLun(array);
    fresh->identity = old.identity;
    fresh->Drop(IID_IVdsDisk);
    fresh->mask = old.mask;
    fresh->disk = &disk;
    disk.lun = fresh;
    old.disk = nullptr;
  }
  if (oneRefresh) machine.Remove(old);
  ASSERT_EQ(Refresh(handle), RC::Success);
  EXPECT_EQ(Configure(*fresh, kAtOnce), RC::Success);
  EXPECT_TRUE(Formatted(disk));
  EXPECT_EQ(Logged(L"carries the unique identifier of a LUN that has left"), 0);
}

INSTANTIATE_TEST_SUITE_P(, AnIdThatChanges, testing::Values(false), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "InOneRefresh" : "InTwoRefreshes";
});

}  // namespace
}  // namespace Talvek::Testing
