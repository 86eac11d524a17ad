// A task or a setting changes a disk only on what VDS has just said of it, and the host is shown a link that stays
// while VDS does not contradict it. Judged by the machine's journal, the task's result, the snapshot and the volumes.
#include "tests/support/host.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;
using testing::Contains;
using testing::Not;

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};

class Fresh : public HostTest {
 protected:
  Fresh() { machine.CountCalls(); }
  ~Fresh() override {
    for (Task* each : {task, second})
      if (each) ReleaseTask(handle, each);
  }

  Sim::Array& AddArray() {
    Sim::Array& added = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
    drives = machine.AddDrives(added, 4, Sim::kTiB);
    return added;
  }
  Sim::Lun& AddLun(Sim::Array& where) { return machine.AddLun(where, VDS_LT_RAID5, 100 * kGiB, drives); }

  void Tell(const Sim::Batch& batch) {
    machine.Notify(batch);
    machine.Settle();
  }

  // Every call that changed storage from the mark on is one too many.
  std::size_t Mark() const { return machine.Journal().size(); }
  void ExpectNothingChangedSince(std::size_t mark) {
    const std::vector<Sim::JournalEntry> journal = machine.Journal();
    for (std::size_t i = mark; i < journal.size(); ++i)
      ADD_FAILURE() << journal[i].call << " changed " << Sim::Ascii(Sim::GuidText(journal[i].node));
  }
  // Nothing that changed storage named the disk or its volumes.
  void ExpectUntouched(const Sim::Disk& disk) {
    const auto lock = machine.Lock();
    std::vector<GUID> ids{disk.id};
    for (const Sim::DiskExtent& extent : disk.extents) ids.push_back(extent.volume->id);
    for (const Sim::JournalEntry& entry : machine.Journal())
      EXPECT_EQ(std::ranges::count(ids, entry.node), 0) << entry.call << " changed a disk that is not the task's own";
  }

  // A configuration that the library accepted is followed to its end.
  RC Configure(Sim::Lun& lun, Task*& out) {
    const RC rc = ConfigureVirtualDisk(handle, Id(lun), &out);
    if (rc == RC::Success) Finish(out);
    return rc;
  }

  static const Array* ArrayIn(const Configuration& config, const GUID& id) {
    for (const Provider& provider : std::span(config.providers, config.providerCount)) {
      for (const Array& each : std::span(provider.arrays, provider.arrayCount))
        if (GuidOf(each.id) == id) return &each;
    }
    return nullptr;
  }
  // The LUN's virtual disk as the snapshot shows it, or null.
  static const VirtualDisk* Shown(const Configuration& config, const Sim::Lun& lun) {
    const Array* array = ArrayIn(config, Sim::ArrayOf(lun).id);
    if (!array) return nullptr;
    for (const VirtualDisk& each : std::span(array->virtualDisks, array->virtualDiskCount))
      if (GuidOf(each.id) == lun.id) return &each;
    return nullptr;
  }
  // Each local disk is shown as an array of its own id.
  static bool ShownAsLocal(const Configuration& config, const Sim::Disk& disk) { return ArrayIn(config, disk.id); }

  Sim::Drives drives;
  Task* task = nullptr;
  Task* second = nullptr;
};

// ---- A disk that comes to show another device

// What pairs the LUN L with its disk D at first. D offers no IVdsLun.
enum class PairedBy { LunsWord, Identification };
// How the tree learns that D shows the device of S, a LUN of another array with an identifier of its own.
enum class Told { AsAChange, AsADiskBackUnderItsId };
// What S's device holds.
enum class Holds { RawData, Ntfs, Nothing };

// A read that fails: at the task's next look at the disk, once, or every time while the tree takes in the new device.
struct Hiccup {
  const char* name;
  std::string_view call;
  bool onLun;  // else on the disk
  HRESULT result;
  bool inTheBatch;
};

class AnotherDevice : public Fresh {
 protected:
  void Build(PairedBy pairedBy, bool offline) {
    Sim::Array& array = AddArray();
    lun = &AddLun(array);
    disk = &machine.Present(*lun);
    disk->Drop(IID_IVdsLun);
    if (offline) disk->props.status = VDS_DS_OFFLINE;
    if (pairedBy == PairedBy::Identification) lun->Drop(IID_IVdsDisk);
    Sim::Array& elsewhere = AddArray();
    other = &AddLun(elsewhere);
    other->Drop(IID_IVdsDisk);
  }

