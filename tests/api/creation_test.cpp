// From bare drives or a bare disk to a formatted volume, judged by the machine's final state and by what the host saw.
#include <future>
#include <thread>

#include "tests/support/host.h"
#include "tests/support/repeater.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;

// Drives the library's whole creation and configuration road against a simulated machine. A test
// arranges disks, arrays and failures, calls Start, starts a task through the Creation fixture and
// steps it with Update, Finish or Wait; then it compares the task's result, the record, the log
// and the machine's own objects. Tables of rows reuse one test body for many hosts. Two results
// are kept apart throughout: what a call returns, and what the task itself ended with in task.rc.
constexpr ULONGLONG kUserData = 7 * kGiB;
constexpr char kFormat[] = "IVdsVolumeMF::Format";
constexpr char kCreateLun[] = "IVdsSubSystem::CreateLun";
constexpr char kCreateVolume[] = "IVdsPack::CreateVolume";
constexpr char kLogin[] = "IVdsIscsiInitiatorAdapter::LoginToTarget";

// Its members are public for the rows of the tables.
struct Creation : HostTest {
  using HostTest::machine;
  using HostTest::params;

  // Counting is switched on before anything else happens, because ExpectUntouched and the login
  // checks rely on Calls.
  Creation() { machine.CountCalls(); }
  ~Creation() override {
    // The hook goes first: it may capture locals of a test body that has already ended. Held
    // notifications are then let through and delivered before the remaining tasks are released;
    // slots that are null were refused at the start or released by the test.
    machine.BeforeCall(nullptr);
    machine.Resume();
    machine.Settle();
    for (Task* task : tasks) {
      if (task) ReleaseTask(handle, task);
    }
  }

  // A second call adds another array but leaves array and drives pointing at the newest one, so a
  // test that needs the earlier array must keep its own reference.
  void AddArray(VDS_HWPROVIDER_TYPE kind = VDS_HWT_FIBRE_CHANNEL) {
    array = &machine.AddArray(kind);
    drives = machine.AddDrives(*array, 4, Sim::kTiB);
  }
  Sim::Disk& AddPresentedLun() {
    AddArray();
    return machine.Present(machine.AddLun(*array, VDS_LT_RAID5, 100 * kGiB, drives));
  }
  Sim::Volume& AddUserData(Sim::Disk& disk, VDS_FILE_SYSTEM_TYPE type) {
    const auto lock = machine.Lock();
    Sim::Volume& volume = machine.AddVolume(disk, type, L"Payroll", 10 * kGiB);
    volume.usedBytes = kUserData;
    return volume;
  }

  // ---- Each start leaves its task, or null, in tasks.back().

  RC Create(const Sim::Node& where, RAIDType type, const Sim::Drives& from, const WChar* name = nullptr) {
    // The list owns the bundles that the call is given, so it has to live until the call returns.
    const DriveList list(from);
    return CreateVirtualDisk(handle, this, Id(where), type, list.bundles.data(), from.size(), size, name,
                             &tasks.emplace_back());
  }
  RC CreateOn(const Sim::Disk& disk) { return Create(disk, RAIDType::Simple, {}); }
  RC Configure(const Sim::Node& node) { return ConfigureVirtualDisk(handle, Id(node), &tasks.emplace_back()); }
  // The argument is evaluated first, so tasks.back() is the slot of the start just made. It throws
  // instead of recording a failure, since without a task there is nothing to return a reference
  // to.
  Task& Started(RC rc) {
    if (rc != RC::Success) throw std::runtime_error("The start gave " + std::to_string(static_cast<int>(rc)));
    return *tasks.back();
  }
  Task& CreateLun(const WChar* name = nullptr) { return Started(Create(*array, RAIDType::RAID5, drives, name)); }

  void Release(Task& task) {
    // The slot is emptied before the call, so that the destructor does not release the task a
    // second time. The task must still be in tasks, as the result of find is dereferenced
    // unchecked.
    EXPECT_EQ(ReleaseTask(handle, std::exchange(*std::ranges::find(tasks, &task), nullptr)), RC::Success);
  }

  // ---- Following, a second apart and with VDS's notifications delivered in between

  RC Update(Task& task, int times = 1) {
    // Only the last call's result comes back. With times 0 nothing is called and the answer is
    // Success, which AReleasedTaskLeavesNothingBehind uses for its first round.
    RC rc = RC::Success;
    while (times-- > 0) {
      rc = UpdateTaskProgress(handle, &task);
      percents.push_back(task.percent);
      machine.Advance(1);
      machine.Settle();
    }
    return rc;
  }
  RC Finish(Task& task) {
    // Each round takes a simulated second, so a task gets at least 1000 of them. An update that
    // fails ends the loop early; a task that fails with its updates succeeding still has to reach
    // 100 percent, and its verdict is then in task.rc.
    for (int i = 0; i < 1000; ++i) {
      const RC rc = Update(task);
      if (rc != RC::Success || task.percent == 100) return rc;
    }
    throw std::runtime_error("The task does not end");
  }
  RC Outcome(Task& task) {
    EXPECT_EQ(Finish(task), RC::Success);
    return task.rc;
  }
  // A task that holds the busy marker, waiting for a disk that never comes.
  Task& StartStuckTask() {
    // The policy is off only while this task creates and unmasks its LUN. It is back on at the
    // end, so tasks started later get their disks while this one keeps waiting.
    machine.policy.disksShowUp = false;
    Task& task = CreateLun();
    Update(task, 10);
    machine.policy.disksShowUp = true;
    return task;
  }

  // Without a record from the library, an empty one.
  VirtualDisk Result(Task& task, RC expected = RC::Success) {
    // The record belongs to the library and is given back here, so callers work on a copy and need
    // no cleanup.
    VirtualDisk* record = nullptr;
    EXPECT_EQ(WaitOnCreate(handle, &task, &record), expected);
    if (!record) return {};
    VirtualDisk copy = *record;
    ReleaseVirtualDisk(handle, record);
    return copy;
  }
  void ExpectNoResult(Task& task, RC expected = RC::Success) {
    VirtualDisk untouched;
    // Pointing at a local object instead of null shows that the library leaves the output
    // parameter alone, and does not merely clear it.
    VirtualDisk* record = &untouched;
    EXPECT_EQ(WaitOnCreate(handle, &task, &record), expected);
    EXPECT_EQ(record, &untouched);
  }

