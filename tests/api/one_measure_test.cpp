// Before a task changes a disk, the library reads again every object whose fresh answer could make the disk another
// LUN's: one that could is asked though the identity rule cannot match it (the ordinary roads beside one that cannot
// are in neighbours_test.cpp). A disk that some LUN could be the device of, by anything the library has heard, is no
// local disk. A task that has ended holds nothing. Judged by the machine's journal, the task's result and the
// snapshot.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};

class OneMeasure : public TaskTest {
 protected:
  // The LUN's virtual disk as the snapshot shows it.
  std::optional<VirtualDisk> Shown(const Sim::Lun& lun) {
    const Snapshot config = TakeSnapshot();
    for (const Provider& provider : std::span(config->providers, config->providerCount - 1)) {
      for (const Array& array : std::span(provider.arrays, provider.arrayCount)) {
        for (const VirtualDisk& disk : std::span(array.virtualDisks, array.virtualDiskCount))
          if (GuidOf(disk.id) == lun.id) return disk;
      }
    }
    return std::nullopt;
  }
  // A virtual disk shown without a host disk is unconfigurable; none of these disks is for another reason.
  bool ShownWithADisk(const Sim::Lun& lun) {
    const std::optional<VirtualDisk> shown = Shown(lun);
    return shown && !(shown->flags & VirtualDiskFlags::Unconfigurable);
  }

  // Every look-up of the LUN's IVdsDisk fails while the tree is built: as the tree lists the array's LUNs, and as it
  // takes each in. The simulator cannot fail a query for one interface alone: of the LUN's queries, counted from 0, the
  // 5th and the 10th ask for its IVdsDisk, and the second fault counts only those that the first lets through.
  void FailDiskLookUpsAtStart(const Sim::Lun& lun) {
    machine.Fail("IUnknown::QueryInterface", E_FAIL, {.node = &lun, .times = 1, .after = 5});
    machine.Fail("IUnknown::QueryInterface", E_FAIL, {.node = &lun, .times = 1, .after = 9});
  }
};

// ---- A disk that a LUN could be the device of

// What says that D, which offers no IVdsLun, may be the device of L, a LUN of an accepted array:
enum class Claim {
  UnsureWord,        // L's IVdsDisk names D, but it could not be looked up while the tree was built; L carries no
                     // unique identifier, so identification can never decide for it
  NamedAnotherDisk,  // L, which carries no unique identifier, named D by its own IVdsDisk, and now names D2, a new
                     // disk of the same identity
  StoppedNaming,     // the same, and L now offers no IVdsDisk
  ArrayLeft,         // the same, and L's whole array has left VDS
  InquiryData,       // L carries no unique identifier and offers no IVdsDisk; D shows L's inquiry data
  SecondPath,        // the same, but L is shown with its first path, which both words pair with it
  HeldIdentifier,    // D carries the unique identifier of two LUNs of one array, so neither pairs; then the array
                     // has left VDS
};

// A local task prepares only a disk that is nobody's: whatever could make D a LUN's device keeps it off Local Disks and
// from a local task, which changes nothing on it.
class ALunsDevice : public OneMeasure, public testing::WithParamInterface<Claim> {};

TEST_P(ALunsDevice, IsNoLocalDisk) {
  const Claim claim = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.identity.identifiers.clear();
  if (claim == Claim::HeldIdentifier) lun.identity.identifiers = {kEui};
  if (claim == Claim::InquiryData || claim == Claim::HeldIdentifier) lun.Drop(IID_IVdsDisk);
  Sim::Disk* disk = &machine.Present(lun);
  if (claim == Claim::SecondPath) {
    disk = &machine.AddDisk(lun.props.ullSize, lun.identity.bus);
    disk->identity = lun.identity;
  }
  disk->Drop(IID_IVdsLun);
  if (claim == Claim::HeldIdentifier) AddLun(array).identity = lun.identity;
  if (claim == Claim::UnsureWord) FailDiskLookUpsAtStart(lun);
  Start();
  if (claim == Claim::UnsureWord) {
    ASSERT_TRUE(machine.FaultReached());
  }
  if (claim == Claim::SecondPath) {
    ASSERT_TRUE(ShownWithADisk(lun));
  }

  bool changed = true;
  Sim::Disk* next = nullptr;
  {
    const auto lock = machine.Lock();
    switch (claim) {
      case Claim::NamedAnotherDisk:
        next = &machine.AddDisk(lun);
        next->Drop(IID_IVdsLun);
        break;
      case Claim::StoppedNaming: lun.Drop(IID_IVdsDisk); break;
      case Claim::ArrayLeft:
      case Claim::HeldIdentifier: machine.Remove(array); break;
      case Claim::UnsureWord:
      case Claim::InquiryData:
      case Claim::SecondPath: changed = false; break;  // as the tree was built
    }
  }
  if (next) Tell({Sim::Arrived(*next)});
  if (changed) {
    ASSERT_EQ(Refresh(handle), RC::Success);
  }
  EXPECT_FALSE(ShownAsLocal(*disk));
  ExpectRefused(CreateOn(*disk));
  ExpectUntouched(*disk);
}