  // D now shows S's device; L no longer offers IVdsDisk. `before` runs once D is back in the machine and ahead of the
  // notifications.
  void ShowAnotherDevice(Told told, Holds holds, const std::function<void()>& before = {}) {
    if (told == Told::AsADiskBackUnderItsId) {
      machine.Remove(*disk);
      Tell({Sim::Departed(*disk)});
    }
    {
      const auto lock = machine.Lock();
      lun->Drop(IID_IVdsDisk);
      disk->identity = other->identity;
      if (holds != Holds::Nothing) {
        volume = &machine.AddVolume(*disk, holds == Holds::Ntfs ? VDS_FST_NTFS : VDS_FST_RAW, L"Payroll", 10 * kGiB);
        volume->usedBytes = 7 * kGiB;
      }
    }
    if (told == Told::AsADiskBackUnderItsId) machine.Restore(*disk);
    if (before) before();
    Sim::Batch batch{told == Told::AsAChange ? Sim::Changed(*disk) : Sim::Arrived(*disk)};
    if (volume) batch.insert(batch.begin(), {Sim::Arrived(*disk->pack), Sim::Arrived(*volume)});
    Tell(batch);
  }

  void ExpectAsItWas(Holds holds) {
    const auto lock = machine.Lock();
    if (holds == Holds::Nothing) {
      EXPECT_EQ(disk->pack, nullptr);
      EXPECT_THAT(disk->extents, testing::IsEmpty());
      return;
    }
    EXPECT_EQ(volume->fileSystem, holds == Holds::Ntfs ? VDS_FST_NTFS : VDS_FST_RAW);
    EXPECT_EQ(volume->label, L"Payroll");
    EXPECT_EQ(volume->usedBytes, 7 * kGiB);
  }

  Sim::Lun* lun = nullptr;
  Sim::Disk* disk = nullptr;
  Sim::Lun* other = nullptr;
  Sim::Volume* volume = nullptr;
};

class AHiccupAtTheRecheck : public AnotherDevice,
                            public testing::WithParamInterface<std::tuple<PairedBy, Told, Hiccup, Holds>> {};

// A Configure of L has brought D online. Whatever read fails, the task changes nothing of S's device, does not end
// well on it, and ends once VDS has answered.
TEST_P(AHiccupAtTheRecheck, ChangesNothingOfAnotherDevice) {
  const auto [pairedBy, told, hiccup, holds] = GetParam();
  Build(pairedBy, true);
  Start();
  ASSERT_EQ(ConfigureVirtualDisk(handle, Id(*lun), &task), RC::Success);
  ASSERT_EQ(Logged(L"Successfully brought disk "), 1);
  const std::size_t mark = Mark();
  const auto fail = [&, hiccup = hiccup] {
    Sim::Node* node = hiccup.onLun ? static_cast<Sim::Node*>(lun) : disk;
    machine.Fail(hiccup.call, hiccup.result, {.node = node, .times = hiccup.inTheBatch ? INT_MAX : 1});
  };
  if (hiccup.inTheBatch) {
    ShowAnotherDevice(told, holds, fail);
    machine.StopFailing();
  } else {
    ShowAnotherDevice(told, holds);
    fail();
  }
  Finish(task);
  EXPECT_TRUE(machine.FaultReached());
  EXPECT_EQ(task->percent, 100U);
  EXPECT_EQ(task->rc, RC::InvalidParameter);
  ExpectNothingChangedSince(mark);
  ExpectAsItWas(holds);
}

const Hiccup kLookUpOfTheLun{"LookUpOfTheLun", "IVdsService::GetObject", true, VDS_E_OBJECT_NOT_FOUND, false};
const Hiccup kQueryOfTheLun{"QueryOfTheLun", "IUnknown::QueryInterface", true, E_FAIL, false};
const Hiccup kLookUpOfTheDisk{"LookUpOfTheDisk", "IVdsService::GetObject", false, VDS_E_OBJECT_NOT_FOUND, false};
const Hiccup kNewIdentification{"NewIdentification", "IVdsDisk::GetIdentificationData", false, E_FAIL, true};