  // Tells whether a task holds the busy marker. It does so by really polling, so when the marker
  // is free, or its holder is forgotten, the call has the effects of a poll; a skipped poll still
  // returns Success.
  bool PollIsSkipped() {
    const auto before = Logged(L"Skipping polling");
    EXPECT_EQ(PollOnce(handle), RC::Success);
    return Logged(L"Skipping polling") > before;
  }

  // ---- The machine's final state

  Sim::Lun& NewestLun() { return *machine.All<Sim::Lun>().back(); }
  std::wstring Port(std::size_t index) { return machine.service.ports.at(index)->PortName(); }

  void ExpectFormatted(const Sim::Disk* disk, const wchar_t* label = L"QJVirtualDisk") {
    // The lock keeps the state still while it is read, as some tests poll from another thread. A
    // failed ASSERT leaves only this function, so callers that go on to use the disk wrap the call
    // in ASSERT_NO_FATAL_FAILURE.
    const auto lock = machine.Lock();
    ASSERT_NE(disk, nullptr);
    EXPECT_FALSE(disk->Offline() || disk->ReadOnly());
    // One extent means one volume on the disk, and it makes the index below valid.
    ASSERT_EQ(disk->extents.size(), 1U);
    EXPECT_EQ(disk->pack->parent, &machine.basic);
    const Sim::Volume& volume = *disk->extents[0].volume;
    EXPECT_EQ(volume.fileSystem, VDS_FST_NTFS);
    EXPECT_EQ(volume.label, label);
    EXPECT_TRUE(volume.quickFormatted && volume.mounted);
  }
  // Looks at the whole machine and not just at this volume: no Format call at all and exactly one
  // volume, so it fits only tests that add a single volume.
  void ExpectUntouched(const Sim::Volume& volume) {
    EXPECT_EQ(machine.Calls(kFormat), 0U);
    EXPECT_EQ(volume.usedBytes, kUserData);
    EXPECT_EQ(machine.All<Sim::Volume>().size(), 1U);
  }
  void ExpectRecordOf(const Sim::Node& node, const Sim::Disk& disk, const VirtualDisk& record) {
    EXPECT_EQ(GuidOf(record.id), node.id);
    EXPECT_TRUE(record.flags & VirtualDiskFlags::Formatted);
    // The record gives the volume's path without the trailing backslash that the machine's path
    // has.
    EXPECT_EQ(Wide(record.osPath) + L'\\', disk.extents.at(0).volume->guidPath);
  }

  Sim::Array* array = nullptr;
  Sim::Drives drives;
  // What Create asks for, unless a test changes it first. A volume on a local disk ignores it and
  // fills the disk.
  ULONGLONG size = 100 * kGiB;
  // Holds one slot for each start, null after a refusal. Growth moves the slots but not the tasks,
  // so a Task& stays good while the address of a slot does not.
  std::vector<Task*> tasks;
  // Every Update adds to this, whichever task it was for, so it is a usable history only in tests
  // that follow one task.
  std::vector<std::uint32_t> percents;
};

// The row types differ, so each alias of this template is a fixture class of its own for TEST_P.
// The row's name becomes part of the test's name and must be unique within its table.
template <class Row> struct Table : Creation, testing::WithParamInterface<Row> {};
const auto kRowName = [](const auto& row) { return std::string(row.param.name); };
using Arrange = void (*)(Creation&);

// ---- The data guards

TEST_F(Creation, RefusesToStartOnDataThatItCanSee) {
  Sim::Disk& disk = AddPresentedLun();
  const Sim::Volume& volume = AddUserData(disk, VDS_FST_NTFS);
  Start();
  // The disk is online, so its NTFS volume is known from Start on. Each road is refused before a
  // task exists: all slots stay null and the journal stays empty.
  std::uint64_t largest = 0;
  EXPECT_EQ(GetMaxVirtalDiskSize(handle, Id(disk), RAIDType::Simple, nullptr, 0, largest), RC::InvalidParameter);
  EXPECT_EQ(CreateOn(disk), RC::InvalidParameter);
  EXPECT_EQ(Configure(*disk.lun), RC::InvalidParameter);
  EXPECT_EQ(Configure(volume), RC::InvalidParameter);
  EXPECT_THAT(tasks, testing::Each(nullptr));
  EXPECT_THAT(machine.Journal(), IsEmpty());
}

// A volume on an offline disk, whose contents the library can judge only once the task has brought
// the disk online.
struct Hidden {
  const char* name;
  VDS_FILE_SYSTEM_TYPE type;
  // True goes through Configure of a presented LUN, false through a creation on a local disk.
  bool configure;
  RC outcome;
  // False holds VDS's notifications back, so the task has to find the volume without being told of
  // it.
  bool announced = true;
  const char* failing = "";
};
using OfflineDisk = Table<Hidden>;

TEST_P(OfflineDisk, KeepsTheDataThatItHid) {
  const Hidden& row = GetParam();
  Sim::Disk& disk = row.configure ? AddPresentedLun() : machine.AddDisk();
  const Sim::Volume& volume = AddUserData(disk, row.type);
  disk.props.status = VDS_DS_OFFLINE;
  Start();
  if (!row.announced) machine.Hold();
  // The failure is tied to this one volume, and it is set after Start so that the first reading of
  // the machine is not disturbed.
  machine.Fail(row.failing, E_FAIL, {&volume});
  Task& task = Started(row.configure ? Configure(*disk.lun) : CreateOn(disk));
  EXPECT_EQ(Outcome(task), row.outcome);
  ExpectUntouched(volume);
  // The refusal is logged for InvalidParameter only; a task that ends with Failure never got as
  // far as judging the file system.
  EXPECT_EQ(Logged(L" is not formatted: "), row.outcome == RC::InvalidParameter ? 1 : 0);
  if (row.outcome != RC::Success) return ExpectNoResult(task);
  // The record of a configured LUN carries the LUN's id, that of a local disk carries the
  // volume's. The cast gives both branches one type.
  ExpectRecordOf(row.configure ? static_cast<const Sim::Node&>(*disk.lun) : volume, disk, Result(task));
}

