// Start and end, the export frame, result codes, polling and the settings.
#include "tests/support/host.h"

namespace Talvek::Testing {
namespace {

using testing::ElementsAre;
using testing::IsEmpty;

// A host with one array whose RAID 5 LUN is presented to it and carries an NTFS volume. The
// library is not started here: each test calls Start() itself, so that it can set faults, drop
// interfaces or add drives first.
class Management : public HostTest {
 protected:
  // The order of these members matters: each initialiser uses the ones above it, and members are
  // initialised in the order of their declaration.
  Sim::Array& array = machine.AddArray();
  Sim::Drives drives = machine.AddDrives(array, 3);
  Sim::Lun& lun = machine.AddLun(array, VDS_LT_RAID5, 100 * Sim::kGiB, drives);
  Sim::Volume& volume = machine.AddVolume(machine.Present(lun), VDS_FST_NTFS, L"Data");
  // Kept by the fixture so that pointers from c_str(), such as the one put in params.hostName,
  // stay valid for the whole test.
  const std::basic_string<WChar> text = HostText(L"New");
};

// The refused calls come before Start(), which shows that a bad Init does not use up the one
// handle.
TEST_F(Management, InitChecksItsParametersAndServesOneHandle) {
  InitParameters shortOne;
  shortOne.size = 1031;
  InitParameters newer;
  newer.version = 2;
  EXPECT_EQ(Init(shortOne, &handle), RC::InvalidParameter);
  EXPECT_EQ(Init(newer, &handle), RC::InvalidParameter);
  EXPECT_EQ(Init(params, nullptr), RC::InvalidParameter);
  EXPECT_EQ(SetDebugLogger(nullptr), RC::InvalidParameter);

  Start();
  EXPECT_EQ(machine.host.iscsiLibrarySearch, LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Starts out non-null, so that the check for null below proves that the refused Init wrote to
  // it.
  void* second = &second;
  EXPECT_EQ(Init(params, &second), RC::OperationDenied);
  EXPECT_EQ(second, nullptr);
  EXPECT_EQ(Refresh(handle), RC::Success);
}

TEST_F(Management, AFailedInitSaysWhyAndLeavesNothing) {
  // Each row names the call that fails, the result of Init and the line logged. Every row fails
  // with the same HRESULT, 0x80010108, so it is the step that failed, not the code, that makes one
  // of them NotSupported.
  const std::tuple<const char*, RC, const wchar_t*> cases[] = {
      {"IVdsServiceLoader::LoadService", RC::ServiceUnavailable,
       L"!VDSLib: Failed to load VDS Service, hr=0x80010108\n"},
      {"IUnknown::QueryInterface", RC::NotSupported,
       L"!VDSLib: Not VDS 1.1, QueryInterface to get IVdsServiceHba failed"},
      {"IVdsService::WaitForServiceReady", RC::ServiceUnavailable, L"!VDSLib: Failed waiting for VDS Service"},
      {"IVdsService::Advise", RC::ServiceUnavailable,
       L"!VDSLib: Failed to register for notifications from VDS Service"},
  };
  params.hostName = text.c_str();
  for (const auto& [call, rc, line] : cases) {
    // Limited to the service object, so that the same call on another object still answers.
    machine.Fail(call, RPC_E_DISCONNECTED, {.node = &machine.service});
    EXPECT_EQ(Init(params, &handle), rc) << call;
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(Logged(line), 1) << call;
    EXPECT_EQ(machine.Leaks(), "");
    // Without this the fault of an earlier step would stay, and the next row would never reach its
    // own.
    machine.StopFailing();
  }
}

TEST_F(Management, ALoggerThatThrowsStopsNothing) {
  DebugLogger logger = [](const WChar*) { throw std::runtime_error("logger"); };
  SetDebugLogger(&logger);
  machine.Fail("IVdsService::Unadvise");
  machine.Fail("IVdsSubSystem::QueryControllers");
  Start();
  // Ended inside the test, while the local logger still exists. The exchange clears the fixture's
  // handle before Deinit runs, so that nothing uses the ended one afterwards.
  EXPECT_EQ(Deinit(std::exchange(handle, nullptr), {}), RC::Success);
}

// Results are compared by number, not by name, so a renumbered RC fails here too.
TEST_F(Management, FailuresOfVdsBecomeResultCodes) {
  const std::pair<std::uint32_t, unsigned> cases[] = {
      {0x80042400, 4},  {0x80040154, 4},  {0x80004002, 5},  {0x80070057, 5},  {0x8004240A, 5},  {0x80042415, 5},
      {0x80042431, 5},  {0x80042409, 7},  {0x80042463, 7},  {0x80042419, 8},  {0x80042453, 9},  {0x80042712, 9},
      {0x8007000E, 10}, {0x80042405, 12}, {0x8004240B, 12}, {0x8004242B, 13}, {0x8004245F, 14}, {0x80042461, 14},
      {0x80042701, 16}, {0x80010105, 19}, {0x80010108, 19}, {0x800706BA, 19}, {0x800706BE, 19}, {0x8004241F, 19},
      {0x8004240F, 20}, {0x8000ABCD, 2}};
  Start();
  for (const auto& [hr, rc] : cases) {
    // The fault lasts for one call, so each row meets its own code and leaves nothing for the
    // next.
    machine.Fail("IVdsHwProvider::Refresh", static_cast<HRESULT>(hr), {.times = 1});
    EXPECT_EQ(static_cast<unsigned>(QuickCheck(handle)), rc) << std::hex << hr;
  }
  // One line for the whole table: the last code is the only unknown one, and the known ones must
  // not be logged as unexpected.
  EXPECT_EQ(Logged(L"Unexpected"), 1);
  EXPECT_EQ(Logged(L"!Talvek: Unexpected VDS result code 0x8000abcd encountered.\n"), 1);
}

TEST_F(Management, BadInputChangesNothing) {
  Start();
  // The first 16 bytes are the LUN's real id, so only the length of 17 can be the reason for a
  // refusal.
  std::uint8_t bytes[17] = {};
  std::memcpy(bytes, &lun.id, 16);
  const ByteBundle tooLong{17, bytes};
  const ByteBundle hollow{16, nullptr};
  const Id unknown(GUID{1, 2, 3, {}});
  // The volume's parent, not the volume: SetVirtualDiskOSLabel accepts a volume's id, and this id
  // has to be wrong for every call below.
  const Id wrongKind(*volume.parent);
  WChar name[kTextCapacity];
  Task* task = nullptr;
  std::uint64_t size = 0;
  for (const ByteBundle* id :
       std::initializer_list<const ByteBundle*>{nullptr, &tooLong, &hollow, unknown, wrongKind}) {
    // A braced list is evaluated from left to right and in full before the loop's body runs, so
    // all ten calls are made for each of the five ids. In GetMaxVirtalDiskSize the array is valid
    // and the bad id stands as its only drive.
    for (const RC rc : {SetArrayName(handle, id, text.c_str()), SetVirtualDiskName(handle, id, text.c_str()),
                        SetVirtualDiskOSLabel(handle, id, text.c_str()), SetHotspare(handle, id, true),
                        SetVirtualDiskBlinking(handle, id, true), GetPhysicalDiskName(handle, id, name),
                        ReenumerateArray(handle, id), ConfigureVirtualDisk(handle, id, &task),
                        GetMaxVirtalDiskSize(handle, Id(array), RAIDType::Simple, &id, 1, size),
                        CreateVirtualDisk(handle, nullptr, id, RAIDType::Simple, nullptr, 0, 1, nullptr, &task)}) {
      EXPECT_EQ(rc, RC::InvalidParameter);
    }
  }
  EXPECT_EQ(SetArrayName(nullptr, nullptr, nullptr), RC::InvalidHandle);
  EXPECT_EQ(SetArrayName(handle, Id(array), nullptr), RC::InvalidParameter);
  EXPECT_THAT(machine.Journal(), IsEmpty());
}

TEST_F(Management, ANullHandleComesBeforeEveryOtherArgument) {
  // Nothing may read these.
  auto* const task = reinterpret_cast<Task*>(16);
  // The address 16 passes a check for null, yet Windows maps nothing there, so a read through it
  // crashes the test.
  auto* const record = reinterpret_cast<VirtualDisk*>(16);
  auto* const config = reinterpret_cast<Configuration*>(16);
  const auto* const id = reinterpret_cast<const ByteBundle*>(16);
  const auto* const drives = reinterpret_cast<const ByteBundle* const*>(16);
  const auto* const name = reinterpret_cast<const WChar*>(16);
  VirtualDisk* made = nullptr;
  Configuration* taken = nullptr;
  Task* started = nullptr;
  WChar found[kTextCapacity];
  // Stays false, so PollingThread can return only because of the null handle; otherwise it would
  // loop without end.
  volatile bool stop = false;
  std::uint64_t size = 0;
  for (const RC rc : {UpdateTaskProgress(nullptr, task),
                      Wait(nullptr, task),
                      WaitOnCreate(nullptr, task, &made),
                      ReleaseTask(nullptr, task),
                      ReleaseVirtualDisk(nullptr, record),
                      ReleaseConfig(nullptr, config),
                      Deinit(nullptr, {}),
                      GetConfig(nullptr, &taken),
                      GetPhysicalDiskName(nullptr, id, found),
                      RegisterForEvents(nullptr, nullptr),
                      UnregisterForEvents(nullptr, nullptr),
                      PollingThread(nullptr, stop, 0),
                      Refresh(nullptr),
                      Reenumerate(nullptr),
                      ReenumerateArray(nullptr, id),
                      QuickCheck(nullptr),
                      SetArrayName(nullptr, id, name),
                      SetVirtualDiskName(nullptr, id, name),
                      SetVirtualDiskOSLabel(nullptr, id, name),
                      SetHotspare(nullptr, id, true),
                      SetVirtualDiskBlinking(nullptr, id, true),
                      GetMaxVirtalDiskSize(nullptr, id, RAIDType::RAID5, drives, 2, size),
                      CreateVirtualDisk(nullptr, nullptr, id, RAIDType::RAID5, drives, 2, 1, name, &started),
                      ConfigureVirtualDisk(nullptr, id, &started)}) {
    EXPECT_EQ(rc, RC::InvalidHandle);
  }
}

TEST_F(Management, APollFindsWhatVdsDidNotAnnounceAndReenumeratesOnceAMinute) {
  Start();
  machine.CountCalls();
  // Added without a notice, so only the poll can find it.
  const Sim::Drive& drive = machine.AddDrive(array);
  EXPECT_EQ(PollOnce(handle), RC::Success);
  EXPECT_THAT(TakeEvents(), ElementsAre(Seen(EventType::PhysicalDiskArrived, drive.id)));
  // The poll has already re-enumerated. At 59 seconds the request succeeds without reaching VDS,
  // and the count stays 1; at 60 it goes through.
  machine.Advance(59);
  EXPECT_EQ(Reenumerate(handle), RC::Success);
  EXPECT_EQ(machine.Calls("IVdsService::Reenumerate"), 1U);
  machine.Advance(1);
  EXPECT_EQ(Reenumerate(handle), RC::Success);
  EXPECT_EQ(machine.Calls("IVdsService::Reenumerate"), 2U);
  EXPECT_EQ(ReenumerateArray(handle, Id(array)), RC::Success);
  // One from the poll, one from the request at 60 seconds, and one from ReenumerateArray, which
  // does not wait for the minute to pass.
  EXPECT_EQ(machine.Calls("IVdsSubSystem::Reenumerate"), 3U);
}

TEST_F(Management, ThePollingLoopKeepsItsIntervalUntilItIsStopped) {
  Start();
  machine.CountCalls();
  volatile bool stop = false;
  machine.After(12.5, [&] { stop = true; });
  const std::int64_t start = machine.Now();
  EXPECT_EQ(PollingThread(handle, stop, 5), RC::Success);
  // With an interval of 5 the polls fall at 5 and 10. The stop at 12.5 is noticed at 13, not at
  // the poll due at 15.
  EXPECT_EQ(machine.Calls("IVdsService::Refresh"), 2U);
  EXPECT_EQ(machine.Now() - start, 13);
}

TEST_F(Management, APollInsideAnotherIsSkipped) {
  Start();
  machine.AddDrive(array);
  // The unannounced drive makes the outer poll raise an event, and its handler polls again from
  // within. The inner call must return Success without polling; the log line proves that the
  // handler ran.
  onEvent = [&](const Event&) { EXPECT_EQ(PollOnce(handle), RC::Success); };
  PollOnce(handle);
  EXPECT_THAT(Log(), testing::Contains(L"Skipping polling due to a critical time in virtual disk creation"));
}

TEST_F(Management, HotSpareRefusalsCountOnlyIfTheyMatter) {
  Sim::Drive& spare = machine.AddDrive(array);
  spare.props.ulFlags = VDS_DRF_HOTSPARE_STANDBY;
  Start();
  machine.Fail("IVdsDrive::SetFlags", VDS_E_OPERATION_DENIED);
  machine.Fail("IVdsDrive::ClearFlags", VDS_E_OPERATION_DENIED);
  // The drive is a spare already, and the next one is none: asking for the state that a drive has
  // succeeds although VDS refuses. Only the third request, a real change, reports the refusal.
  EXPECT_EQ(SetHotspare(handle, Id(spare), true), RC::Success);
  EXPECT_EQ(SetHotspare(handle, Id(*drives[0]), false), RC::Success);
  EXPECT_EQ(SetHotspare(handle, Id(spare), false), RC::OperationDenied);
  EXPECT_EQ(Logged(L"!VDSLib: Failed to remove hot spare for " + IdText(spare.id) + L", hr=0x8004240a\n"), 1);
}

TEST_F(Management, DrivesBlinkForALunThatCannotAndNeverOnlySomeOfThem) {
  lun.Drop(IID_IVdsMaintenance);
  const auto blinking = [&] { return std::ranges::count_if(drives, &Sim::Drive::blinking); };
  Start();
  EXPECT_EQ(SetVirtualDiskBlinking(handle, Id(lun), true), RC::Success);
  EXPECT_EQ(blinking(), 3);
  // Switched off first, so that the count of 0 at the end speaks for the failed attempt alone.
  EXPECT_EQ(SetVirtualDiskBlinking(handle, Id(lun), false), RC::Success);
  // The second of three drives refuses, so a drive already blinking by then has to be stopped
  // again.
  machine.Fail("IVdsMaintenance::StartMaintenance", E_FAIL, {.node = drives[1]});
  EXPECT_EQ(SetVirtualDiskBlinking(handle, Id(lun), true), RC::NotSupported);
  EXPECT_EQ(blinking(), 0);
}

TEST_F(Management, LabelsGoByLunOrVolumeAndNamesNeedTheirInterface) {
  array.Drop(IID_IVdsLunNaming);
  Start();
  machine.Hold();
  EXPECT_EQ(SetVirtualDiskOSLabel(handle, Id(lun), text.c_str()), RC::Success);
  EXPECT_EQ(volume.label, L"New");
  // The temporary text lives until the end of the full expression, so its pointer is valid
  // throughout the call.
  EXPECT_EQ(SetVirtualDiskOSLabel(handle, Id(volume), HostText(L"Data").c_str()), RC::Success);
  EXPECT_EQ(volume.label, L"Data");
  // The LUN and the text are the ones accepted for the label above, so the refusal comes from the
  // interface that the array lacks.
  EXPECT_EQ(SetVirtualDiskName(handle, Id(lun), text.c_str()), RC::NotSupported);
}

}  // namespace
}  // namespace Talvek::Testing