std::string HiccupName(const testing::TestParamInfo<AHiccupAtTheRecheck::ParamType>& info) {
  constexpr const char* kHolds[] = {"OnRawData", "OnNtfs", "OnNothing"};
  const auto& [pairedBy, told, hiccup, holds] = info.param;
  return std::string(pairedBy == PairedBy::LunsWord ? "LunsWord" : "Identification") +
         (told == Told::AsAChange ? "Changed" : "BackUnderItsId") + hiccup.name + kHolds[static_cast<int>(holds)];
}

// The LUN's word outliving the device; identification that cannot be read anew while the tree is told.
INSTANTIATE_TEST_SUITE_P(Word, AHiccupAtTheRecheck,
                         testing::Combine(testing::Values(PairedBy::LunsWord),
                                          testing::Values(Told::AsAChange, Told::AsADiskBackUnderItsId),
                                          testing::Values(kLookUpOfTheLun, kQueryOfTheLun, kLookUpOfTheDisk),
                                          testing::Values(Holds::RawData, Holds::Ntfs, Holds::Nothing)),
                         HiccupName);
INSTANTIATE_TEST_SUITE_P(Identification, AHiccupAtTheRecheck,
                         testing::Combine(testing::Values(PairedBy::Identification), testing::Values(Told::AsAChange),
                                          testing::Values(kNewIdentification),
                                          testing::Values(Holds::RawData, Holds::Ntfs, Holds::Nothing)),
                         HiccupName);

// No task and no failure: the snapshot no longer shows L with D, and L's label goes on no volume of S's device.
class AStaleWord : public AnotherDevice, public testing::WithParamInterface<Told> {};

TEST_P(AStaleWord, NeitherShowsNorLabelsAnotherDevice) {
  Build(PairedBy::LunsWord, false);
  Start();
  ASSERT_NE(Shown(*TakeSnapshot(), *lun), nullptr);
  ShowAnotherDevice(GetParam(), Holds::Ntfs);
  const std::size_t mark = Mark();
  EXPECT_EQ(Shown(*TakeSnapshot(), *lun), nullptr);
  const std::basic_string<WChar> label = HostText(L"Archive");
  EXPECT_EQ(SetVirtualDiskOSLabel(handle, Id(*lun), label.c_str()), RC::InvalidParameter);
  ExpectNothingChangedSince(mark);
  ExpectAsItWas(Holds::Ntfs);
}

INSTANTIATE_TEST_SUITE_P(, AStaleWord, testing::Values(Told::AsAChange, Told::AsADiskBackUnderItsId),
                         [](const testing::TestParamInfo<Told>& info) {
                           return info.param == Told::AsAChange ? "Changed" : "BackUnderItsId";
                         });

// ---- VDS's word after its LUN has left

// Another LUN's own IVdsDisk names D, which carries L's unique identifier. That LUN leaves, and D stays: D is still
// the departed LUN's, and L does not take it by identification.
TEST_F(Fresh, AWordOutlastsTheDepartureOfItsLun) {
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.Drop(IID_IVdsDisk);
  Sim::Lun& named = AddLun(array);
  named.identity.identifiers.clear();
  Sim::Disk& disk = machine.AddDisk(named);
  disk.identity = lun.identity;
  disk.Drop(IID_IVdsLun);
  Start();
  ASSERT_EQ(Shown(*TakeSnapshot(), lun), nullptr);

  machine.Remove(named);
  machine.Deliver({Sim::Departed(named)});
  EXPECT_EQ(Shown(*TakeSnapshot(), lun), nullptr);
  EXPECT_EQ(Configure(lun, task), RC::InvalidParameter);
  ExpectUntouched(disk);
}

// Only the disk's IVdsLun names the LUN. The LUN leaves VDS; the disk's change is told first, which finds that the
// disk offers no IVdsLun, and a snapshot is taken before the LUN's departure comes, told or found at a Refresh. The
// host is told once that the virtual disk departed.
class AWordWhoseLunLeftVds : public Fresh, public testing::WithParamInterface<bool> {};