// A creation refuses a RAW volume that it did not make itself, as RAW may be a foreign file
// system. A file system that is unknown or cannot be read counts as data too. NTFS needs no
// formatting, so the task ends well and leaves it alone.
const Hidden kHidden[] = {
    {"ForeignFileSystem", VDS_FST_RAW, false, RC::InvalidParameter},
    {"ForeignAndUnannounced", VDS_FST_RAW, false, RC::InvalidParameter, false},
    {"Formatted", VDS_FST_NTFS, false, RC::Success},
    {"FormattedLun", VDS_FST_NTFS, true, RC::Success},
    {"FormattedAndUnannounced", VDS_FST_NTFS, true, RC::Success, false},
    {"UnknownFileSystem", VDS_FST_UNKNOWN, true, RC::InvalidParameter},
    {"UnreadableFileSystem", VDS_FST_NTFS, true, RC::InvalidParameter, true, "IVdsVolumeMF::GetFileSystemProperties"},
    {"UnreadableVolume", VDS_FST_NTFS, true, RC::Failure, false, "IVdsVolume::GetProperties"},
};
INSTANTIATE_TEST_SUITE_P(, OfflineDisk, testing::ValuesIn(kHidden), kRowName);

TEST_F(Creation, DoesNotFormatAVolumeThatWasFilledSinceItWasFoundRaw) {
  Sim::Disk& disk = AddPresentedLun();
  Sim::Volume& volume = AddUserData(disk, VDS_FST_RAW);
  disk.props.status = VDS_DS_OFFLINE;
  Start();
  Task& task = Started(Configure(*disk.lun));
  Update(task);
  ASSERT_EQ(task.percent, 99U);  // about to format
  // The field is changed behind the library's back and nothing is delivered, so what it learned
  // earlier still says RAW. Only reading the type again just before the format can save the data.
  volume.fileSystem = VDS_FST_NTFS;
  EXPECT_EQ(Outcome(task), RC::InvalidParameter);
  ExpectUntouched(volume);
  EXPECT_EQ(Logged(L"the task did not create it, and after mounting it is not RAW"), 1);
}

TEST_F(Creation, DoesNotFormatWhenTheTypeCannotBeReadAfterMounting) {
  const Sim::Volume& volume = AddUserData(machine.AddDisk(), VDS_FST_RAW);
  Start();
  // The failure is armed when Mount is called, so the type reads as RAW up to then and only the
  // reading after mounting fails. Armed earlier, it would end the task for another reason.
  machine.BeforeCall([&](std::string_view call, const GUID&) {
    if (call == "IVdsVolumeMF::Mount") machine.Fail("IVdsVolumeMF::GetFileSystemProperties");
  });
  EXPECT_NE(Outcome(Started(Configure(volume))), RC::Success);
  ExpectUntouched(volume);
}

TEST_F(Creation, AVolumeThatIsNotInTheTreeIsStillAVolume) {
  Sim::Disk& disk = AddPresentedLun();
  machine.Initialize(disk);
  Start();
  const Sim::Volume& volume = AddUserData(disk, VDS_FST_NTFS);
  // The volume appeared after Start and its properties cannot be read when the change is
  // delivered, so it gets no place in the tree. The disk must still not pass for an empty one,
  // neither now nor once the calls work again.
  machine.Fail("IVdsVolume::GetProperties");
  machine.Deliver({Sim::Changed(disk)});
  EXPECT_EQ(Configure(*disk.lun), RC::InvalidParameter);
  machine.StopFailing();
  EXPECT_EQ(Configure(*disk.lun), RC::InvalidParameter);
  ExpectUntouched(volume);
}

TEST_F(Creation, AddsNoVolumeBesideOneThatVdsHasNotAnnounced) {
  Sim::Disk& disk = machine.AddDisk();
  machine.Initialize(disk);
  Start();
  const Sim::Volume& volume = AddUserData(disk, VDS_FST_NTFS);
  // The start succeeds because the library still believes the disk to be empty; the task itself
  // then sees the volume and refuses with OperationDenied.
  EXPECT_EQ(Outcome(Started(CreateOn(disk))), RC::OperationDenied);
  ExpectUntouched(volume);
  EXPECT_EQ(Logged(L": it shows a volume"), 1);
}

TEST_F(Creation, ANewLunThatComesFormattedIsLeftAsItIs) {
  AddArray();
  Start();
  Task& task = StartStuckTask();
  Sim::Disk& disk = machine.AddDisk(NewestLun());
  const Sim::Volume& volume = AddUserData(disk, VDS_FST_NTFS);
  // Disk, pack and volume are announced while the task waits, so the wait ends with a disk that
  // already holds NTFS. The task takes that volume over instead of creating one.
  machine.Deliver({Sim::Arrived(*disk.pack), Sim::Arrived(disk)});
  EXPECT_EQ(Outcome(task), RC::Success);
  ExpectUntouched(volume);
  ExpectRecordOf(NewestLun(), disk, Result(task));
  EXPECT_FALSE(PollIsSkipped());
}

// ---- The roads from an array

TEST_F(Creation, TellsTheHostHowALunIsComingAlong) {
  AddArray();
  machine.policy.stepsAtFull = 1;
  Start();
  std::vector<std::tuple<void*, RC, std::wstring, GUID>> created;
  onEvent = [&](const Event& event) {
    if (event.kind != EventType::VirtualDiskCreated) return;
    created.emplace_back(event.created.context, event.created.rc, Wide(event.created.name), Summarize(event).second);
  };
  Task& task = CreateLun(u"Archive");
  EXPECT_EQ(std::tuple(task.kind, task.rc, task.percent), std::tuple(TaskKind::LunCreation, RC::TaskRunning, 0U));
  EXPECT_EQ(Outcome(task), RC::Success);

  // The LUN's own 33 and 66, and then the cap of each phase: the later operations never take the percent back.
  percents.erase(std::unique(percents.begin(), percents.end()), percents.end());
  EXPECT_THAT(percents, ElementsAre(33, 66, 96, 97, 98, 99, 100));
  const Sim::Lun& lun = NewestLun();
  EXPECT_EQ(std::tuple(lun.name, lun.props.type, lun.props.ullSize), std::tuple(L"Archive", VDS_LT_RAID5, size));
  // The context is the fixture's own address, which Create passes, so the event can be matched to
  // its caller.
  EXPECT_THAT(created, ElementsAre(std::tuple(this, RC::Success, L"Archive", lun.id)));
  EXPECT_THAT(TakeEvents(), Contains(Seen(EventType::VirtualDiskArrived, lun.id)));
  EXPECT_EQ(Logged(L"LUN " + IdText(lun.id) + L"  successfully unmasked to " + Port(0) + L"\n"), 1);
  EXPECT_EQ(Logged(L" successfully created for LUN " + IdText(lun.id)), 1);

  // Fetching the record must only read, so the journal is the same before and after.
  const auto journal = machine.Journal();
  EXPECT_EQ(Wide(Result(task).name), L"Archive");
  EXPECT_EQ(machine.Journal(), journal);

  RC naming = RC::Success;
  onEvent = [&](const Event& event) {
    if (event.kind == EventType::VirtualDiskCreated) naming = event.created.rc;
  };
  // A second LUN of the same name: the naming fails, but only the event says so, and the task
  // still succeeds with its formatted volume.
  EXPECT_EQ(Outcome(CreateLun(u"Archive")), RC::Success);
  EXPECT_EQ(naming, RC::VdsError42701);
}