std::string ClaimName(const testing::TestParamInfo<Claim>& info) {
  constexpr const char* kNames[] = {"UnsureWord",  "NamedAnotherDisk", "StoppedNaming", "ArrayLeft",
                                    "InquiryData", "SecondPath",       "HeldIdentifier"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, ALunsDevice,
                         testing::Values(Claim::UnsureWord, Claim::NamedAnotherDisk, Claim::StoppedNaming,
                                         Claim::ArrayLeft, Claim::InquiryData, Claim::SecondPath,
                                         Claim::HeldIdentifier),
                         ClaimName);

// U's IVdsDisk names D, but it could not be looked up while the tree was built, and U carries no unique identifier. D
// offers no IVdsLun and carries L's unique identifier; L is paired with D by identification, or by its own IVdsDisk
// too. Read, U's word names D for another LUN than L: a Configure of L asks it though the identity rule cannot match U,
// and leaves D alone.
class AnUnsureLun : public OneMeasure, public testing::WithParamInterface<bool> {};

TEST_P(AnUnsureLun, KeepsTheDiskItNamesFromAnotherLun) {
  const bool namedByL = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  if (!namedByL) lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  Sim::Lun& unsure = AddLun(array);
  unsure.identity.identifiers.clear();
  unsure.disk = &disk;
  FailDiskLookUpsAtStart(unsure);
  Start();
  ASSERT_TRUE(machine.FaultReached());
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
}

INSTANTIATE_TEST_SUITE_P(, AnUnsureLun, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "NamedByBoth" : "PairedByIdentification";
});

// ---- A task that has ended

// A Configure of L whose volume cannot be created, or formatted, for want of space (VDS_E_NOT_ENOUGH_SPACE): the task
// ends with NotEnoughSpace and will change nothing more. A second Configure of the same LUN, while the host still holds
// the first task, is accepted, and formats the disk.
class AFailedTask : public OneMeasure, public testing::WithParamInterface<const char*> {};

TEST_P(AFailedTask, HoldsNoDisk) {
  Sim::Lun& lun = AddLun(AddArray());
  Sim::Disk& disk = machine.Present(lun);
  machine.FailOperation(VDS_E_NOT_ENOUGH_SPACE, GetParam());
  Start();
  ASSERT_EQ(ConfigureVirtualDisk(handle, Id(lun), &tasks.emplace_back()), RC::Success);
  Finish(tasks.back(), kAtOnce);
  ASSERT_EQ(tasks.back()->rc, RC::NotEnoughSpace);
  EXPECT_EQ(Configure(lun, kAtOnce), RC::Success);
  EXPECT_TRUE(Formatted(disk));
}

INSTANTIATE_TEST_SUITE_P(, AFailedTask, testing::Values("IVdsPack::CreateVolume", "IVdsVolumeMF::Format"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string_view(info.param).ends_with("Format") ? "Format" : "CreateVolume";
                         });

// ---- Disks that no LUN can claim, and a volume that is not the disk's alone

// A disk backed by a file is a host disk that no LUN can be the device of: a local task gives it a volume and formats
// it.
TEST_F(OneMeasure, ALocalTaskPreparesAFileBackedDisk) {
  Sim::Disk& disk = machine.AddDisk(100 * kGiB, VDSBusTypeFileBackedVirtual);
  Start();
  EXPECT_EQ(CreateOn(disk, kAtOnce), RC::Success);
  EXPECT_TRUE(Formatted(disk));
}

// L's disk D holds a RAW volume V that was there before the task, and that spans another disk E too: E is a local disk
// from the start, or another LUN's disk onto which V is spanned after the tree has seen V on D alone, and whose extents
// cannot be read from then on. Formatting V would wipe what E holds, and where V lies is not known: a Configure of L
// formats nothing, and does not end well.
class ARawVolumeOnAnotherDiskToo : public OneMeasure, public testing::WithParamInterface<bool> {};

TEST_P(ARawVolumeOnAnotherDiskToo, IsNotFormatted) {
  const bool unread = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  Sim::Disk& disk = machine.Present(lun);
  Sim::Disk& other = unread ? machine.Present(AddLun(array)) : machine.AddDisk();
  Sim::Volume& volume = machine.AddVolume(disk, VDS_FST_RAW, L"", 10 * kGiB);
  if (!unread) machine.Extend(volume, other);
  Start();
  if (unread) {
    machine.Extend(volume, other);
    machine.Fail("IVdsVolumePlex::QueryExtents", E_FAIL, {.node = &volume});
    Tell({Sim::Changed(volume), Sim::Changed(other)});
  }
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
  ExpectUntouched(other);
}

INSTANTIATE_TEST_SUITE_P(, ARawVolumeOnAnotherDiskToo, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "ItsExtentsUnreadable" : "Spanned";
});

// ---- VDS's word against what else is known

// A's own IVdsDisk named D, which carries no unique identifier, and A has left; D stays, and may still hold A's data.
// Then VDS's word comes to pair D with L, which carries none either: L's own IVdsDisk names D, or D's own IVdsLun names
// L. VDS has named D for another LUN since D arrived: a Configure of L leaves it alone.
class AWordOfADepartedLun : public OneMeasure, public testing::WithParamInterface<bool> {};