TEST_P(AWordWhoseLunLeftVds, IsToldAsDepartedOnce) {
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  Sim::Lun& lun = machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, machine.AddDrives(array, 1));
  lun.identity.identifiers.clear();
  Sim::Disk& disk = machine.Present(lun);
  lun.Drop(IID_IVdsDisk);
  Start();
  ASSERT_NE(Shown(*TakeSnapshot(), lun), nullptr);
  TakeEvents();

  machine.Remove(lun);
  machine.Deliver({Sim::Changed(disk)});
  TakeSnapshot();
  if (GetParam()) {
    machine.Deliver({Sim::Departed(lun)});
  } else {
    ASSERT_EQ(Refresh(handle), RC::Success);
  }
  EXPECT_EQ(std::ranges::count(TakeEvents(), Seen{EventType::VirtualDiskDeparted, lun.id}), 1);
}

INSTANTIATE_TEST_SUITE_P(, AWordWhoseLunLeftVds, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "DepartureTold" : "FoundGoneAtRefresh";
});

// ---- Two paths to one device

// What pairs the LUN with its paths: their identification, or each path's IVdsLun.
enum class Paired { ByIdentification, ByTheDisksWord };
enum class SecondPath { FromTheStart, ArrivesAfter };
// What puts the first path into a pack with a formatted volume: a Configure of the LUN, or another program.
enum class IntoAPack { ByAConfigure, ByAnotherProgram };

class TwoPaths : public Fresh, public testing::WithParamInterface<std::tuple<Paired, SecondPath, IntoAPack>> {
 protected:
  void Build(Paired paired) {
    lun = &AddLun(AddArray());
    lun->Drop(IID_IVdsDisk);
    if (paired == Paired::ByIdentification) {
      lun->identity.identifiers = {kEui};
    } else {
      lun->identity.identifiers.clear();
    }
    first = &machine.Present(*lun);
    if (paired == Paired::ByIdentification) first->Drop(IID_IVdsLun);
  }
  Sim::Disk& AddPath(Paired paired) {
    const auto lock = machine.Lock();
    Sim::Disk& path = machine.AddDisk(lun->props.ullSize, lun->identity.bus);
    path.identity = lun->identity;
    if (paired == Paired::ByIdentification) {
      path.Drop(IID_IVdsLun);
    } else {
      path.lun = lun;
    }
    return path;
  }

  Sim::Lun* lun = nullptr;
  Sim::Disk* first = nullptr;
};

// The path that is shown stays while it passes, though it has moved into a pack: the virtual disk is shown formatted,
// the other path is no new arrival, and a second Configure changes nothing.
TEST_P(TwoPaths, TheFirstKeepsThePairingOnceInAPack) {
  const auto [paired, secondPath, intoAPack] = GetParam();
  Build(paired);
  Sim::Disk* other = secondPath == SecondPath::FromTheStart ? &AddPath(paired) : nullptr;
  Start();
  ASSERT_NE(Shown(*TakeSnapshot(), *lun), nullptr);

  if (intoAPack == IntoAPack::ByAConfigure) {
    ASSERT_EQ(Configure(*lun, task), RC::Success);
    ASSERT_EQ(task->rc, RC::Success);
  } else {
    Sim::Volume* volume = nullptr;
    {
      const auto lock = machine.Lock();
      volume = &machine.AddVolume(*first, VDS_FST_NTFS, L"Data");
    }
    Tell({Sim::Arrived(*first->pack), Sim::Arrived(*volume), Sim::Changed(*first)});
  }
  {
    const auto lock = machine.Lock();
    ASSERT_EQ(first->extents.size(), 1U);
    ASSERT_EQ(first->extents[0].volume->fileSystem, VDS_FST_NTFS);
  }
  TakeEvents();
  if (!other) {
    other = &AddPath(paired);
    Tell({Sim::Arrived(*other)});
  }
  EXPECT_THAT(TakeEvents(), Not(Contains(Seen{EventType::VirtualDiskArrived, lun->id})));

  const Snapshot config = TakeSnapshot();
  const VirtualDisk* shown = Shown(*config, *lun);
  ASSERT_NE(shown, nullptr);
  EXPECT_NE(Wide(shown->osPath), L"") << "the formatted volume of the first path";
  EXPECT_EQ(Configure(*lun, second), RC::InvalidParameter);
  ExpectUntouched(*other);
}