// A host that updates five times a second, and operations that report 20, 40, 60 and 80 % and then 100 % before
// they end. A provider that cannot estimate reports 0 % throughout, also once an operation has ended.
struct Pace {
  const char* name;
  bool onArray;
  // False stands for a provider whose operations always report 0 percent.
  bool estimates;
  std::vector<std::uint32_t> shown;  // each percent the first time it is shown
};
using Progress = Table<Pace>;

TEST_P(Progress, NeverGoesBackAndShowsEachPhase) {
  const Pace& row = GetParam();
  machine.policy.operationSteps = 4;
  machine.policy.stepsAtFull = 1;
  machine.policy.estimates = row.estimates;
  Sim::Disk* disk = nullptr;
  if (row.onArray) {
    AddArray();
  } else {
    disk = &machine.AddDisk();
  }
  Start();
  Task& task = row.onArray ? CreateLun() : Started(CreateOn(*disk));
  // Update would advance a whole second, so this loop steps by itself. The limit of 500 turns a
  // task that never ends into a failed check on task.rc instead of a hang.
  do {
    ASSERT_EQ(UpdateTaskProgress(handle, &task), RC::Success);
    percents.push_back(task.percent);
    machine.Advance(0.2);
    machine.Settle();
  } while (task.percent < 100 && percents.size() < 500);
  EXPECT_EQ(task.rc, RC::Success);
  ExpectFormatted(row.onArray ? NewestLun().disk : disk, row.onArray ? L"QJVirtualDisk" : L"QJLocalDisk");
  EXPECT_TRUE(std::ranges::is_sorted(percents));
  // Only neighbouring repeats are dropped, so a percent that came back later would still show up
  // in the comparison.
  percents.erase(std::unique(percents.begin(), percents.end()), percents.end());
  EXPECT_EQ(percents, row.shown);
}

// The LUN's own progress runs up to its cap of 96, which takes the place of the operation's 100.
// Without estimates that phase stays at 0 until it is over, so 96 is never seen and 97 comes next.
const Pace kPaces[] = {
    {"Lun", true, true, {20, 40, 60, 80, 96, 97, 98, 99, 100}},
    {"LocalDisk", false, true, {98, 99, 100}},  // from the start, the volume is under way
    {"LunWithoutEstimates", true, false, {0, 97, 98, 99, 100}},
    {"LocalDiskWithoutEstimates", false, false, {98, 99, 100}},
};
INSTANTIATE_TEST_SUITE_P(, Progress, testing::ValuesIn(kPaces), kRowName);

enum class Mask { Nobody, FirstPort, SecondPort, BothPorts, Everybody, Initiator };

// One kind of array and host, with the mask that the LUN must end with and a log line that must
// appear exactly once.
struct Road {
  const char* name;
  VDS_HWPROVIDER_TYPE kind;
  Arrange arrange;
  Mask mask;
  const wchar_t* line;
  // Counts calls, so a login that fails is included.
  std::uint64_t logins = 0;
  // What Finish, Wait and WaitOnCreate return at the end. It can be kLoginNotPersistent while
  // task.rc is Success: the disk is ready, and the host is only warned about the login.
  RC result = RC::Success;
};

void AsItIs(Creation&) {}
// Adds a second path of both kinds, so the same arrangement serves Fibre Channel, SAS and iSCSI
// rows.
void TwoPaths(Creation& test) {
  test.machine.AddHbaPort();
  test.machine.AddInitiatorAdapter();
}
void TwoPathsWithoutMultipath(Creation& test) {
  TwoPaths(test);
  // Without this interface the library has to settle for one path: one port in the mask, or one
  // login.
  test.array->Drop(IID_IVdsLunMpio);
}
template <bool persistent> void LoggedIn(Creation& test) {
  // The list is not empty even when the login below is a passing one, so finding some entry must
  // not be mistaken for finding this target.
  test.machine.host.persistentLogins = {L"iqn.2001-04.example.acme:target10"};
  test.machine.LogIn(test.machine.AddTarget(*test.array), persistent);
  // The LUN is put on the target that is already logged in to, which is why these rows expect no
  // login call.
  test.array->targetChoice = Sim::TargetChoice::Existing;
}

constexpr wchar_t kUnmasked[] = L"  successfully unmasked to ";
constexpr wchar_t kNoPorts[] = L" not successfully unmasked to any ports";
constexpr wchar_t kTargetFound[] = L" seconds, found";
constexpr wchar_t kLoginWillBeLost[] = L" but target not found in list of persistent logins";