TEST_P(AWordOfADepartedLun, KeepsItsDiskFromAnotherLun) {
  const bool byTheLun = GetParam();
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
    if (byTheLun) {
      disk.Drop(IID_IVdsLun);
      lun.disk = &disk;
    } else {
      lun.Drop(IID_IVdsDisk);
      disk.lun = &lun;
    }
  }
  ASSERT_EQ(Refresh(handle), RC::Success);
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
}

INSTANTIATE_TEST_SUITE_P(, AWordOfADepartedLun, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "TheLunNamesTheDisk" : "TheDiskNamesTheLun";
});

// A arrives, and its own IVdsDisk names D before the tree holds D; D's arrival then takes no word anew. D offers no
// IVdsLun and carries L's unique identifier, which alone would pair it with L. A leaves, whether it has been read again
// since D arrived or every read of it has failed: VDS named D for A, and a Configure of L leaves D alone.
class ANamingHeardBeforeItsDiskArrived : public OneMeasure, public testing::WithParamInterface<bool> {};

TEST_P(ANamingHeardBeforeItsDiskArrived, OutlastsItsLun) {
  const bool failing = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.Drop(IID_IVdsDisk);
  Start();
  Sim::Lun* named = nullptr;
  Sim::Disk* disk = nullptr;
  {
    const auto lock = machine.Lock();
    named = &AddLun(array);
    disk = &machine.AddDisk(lun.props.ullSize, lun.identity.bus);
    disk->identity = lun.identity;
    disk->Drop(IID_IVdsLun);
    named->disk = disk;
  }
  Tell({Sim::Arrived(*named)});
  if (failing) machine.Fail("IUnknown::QueryInterface", E_FAIL, {.node = named});
  Tell({Sim::Arrived(*disk)});
  if (failing) {
    Tell({Sim::Changed(*named)});
    ASSERT_TRUE(machine.FaultReached());
  }
  machine.Remove(*named);
  Tell({Sim::Departed(*named)});
  machine.StopFailing();
  ExpectRefused(Configure(lun));
  ExpectUntouched(*disk);
}

INSTANTIATE_TEST_SUITE_P(, ANamingHeardBeforeItsDiskArrived, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "ItsReadsFailingUntilItLeaves" : "Plainly";
                         });

// L carries one EUI-64 and D another: they are two devices, whatever VDS's word says, L's own IVdsDisk naming D or D's
// own IVdsLun naming L. L is shown without a disk, and a Configure of L leaves D alone.
class DifferentEui64s : public OneMeasure, public testing::WithParamInterface<bool> {};

TEST_P(DifferentEui64s, PairNothing) {
  const bool byTheLun = GetParam();
  Sim::Lun& lun = AddLun(AddArray());
  lun.identity.identifiers = {kEui};
  Sim::Disk& disk = machine.Present(lun);
  disk.identity.identifiers = {{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {8, 7, 6, 5, 4, 3, 2, 1}}};
  if (byTheLun) {
    disk.Drop(IID_IVdsLun);
  } else {
    lun.Drop(IID_IVdsDisk);
  }
  Start();
  EXPECT_FALSE(ShownWithADisk(lun));
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
}

INSTANTIATE_TEST_SUITE_P(, DifferentEui64s, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "TheLunNamesTheDisk" : "TheDiskNamesTheLun";
});

// L offers no IVdsDisk. Two paths that show its device arrive in one batch: P names L by its own IVdsLun and holds a
// volume, Q offers no IVdsLun. The first read of P's IVdsLun fails: until P answers, it may be another LUN's path and
// keeps identification from deciding, so L is shown with no disk; then with P.
TEST_F(OneMeasure, TwoPathsArrivingTogetherShowNoDiskUntilTheNamingOneAnswers) {
  Sim::Lun& lun = AddLun(AddArray());
  lun.Drop(IID_IVdsDisk);
  Start();
  Sim::Disk* named = nullptr;
  Sim::Disk* other = nullptr;
  {
    const auto lock = machine.Lock();
    named = &machine.Present(lun);
    machine.AddVolume(*named, VDS_FST_NTFS, L"Data");
    other = &machine.AddDisk(lun.props.ullSize, lun.identity.bus);
    other->identity = lun.identity;
    other->Drop(IID_IVdsLun);
  }
  machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = &lun, .times = 1});  // what P's IVdsLun reads
  Tell({Sim::Arrived(*named), Sim::Arrived(*other)});
  ASSERT_TRUE(machine.FaultReached());
  EXPECT_FALSE(ShownWithADisk(lun));
  ASSERT_EQ(Refresh(handle), RC::Success);
  const std::optional<VirtualDisk> shown = Shown(lun);
  ASSERT_TRUE(shown);
  const auto lock = machine.Lock();
  const std::wstring& guidPath = named->extents[0].volume->guidPath;  // with a final backslash
  EXPECT_EQ(Wide(shown->osPath), guidPath.substr(0, guidPath.size() - 1));
}

}  // namespace
}  // namespace Talvek::Testing