std::string PathsName(const testing::TestParamInfo<TwoPaths::ParamType>& info) {
  const auto& [paired, secondPath, intoAPack] = info.param;
  return std::string(paired == Paired::ByIdentification ? "Identification" : "DisksWord") +
         (secondPath == SecondPath::FromTheStart ? "FromTheStart" : "ArrivingAfter") +
         (intoAPack == IntoAPack::ByAConfigure ? "ByAConfigure" : "ByAnotherProgram");
}

INSTANTIATE_TEST_SUITE_P(, TwoPaths,
                         testing::Combine(testing::Values(Paired::ByIdentification, Paired::ByTheDisksWord),
                                          testing::Values(SecondPath::FromTheStart, SecondPath::ArrivesAfter),
                                          testing::Values(IntoAPack::ByAConfigure, IntoAPack::ByAnotherProgram)),
                         PathsName);

// ---- A disk back under its id

// The disk of a LUN leaves and comes back, and the first read of its IVdsLun fails: until a read succeeds it is no
// local disk, and a creation on it is refused. Either only its IVdsLun names the LUN, or both sides name each other.
class ADiskBackUnreadable : public Fresh, public testing::WithParamInterface<bool> {};

TEST_P(ADiskBackUnreadable, IsNoLocalDisk) {
  Sim::Lun& lun = AddLun(AddArray());
  if (GetParam()) {
    lun.Drop(IID_IVdsDisk);
    lun.identity.identifiers.clear();
  }
  Sim::Disk& disk = machine.Present(lun);
  Start();
  ASSERT_NE(Shown(*TakeSnapshot(), lun), nullptr);

  machine.Remove(disk);
  machine.Deliver({Sim::Departed(disk)});
  machine.Restore(disk);
  machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = &lun, .times = 1});  // what the disk's IVdsLun reads
  machine.Deliver({Sim::Arrived(disk)});
  ASSERT_TRUE(machine.FaultReached());
  EXPECT_FALSE(ShownAsLocal(*TakeSnapshot(), disk));
  const RC rc = CreateVirtualDisk(handle, nullptr, Id(disk), RAIDType::Simple, nullptr, 0, 0, nullptr, &task);
  if (rc == RC::Success) Finish(task);
  EXPECT_EQ(rc, RC::InvalidParameter);
  ExpectUntouched(disk);
}

INSTANTIATE_TEST_SUITE_P(, ADiskBackUnreadable, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "OnlyTheDisksWord" : "BothWords";
});

// A Configure has brought its disk online; the disk leaves and comes back with a file system. The task looks at the
// disk now in the tree, and ends well without initialising it.
TEST_F(Fresh, ATaskInspectsItsDiskAsItCameBack) {
  Sim::Lun& lun = AddLun(AddArray());
  Sim::Disk& disk = machine.Present(lun);
  disk.props.status = VDS_DS_OFFLINE;
  Start();
  ASSERT_EQ(ConfigureVirtualDisk(handle, Id(lun), &task), RC::Success);
  ASSERT_EQ(Logged(L"Successfully brought disk "), 1);
  machine.Remove(disk);
  Tell({Sim::Departed(disk)});
  Sim::Volume* volume = nullptr;
  {
    const auto lock = machine.Lock();
    volume = &machine.AddVolume(disk, VDS_FST_NTFS, L"Data");
  }
  machine.Restore(disk);
  Tell({Sim::Arrived(*disk.pack), Sim::Arrived(disk), Sim::Arrived(*volume)});
  Finish(task);
  EXPECT_EQ(task->rc, RC::Success);
  EXPECT_EQ(machine.Calls("IVdsSwProvider::CreatePack"), 0U);
  EXPECT_EQ(machine.Calls("IVdsPack::AddDisk"), 0U);
}

// ---- Two creations at once

// A disk of somebody's data, with the inquiry data that the array gives its LUNs and no unique identifier.
Sim::Disk& AddBystander(Sim::Machine& machine) {
  const auto lock = machine.Lock();
  Sim::Disk& disk = machine.AddDisk(200 * kGiB, VDSBusTypeFibre);
  disk.identity = {.bus = VDSBusTypeFibre,
                   .vendor = "Acme    ",
                   .product = "Virtual Disk    ",
                   .revision = "1.0 ",
                   .serial = "ACME0001"};
  Sim::Volume& volume = machine.AddVolume(disk, VDS_FST_RAW, L"Payroll", 10 * kGiB);
  volume.usedBytes = 7 * kGiB;
  return disk;
}