const Road kRoads[] = {
    {"OnePath", VDS_HWT_FIBRE_CHANNEL, AsItIs, Mask::FirstPort, kUnmasked},
    {"SeveralPaths", VDS_HWT_FIBRE_CHANNEL, TwoPaths, Mask::BothPorts, kUnmasked},
    {"NoMultipath", VDS_HWT_FIBRE_CHANNEL, TwoPathsWithoutMultipath, Mask::FirstPort, kUnmasked},
    {"FirstPortRefused", VDS_HWT_FIBRE_CHANNEL,
     [](Creation& test) {
       TwoPaths(test);
       // Only the first port's name is refused, so the library must go on to the second and leave
       // the first out of the mask.
       test.array->refusedNames = {test.Port(0)};
     },
     Mask::SecondPort, kUnmasked},
    {"OnlyAllPortsAtOnce", VDS_HWT_SAS,
     [](Creation& test) {
       TwoPaths(test);
       // The first two SetMask calls fail, as many as there are ports; the mask that finally holds
       // must name both.
       test.machine.Fail("IVdsLun::SetMask", E_INVALIDARG, {.times = 2});
     },
     Mask::BothPorts, kUnmasked},
    {"ConfiguredList", VDS_HWT_FIBRE_CHANNEL, [](Creation& test) { test.params.lunUnmaskingList = u"*"; },
     Mask::Everybody, L"  successfully unmasked to *"},
    {"RefusedListThenIscsi", VDS_HWT_HYBRID,
     [](Creation& test) {
       test.params.lunUnmaskingList = u"*";
       // With the configured list refused, the ports are not tried one by one. The task turns to
       // iSCSI, which a hybrid array offers as well.
       test.array->refusedNames = {L"*"};
     },
     Mask::Initiator, kNoPorts, 1},
    {"HybridPrefersPorts", VDS_HWT_HYBRID, AsItIs, Mask::FirstPort, kUnmasked},
    {"CannotMask", VDS_HWT_PCI_RAID, AsItIs, Mask::Nobody, L" successfully created for LUN "},
    {"OfflineAndReadOnly", VDS_HWT_FIBRE_CHANNEL,
     [](Creation& test) { test.machine.policy.newDisksOffline = test.machine.policy.newDisksReadOnly = true; },
     Mask::FirstPort, L"Successfully brought disk "},
    {"FreshLogin", VDS_HWT_ISCSI, AsItIs, Mask::Initiator, kTargetFound, 1},
    {"LoginOnEveryPath", VDS_HWT_ISCSI, TwoPaths, Mask::Initiator, kTargetFound, 2},
    {"LoginWithoutMultipath", VDS_HWT_ISCSI, TwoPathsWithoutMultipath, Mask::Initiator, kTargetFound, 1},
    {"FirstLoginFails", VDS_HWT_ISCSI,
     [](Creation& test) {
       TwoPathsWithoutMultipath(test);
       // One login would do without multipath, so the second call in this row is the other adapter
       // standing in for the one that failed.
       test.machine.FailOperation(E_FAIL, kLogin);
     },
     Mask::Initiator, L"Couldn't login to iSCSI target ", 2},
    {"PersistentLogin", VDS_HWT_ISCSI, LoggedIn<true>, Mask::Initiator, kTargetFound},
    {"PassingLogin", VDS_HWT_ISCSI, LoggedIn<false>, Mask::Initiator, kLoginWillBeLost, 0, kLoginNotPersistent},
    {"NoIscsiLibrary", VDS_HWT_ISCSI,
     [](Creation& test) {
       LoggedIn<true>(test);
       // The login is persistent, but without this library that cannot be confirmed, so the host
       // gets the same warning as for a passing one.
       test.machine.host.hasIscsiLibrary = false;
     },
     Mask::Initiator, kLoginWillBeLost, 0, kLoginNotPersistent},
    {"GarbledLogins", VDS_HWT_ISCSI,
     [](Creation& test) {
       LoggedIn<false>(test);
       // The machine garbles its list of logins, and the road must still end exactly as
       // PassingLogin does.
       test.machine.quirks.overcountedLogins = test.machine.quirks.unterminatedLogins = true;
     },
     Mask::Initiator, kLoginWillBeLost, 0, kLoginNotPersistent},
};

struct FromAnArray : Table<Road> {
  FromAnArray() {
    // The array comes first because the arrangements use test.array, and both come before Start so
    // that the library finds the finished host.
    AddArray(GetParam().kind);
    GetParam().arrange(*this);
  }

  std::wstring ExpectedMask() {
    switch (GetParam().mask) {
      case Mask::FirstPort: return Port(0);
      case Mask::SecondPort: return Port(1);
      case Mask::BothPorts: return Port(0) + L';' + Port(1);
      case Mask::Everybody: return L"*";
      case Mask::Initiator: return *machine.service.initiatorName;
      default: return L"";
    }
  }

  void ExpectArrival(Task& task) {
    const Road& road = GetParam();
    // Stops here when the task failed, since there may then be no disk to look at below.
    ASSERT_EQ(task.rc, RC::Success);
    const Sim::Lun& lun = NewestLun();
    ASSERT_NO_FATAL_FAILURE(ExpectFormatted(lun.disk));
    ExpectRecordOf(lun, *lun.disk, Result(task, road.result));
    EXPECT_EQ(lun.mask, ExpectedMask());
    EXPECT_EQ(machine.Calls(kLogin), road.logins);
    if (road.logins > 0) {
      // One entry is expected even after two logins, because both lead to the same target. Rows
      // without a login are left out, as their list was filled by the arrangement.
      EXPECT_THAT(machine.host.persistentLogins, ElementsAre(*lun.targets.at(0)->iscsiName));
    }
    EXPECT_EQ(Logged(road.line), 1);
  }
};

TEST_P(FromAnArray, StepByStep) {
  Start();
  Task& task = CreateLun();
  EXPECT_EQ(Finish(task), GetParam().result);
  ExpectArrival(task);
  EXPECT_FALSE(PollIsSkipped());
  EXPECT_THAT(TakeEvents(), testing::Not(Contains(testing::Key(EventType::VirtualDiskCreated))));  // it has no name
}

TEST_P(FromAnArray, ThroughWaitWhilePolling) {
  Start();
  Task& task = CreateLun();
  {
    // Polls compete with the task all through the wait. The inner scope ends the polling before
    // the final state is checked.
    const Repeater poller([this](int) { PollOnce(handle); });
    EXPECT_EQ(Wait(handle, &task), GetParam().result);
  }
  machine.Settle();
  ExpectArrival(task);
}

INSTANTIATE_TEST_SUITE_P(, FromAnArray, testing::ValuesIn(kRoads), kRowName);

TEST_F(Creation, FindsTheTargetThoughVdsCannotGetThroughDuringTheWait) {
  AddArray(VDS_HWT_ISCSI);
  machine.policy.operationSteps = 0;
  machine.policy.targetDelay = 4.5;
  Start();
  Task& task = CreateLun();
  Update(task, 2);  // created and unmasked, a second ago
  // From here no notification gets through, so the target, which takes 4.5 seconds to appear, has
  // to be found by the library's own looking.
  machine.Hold();
  Update(task);
  EXPECT_EQ(Logged(L"Done waiting for iSCSI target after 4 seconds, found"), 1);
  machine.Resume();
  EXPECT_EQ(Outcome(task), RC::Success);
  ExpectFormatted(NewestLun().disk);
}

// ---- The roads from a disk or a volume

TEST_F(Creation, FillsLocalDisksWithMbrUpToTwoTebibytesAndGptAbove) {
  // The border lies exactly at 2 TiB: that size still gets MBR, and one sector of 512 bytes more
  // gets GPT. The third disk keeps the GPT that it already has despite its size; the fourth starts
  // out read-only.
  const std::pair<Sim::Disk*, VDS_PARTITION_STYLE> cases[] = {{&machine.AddDisk(2 * Sim::kTiB), VDS_PST_MBR},
                                                              {&machine.AddDisk(2 * Sim::kTiB + 512), VDS_PST_GPT},
                                                              {&machine.AddDisk(), VDS_PST_GPT},
                                                              {&machine.AddDisk(), VDS_PST_MBR}};
  machine.Initialize(*cases[2].first, VDS_PST_GPT);
  cases[3].first->props.ulFlags |= VDS_DF_CURRENT_READ_ONLY;
  Start();
  for (const auto& [disk, style] : cases) {
    Task& task = Started(CreateOn(*disk));
    // The percent is 100 before the first update although the task has only begun. Finish
    // therefore updates first and looks at the percent afterwards, and a host must go by task.rc.
    EXPECT_EQ(std::tuple(task.kind, task.rc, task.percent),
              std::tuple(TaskKind::LocalDiskConfiguration, RC::TaskRunning, 100U));
    const VirtualDisk record = Result(task);
    machine.Settle();
    ASSERT_NO_FATAL_FAILURE(ExpectFormatted(disk, L"QJLocalDisk"));
    ExpectRecordOf(*disk->extents[0].volume, *disk, record);
    // With no array behind a local disk, the record's arrayId holds the id of the disk.
    EXPECT_EQ(GuidOf(record.arrayId), disk->id);
    EXPECT_EQ(disk->props.PartitionStyle, style);
    // The whole disk is taken, though the fixture asked for 100 GiB.
    EXPECT_EQ(disk->FreeSpace(), 0U);
  }
}

TEST_F(Creation, ConfiguresWhatAnExistingVirtualDiskStillNeeds) {
  // Four LUNs at four stages: a bare disk, an initialized one, one with a RAW volume, and one with
  // a RAW volume on an offline disk. Unlike a creation, Configure formats a RAW volume that it did
  // not make.
  Sim::Disk* disks[] = {&AddPresentedLun(), &AddPresentedLun(), &AddPresentedLun(), &AddPresentedLun()};
  machine.Initialize(*disks[1]);
  machine.AddVolume(*disks[2], VDS_FST_RAW);
  machine.AddVolume(*disks[3], VDS_FST_RAW);
  disks[3]->props.status = VDS_DS_OFFLINE;
  Sim::Disk& local = machine.AddDisk();
  const Sim::Volume& raw = machine.AddVolume(local, VDS_FST_RAW);
  Start();
  const Repeater poller([this](int) { PollOnce(handle); });
  for (const Sim::Disk* disk : disks) {
    const VirtualDisk record = Result(Started(Configure(*disk->lun)));
    ExpectFormatted(disk);
    ExpectRecordOf(*disk->lun, *disk, record);
  }
  ExpectRecordOf(raw, local, Result(Started(Configure(raw))));
  ExpectFormatted(&local, L"QJLocalDisk");
}

// ---- Sizes and refusals

TEST_F(Creation, TellsTheLargestSizeAndRefusesWhatCannotBeMade) {
  Sim::Disk& dynamicDisk = AddPresentedLun();
  // A disk in a dynamic pack cannot be configured, which the refusals further down rely on.
  machine.Initialize(dynamicDisk, VDS_PST_GPT, &machine.AddPack(machine.dynamic));
  const Sim::Lun& masked = machine.AddLun(*array, VDS_LT_RAID5, kGiB, drives);
  AddArray();
  const Sim::Disk& disk = machine.AddDisk(40 * kGiB);
  Start();
  const DriveList list(drives);
  std::uint64_t largest = 0;
  EXPECT_EQ(GetMaxVirtalDiskSize(handle, Id(disk), RAIDType::Simple, nullptr, 0, largest), RC::Success);
  EXPECT_EQ(largest, 40 * kGiB);
  // Three of the four drives of 1 TiB: RAID 5 spends one on parity, which leaves 2 TiB. With all
  // four it would be 3 TiB, so the 4 TiB asked for below are too many.
  EXPECT_EQ(GetMaxVirtalDiskSize(handle, Id(*array), RAIDType::RAID5, list.bundles.data(), 3, largest), RC::Success);
  EXPECT_EQ(largest, 2 * Sim::kTiB);

  size = 4 * Sim::kTiB;
  EXPECT_EQ(Create(*array, RAIDType::RAID5, drives), RC::NotEnoughSpace);
  // A LUN's id where a drive's belongs; one wrong member makes the whole list invalid.
  const Id noDrive(masked);
  const ByteBundle* wrong[] = {list.bundles[0], noDrive};
  EXPECT_EQ(CreateVirtualDisk(handle, nullptr, Id(*array), RAIDType::Mirror, wrong, 2, kGiB, nullptr, &tasks.back()),
            RC::InvalidParameter);
  // In turn: a LUN as the place of a creation, a disk with a RAID type, a disk with drives, a LUN
  // that has no disk, a LUN on a dynamic disk, and a disk where Configure wants a LUN or a volume.
  for (const RC rc :
       {Create(masked, RAIDType::RAID5, drives), Create(disk, RAIDType::Mirror, {}),
        Create(disk, RAIDType::Simple, drives), Configure(masked), Configure(*dynamicDisk.lun), Configure(disk)}) {
    EXPECT_EQ(rc, RC::InvalidParameter);
  }
  EXPECT_THAT(tasks, testing::Each(nullptr));
  EXPECT_THAT(machine.Journal(), IsEmpty());
}

// ---- Failures

struct Mishap {
  // One thing that goes wrong on the way, with the task's own result and the log line that must
  // appear exactly once.
  const char* name;
  Arrange arrange;
  RC outcome;
  const wchar_t* line;
  VDS_HWPROVIDER_TYPE kind = VDS_HWT_FIBRE_CHANNEL;
};
using FailingTask = Table<Mishap>;

TEST_P(FailingTask, EndsWithItsOwnResultAndNoRecord) {
  AddArray(GetParam().kind);
  GetParam().arrange(*this);
  Start();
  Task& task = CreateLun();
  // The updates themselves succeed and only task.rc tells of the failure, so ExpectNoResult also
  // expects Success from its call.
  EXPECT_EQ(Outcome(task), GetParam().outcome);
  EXPECT_EQ(Logged(GetParam().line), 1);
  ExpectNoResult(task);
  // The failures are lifted first, as the poll makes calls of its own; what is checked is that the
  // failed task has given up the busy marker.
  machine.StopFailing();
  EXPECT_FALSE(PollIsSkipped());
}