// When the bystander arrived, and which creation VDS fails.
struct TwoCreations {
  const char* name;
  bool bystanderBetween;  // between the two requests, else before both
  bool firstFails;
};

class WhileOneOfTwoCreationsEnds : public Fresh, public testing::WithParamInterface<TwoCreations> {};

// The bystander leaves while both wait and comes back after one of them has ended. VDS then names it for the other's
// LUN, which was requested after it came: the guard of that task still holds.
TEST_P(WhileOneOfTwoCreationsEnds, TheOthersGuardHolds) {
  const TwoCreations& row = GetParam();
  Sim::Array& array = AddArray();
  machine.policy.disksShowUp = false;
  Sim::Disk* bystander = row.bystanderBetween ? nullptr : &AddBystander(machine);
  Start();
  const DriveList list(drives);
  const auto create = [&](Task** out) {
    return CreateVirtualDisk(handle, nullptr, Id(array), RAIDType::RAID5, list.bundles.data(), drives.size(),
                             100 * kGiB, nullptr, out);
  };
  if (row.firstFails) machine.FailOperation(E_FAIL, "IVdsSubSystem::CreateLun");
  ASSERT_EQ(create(&task), RC::Success);
  if (row.bystanderBetween) {
    bystander = &AddBystander(machine);
    Tell({Sim::Arrived(*bystander->pack), Sim::Arrived(*bystander), Sim::Arrived(*bystander->extents[0].volume)});
  }
  if (!row.firstFails) machine.FailOperation(E_FAIL, "IVdsSubSystem::CreateLun");
  ASSERT_EQ(create(&second), RC::Success);
  Task* failing = row.firstFails ? task : second;
  Task* guarding = row.firstFails ? second : task;

  machine.Remove(*bystander);
  Tell({Sim::Departed(*bystander)});
  EXPECT_EQ(Finish(failing), RC::Failure);
  machine.Restore(*bystander);
  Tell({Sim::Arrived(*bystander)});
  while (machine.All<Sim::Lun>().empty() && guarding->percent < 100) Finish(guarding, 1);
  ASSERT_EQ(machine.All<Sim::Lun>().size(), 1U);
  Sim::Lun& lun = *machine.All<Sim::Lun>().back();
  {
    const auto lock = machine.Lock();
    lun.disk = bystander;
    bystander->lun = &lun;
  }
  Tell({Sim::Changed(lun), Sim::Changed(*bystander)});
  Finish(guarding);
  EXPECT_EQ(guarding->rc, RC::DiskNotFound);
  ExpectUntouched(*bystander);
}

INSTANTIATE_TEST_SUITE_P(, WhileOneOfTwoCreationsEnds,
                         testing::Values(TwoCreations{"HereBeforeBothTheFirstFails", false, true},
                                         TwoCreations{"HereBeforeBothTheSecondFails", false, false},
                                         TwoCreations{"ArrivedBetweenTheFirstFails", true, true}),
                         [](const testing::TestParamInfo<TwoCreations>& info) { return info.param.name; });

// Two Configures of one LUN: while the first works on its disk, the second would find the new volume RAW and format
// again what the host may have written to it. It is refused, and the volume is formatted once.
TEST_F(Fresh, ASecondTaskOnTheSameDiskIsRefused) {
  machine.policy.operationSteps = 4;
  Sim::Lun& lun = AddLun(AddArray());
  const Sim::Disk& disk = machine.Present(lun);
  Start();
  ASSERT_EQ(ConfigureVirtualDisk(handle, Id(lun), &task), RC::Success);
  EXPECT_EQ(ConfigureVirtualDisk(handle, Id(lun), &second), RC::InvalidParameter);
  EXPECT_EQ(CreateVirtualDisk(handle, nullptr, Id(disk), RAIDType::Simple, nullptr, 0, 0, nullptr, &second),
            RC::InvalidParameter);
  Finish(task);
  EXPECT_EQ(task->rc, RC::Success);
  EXPECT_EQ(machine.Calls("IVdsVolumeMF::Format"), 1U);
  EXPECT_EQ(Logged(L"is being configured by another task"), 1);
}

}  // namespace
}  // namespace Talvek::Testing