// Lets the first calls through, as many as after says, and denies the rest. For kWait, 0 hits the
// wait for the LUN, 1 the wait for the volume and 2 the wait for the format.
template <const char* call, int after = 0> void Deny(Creation& test) {
  test.machine.Fail(call, VDS_E_OPERATION_DENIED, {.after = after});
}
constexpr char kWait[] = "IVdsAsync::Wait";
constexpr char kCreatePack[] = "IVdsSwProvider::CreatePack";
constexpr char kAddDisk[] = "IVdsPack::AddDisk";
constexpr char kMount[] = "IVdsVolumeMF::Mount";

// A denied start of an operation hands its own code on as OperationDenied, while a denied Wait
// ends as Failure. Trouble with unmasking, targets or logins ends as DiskNotFound, since the LUN's
// disk then never reaches the host.
const Mishap kMishaps[] = {
    {"LunWait", Deny<kWait>, RC::Failure, L"!Talvek: Wait on VDS task for creating LUN failed"},
    {"NoBasicProvider", [](Creation& test) { test.machine.Remove(test.machine.basic); }, RC::Failure,
     L"!Talvek: Couldn't find basic VDS software provider"},
    {"Pack", Deny<kCreatePack>, RC::OperationDenied, L"!Talvek: Couldn't create a basic pack for disk "},
    {"AddDisk", Deny<kAddDisk>, RC::OperationDenied, L"!Talvek: Couldn't add disk "},
    {"Volume", Deny<kCreateVolume>, RC::OperationDenied, L"!Talvek: Couldn't start creating a volume on disk "},
    {"VolumeWait", Deny<kWait, 1>, RC::Failure, L"!Talvek: Wait on VDS task failed after creating volume"},
    {"Mount", Deny<kMount>, RC::OperationDenied, L" not successfully mounted, hr=0x"},
    {"Format", Deny<kFormat>, RC::OperationDenied, L"!Talvek: Couldn't start formatting volume "},
    {"FormatWait", Deny<kWait, 2>, RC::Failure, L"!Talvek: Wait after formatting volume "},
    {"PortRefused", [](Creation& test) { test.array->refusedNames = {test.Port(0)}; }, RC::DiskNotFound, kNoPorts},
    {"NoTarget", [](Creation& test) { test.array->targetChoice = Sim::TargetChoice::None; }, RC::DiskNotFound,
     L"Done waiting for iSCSI target after 10 seconds, NOT FOUND!", VDS_HWT_ISCSI},
    {"Login", Deny<kLogin>, RC::DiskNotFound, L" with any initiator adapters for LUN ", VDS_HWT_ISCSI},
    // The simulated array would take an empty mask, and the line would then be missing.
    {"NoInitiatorName", [](Creation& test) { test.machine.service.initiatorName = L""; }, RC::DiskNotFound,
     L" not successfully unmasked to iSCSI initiator ", VDS_HWT_ISCSI},
};
INSTANTIATE_TEST_SUITE_P(, FailingTask, testing::ValuesIn(kMishaps), kRowName);

TEST_F(Creation, GivesUpOnADiskThatNeverComes) {
  AddArray();
  machine.policy.disksShowUp = false;
  Start();
  const std::int64_t start = machine.Now();
  Task& task = CreateLun();
  EXPECT_EQ(Wait(handle, &task), RC::Success);
  EXPECT_EQ(task.rc, RC::DiskNotFound);
  // The 285 seconds of waiting for the disk, and a few more for creating and unmasking the LUN.
  EXPECT_NEAR(static_cast<double>(machine.Now() - start), 290, 4);
  EXPECT_EQ(Logged(L"Re-enumerated disks while waiting"), 4);
  EXPECT_EQ(Logged(L" not found in 285 seconds"), 1);
  EXPECT_EQ(Logged(L"!Talvek: Unsuccessful finding corresonding disk for LUN " + IdText(NewestLun().id)), 1);
}

TEST_F(Creation, AFailedOperationFailsTheTaskAndEveryLaterCall) {
  AddArray();
  Start();
  for (const char* call : {kCreateLun, kCreateVolume, kFormat}) {
    SCOPED_TRACE(call);
    machine.FailOperation(VDS_E_NOT_ENOUGH_SPACE, call);
    Task& task = CreateLun();
    // Unlike the rows of FailingTask, an operation that itself reports an error makes the update
    // return that error too, and WaitOnCreate repeats it afterwards.
    EXPECT_EQ(Finish(task), RC::NotEnoughSpace);
    EXPECT_EQ(task.rc, RC::NotEnoughSpace);
    ExpectNoResult(task, RC::NotEnoughSpace);
  }
}

TEST_F(Creation, AFailedStatusCallEndsNothing) {
  AddArray();
  Start();
  Task& task = CreateLun();
  // One failed query says nothing about the operation behind it. The update passes the error on,
  // the task stays at TaskRunning, and the next updates carry it to its end.
  machine.Fail("IVdsAsync::QueryStatus", VDS_E_OPERATION_DENIED, {.times = 1});
  EXPECT_EQ(Update(task), RC::OperationDenied);
  EXPECT_EQ(task.rc, RC::TaskRunning);
  EXPECT_EQ(Outcome(task), RC::Success);
  ExpectFormatted(NewestLun().disk);
}

TEST_F(Creation, HandsOutNoRecordThatItCannotFill) {
  Sim::Disk& disk = machine.AddDisk();
  Start();
  Task& task = Started(CreateOn(disk));
  ASSERT_EQ(Outcome(task), RC::Success);
  // The task is over and successful, but with the pack gone its record can no longer be filled.
  // That is a failure of the call, and no half-filled record is handed out.
  machine.Remove(*disk.pack);
  machine.Deliver({Sim::Departed(*disk.pack)});
  ExpectNoResult(task, RC::Failure);
}

// ---- Several at once

TEST_F(Creation, TwoTasksWaitSideBySide) {
  AddArray();
  Start();
  Task& first = CreateLun();
  Task& second = CreateLun();
  {
    const Repeater poller([this](int) { PollOnce(handle); });
    // The async policy forces a thread of its own; a deferred call would run only at get, after
    // the first Wait. That thread needs its own COM initialization.
    auto other = std::async(std::launch::async, [&] {
      const Com threadCom;
      return Wait(handle, &second);
    });
    EXPECT_EQ(Wait(handle, &first), RC::Success);
    EXPECT_EQ(other.get(), RC::Success);
  }
  EXPECT_EQ(std::pair(first.rc, second.rc), std::pair(RC::Success, RC::Success));
  for (const Sim::Lun* lun : machine.All<Sim::Lun>()) ExpectFormatted(lun->disk);
}

TEST_F(Creation, OnlyAForgottenTaskLosesTheBusyMarker) {
  AddArray();
  params.diskWaitSeconds = 100;
  Start();
  Task& holder = StartStuckTask();
  Task& waiter = CreateLun();
  // With a limit of 100 seconds, the holder's update between the two runs of 80 starts its time
  // anew. After 160 seconds it is still not forgotten, so the waiter stays at 97 and makes no
  // volume.
  Update(waiter, 80);
  Update(holder);
  Update(waiter, 80);
  EXPECT_EQ(waiter.percent, 97U);
  EXPECT_THAT(machine.All<Sim::Volume>(), IsEmpty());
  // Nobody updates the holder any more, so its time runs out during this wait and the marker
  // passes to the waiter.
  EXPECT_EQ(Wait(handle, &waiter), RC::Success);
  ExpectFormatted(NewestLun().disk);
}

TEST_F(Creation, AForgottenTaskLosesTheBusyMarkerToAPollToo) {
  AddArray();
  params.diskWaitSeconds = 100;
  Start();
  Task& task = StartStuckTask();  // last updated a second ago
  // This makes exactly 100 seconds since the last update, and the holder still counts; one second
  // more and the poll goes ahead.
  machine.Advance(99);
  EXPECT_TRUE(PollIsSkipped());
  machine.Advance(1);
  EXPECT_FALSE(PollIsSkipped());
  EXPECT_FALSE(PollIsSkipped());
  Update(task);  // the host is back, and its task waits on
  EXPECT_TRUE(PollIsSkipped());
  EXPECT_EQ(task.rc, RC::Success);
}

TEST_F(Creation, WaitLetsOtherThreadsInWhileItSleeps) {
  AddArray();
  Start();
  Task& holder = StartStuckTask();
  EXPECT_TRUE(PollIsSkipped());
  Task& waiter = CreateLun();
  const std::int64_t start = machine.Now();
  // The release comes from another thread while Wait sleeps, and the callback joins that thread.
  // If Wait kept the library locked in its sleep, neither would ever finish.
  machine.After(20, [&] { std::thread([&] { Release(holder); }).join(); });
  EXPECT_TRUE(Result(waiter).flags & VirtualDiskFlags::Formatted);
  // Well under the time after which the holder would be forgotten, so it was the release that let
  // the waiter on.
  EXPECT_LT(machine.Now() - start, 60);
}

// A host that gets its tasks wrong gets InvalidParameter, and the library reads nothing that may have been freed.
TEST_F(Creation, KnowsOnlyTheTasksThatItHasHandedOut) {
  AddArray();
  Start();
  Task& task = CreateLun();
  Task impostor;  // it shares the private state of a real one
  // A task is known by its address and not by what it contains, so sharing the state of a real one
  // does not help.
  impostor.state = task.state;
  VirtualDisk* record = nullptr;
  EXPECT_EQ(UpdateTaskProgress(handle, &impostor), RC::InvalidParameter);
  EXPECT_EQ(Wait(handle, &impostor), RC::InvalidParameter);
  EXPECT_EQ(WaitOnCreate(handle, &impostor, &record), RC::InvalidParameter);
  EXPECT_EQ(record, nullptr);
  EXPECT_EQ(ReleaseTask(handle, &impostor), RC::InvalidParameter);
  // A real task with a version that the library does not know is refused as well, and it is left
  // unchanged: it runs on once the version is restored.
  task.version = 2;
  EXPECT_EQ(UpdateTaskProgress(handle, &task), RC::InvalidParameter);
  task.version = 1;
  EXPECT_EQ(std::pair(task.rc, task.percent), std::pair(RC::TaskRunning, 0U));

  // Released by another thread while Wait sleeps.
  Task* const released = &task;
  machine.After(0.5, [&] { std::thread([&] { Release(task); }).join(); });
  EXPECT_EQ(Wait(handle, released), RC::InvalidParameter);

  // Kept past Deinit: the next handle does not know it, and it is the host's to free.
  Task& kept = CreateLun();
  Stop();
  Start();
  EXPECT_EQ(UpdateTaskProgress(handle, &kept), RC::InvalidParameter);
  EXPECT_EQ(ReleaseTask(handle, &kept), RC::InvalidParameter);
  // Emptying the slot keeps the destructor from handing this task to a handle that does not know
  // it.
  delete std::exchange(tasks.back(), nullptr);
}

TEST_F(Creation, AReleasedTaskLeavesNothingBehind) {
  AddArray();
  size = kGiB;
  Start();
  // Releases a task after 0, 1 and so on up to 17 updates, so that it is dropped at a different
  // point of its life each time, with no VDS operation and no busy marker left over.
  for (int updates = 0; updates < 18; ++updates) {
    Task& task = CreateLun();
    Update(task, updates);
    Release(task);
    machine.Settle();
    EXPECT_THAT(machine.Leaks(), testing::Not(testing::HasSubstr("operations"))) << updates;
    EXPECT_FALSE(PollIsSkipped()) << updates;
  }
}

TEST_F(Creation, ACallbackRunsNoStepInsideAnother) {
  Sim::Disk& disk = AddPresentedLun();
  disk.props.ulFlags |= VDS_DF_READ_ONLY;
  Start();
  machine.Hold();  // so that events come only from the steps
  Task& task = Started(Configure(*disk.lun));
  bool inside = false;
  int nested = 0;
  machine.BeforeCall([&](std::string_view call, const GUID&) {
    if (call != kCreateVolume && call != kFormat) return;
    inside = true;
    // The changed size gives the library something to report, so the delivery raises an event in
    // the middle of a step.
    ++disk.lun->props.ullSize;
    machine.Deliver({Sim::Changed(*disk.lun)});
    inside = false;
  });
  onEvent = [&](const Event&) {
    if (!inside) return;
    ++nested;
    // The task's step is still running further up the stack, so the update succeeds without doing
    // anything, and Wait, which could never finish here, answers OperationPending.
    EXPECT_EQ(UpdateTaskProgress(handle, &task), RC::Success);
    EXPECT_EQ(Wait(handle, &task), RC::OperationPending);
  };
  EXPECT_EQ(Outcome(task), RC::Success);
  // The callback captures locals of this test and must not outlive them.
  onEvent = nullptr;
  // Without a nested call the checks inside the callback would never have run, and the test would
  // prove nothing.
  EXPECT_GT(nested, 0);
  EXPECT_EQ(std::pair(machine.Calls(kCreateVolume), machine.Calls(kFormat)), std::pair(1UL, 1UL));
  ExpectFormatted(&disk);
}

}  // namespace
}  // namespace Talvek::Testing
