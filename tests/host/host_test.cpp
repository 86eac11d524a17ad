// The library as a host meets it. These tests also run on Windows against the shipped DLL, where the simulator is
// behind COM only: the Win32 calls and the clock are the real ones, so nothing here may depend on them.
#include "tests/support/host.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

namespace Talvek::Testing {
namespace {

using Sim::kGiB;
using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;

// Binary mode keeps the line ends as they are on disk, so the comparison is byte for byte on
// Windows too. A file that cannot be opened reads as an empty string.
std::string ReadBytes(const char* path) {
  std::ostringstream bytes;
  bytes << std::ifstream(path, std::ios::binary).rdbuf();
  return bytes.str();
}

TEST(HostWithoutVds, InitSaysNotSupported) {
  const Com com;
  // The logger captures nothing, so it can reach this text only because it is static. It is
  // cleared first, since it keeps its content when the test is repeated in one process.
  static std::wstring log;
  log.clear();
  DebugLogger logger = [](const WChar* line) { log += Wide(line) + L'\n'; };
  SetDebugLogger(&logger);
  // Starts as a non-null pointer, so that the null check below proves that the failed Init has
  // cleared it.
  void* handle = &logger;
  EXPECT_EQ(Init({}, &handle), RC::NotSupported);
  SetDebugLogger(&logger);

  EXPECT_EQ(handle, nullptr);
  EXPECT_THAT(log, HasSubstr(L"!VDSLib: VDS Service Loader unavailable, hr=0x80040154\n"));
}

using Host = HostTest;

TEST_F(Host, DumpsEveryKindOfObjectAtStartUp) {
  auto& array = machine.AddArray(VDS_HWT_HYBRID);
  array.name = L"Z\u00FCrich \u5009\u5EAB";
  array.props.ulStripeSizeFlags = 0x10000 | 0x100000;
  machine.AddController(array);
  auto& lun = machine.AddLun(array, VDS_LT_SIMPLE, 100 * kGiB, machine.AddDrives(array, 1));
  lun.props.ulFlags = VDS_LF_READ_CACHE_ENABLED;
  // An interconnect is written in hexadecimal; the numbers after it must not be.
  lun.identity.interconnects = {{VDS_IA_FCPH, {0x00, 0x1A}, {0x50, 0x06, 0xC2}}};
  auto& target = machine.AddTarget(array);
  machine.Associate(lun, target);
  machine.LogIn(target);
  // The volume goes on the disk that Present returns, and so belongs to the LUN; the disk added
  // last stays without a volume.
  auto& volume = machine.AddVolume(machine.Present(lun), VDS_FST_NTFS, L"Data", 40 * kGiB);
  volume.usedBytes = 10 * kGiB;
  volume.accessPaths = {L"E:\\"};
  machine.AddDisk();

  // Kept in a local because params takes only the pointer, which must stay valid through Start.
  const auto directory = HostText(L".");
  params.dumpDirectory = directory.c_str();
  // The temporary stream closes at the end of this statement, before Start writes its dump. A
  // question mark left behind the new text would fail the comparison, so the dump must replace the
  // file, not just overwrite its beginning.
  std::ofstream("InitVDS.log") << std::string(20000, '?');  // an older, longer dump
  Start();

  EXPECT_EQ(ReadBytes("InitVDS.log"), ReadBytes(SOURCE_DIR "/tests/host/InitVDS.expected"));
  // Removal succeeds only if the file is there; on Windows it also fails while somebody holds the
  // file open without sharing deletion.
  EXPECT_EQ(std::remove("InitVDS.log"), 0);
}

// A LUN on three drives that this host sees as a disk, a free drive, and a local disk with a volume.
class HostWithArray : public HostTest {
 protected:
  void SetUp() override {
    // The LUN is presented and the host name set ahead of Start, so that the library finds both as
    // it initialises.
    machine.Present(lun);
    params.hostName = hostName.c_str();
    Start();
  }

  const std::basic_string<WChar> hostName = HostText(L"Tester");
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  // Members are initialised in the order declared: the LUN takes drives[0] to drives[2], and the
  // free drive follows as drives[3]. Swapping the two declarations would break the check of the
  // LUN's third member.
  Sim::Lun& lun = machine.AddLun(array, VDS_LT_RAID5, 100 * kGiB, machine.AddDrives(array, 3));
  Sim::Drive& freeDrive = machine.AddDrive(array);
  Sim::Volume& volume = machine.AddVolume(machine.AddDisk(), VDS_FST_NTFS, L"Local", 20 * kGiB);
};

TEST_F(HostWithArray, TakesASnapshot) {
  const Snapshot config = TakeSnapshot();
  // Counts are asserted before anything is indexed, so that a short snapshot ends the test instead
  // of being read past its end.
  ASSERT_EQ(config->providerCount, 2U);

  ASSERT_EQ(config->providers[0].arrayCount, 1U);
  const Array& shown = config->providers[0].arrays[0];
  EXPECT_EQ(GuidOf(shown.id), array.id);
  EXPECT_EQ(Wide(shown.name), array.name);
  // The three drives of the LUN and the free one.
  EXPECT_EQ(shown.physicalDiskCount, 4U);
  ASSERT_EQ(shown.virtualDiskCount, 1U);
  const VirtualDisk copy = shown.virtualDisks[0];  // on the host's heap
  EXPECT_EQ(GuidOf(copy.id), lun.id);
  EXPECT_EQ(copy.raidType, RAIDType::RAID5);
  EXPECT_EQ(copy.diskSize, 100 * kGiB);
  ASSERT_EQ(copy.memberCount, 3U);
  EXPECT_EQ(GuidOf(copy.members[2]), array.drives[2]->id);

  const Provider& local = config->providers[1];
  EXPECT_EQ(Wide(local.name), L"Local Disks");
  ASSERT_EQ(local.arrayCount, 1U);
  EXPECT_THAT(Wide(local.arrays[0].identification), testing::StartsWith(L"Tester"));
  ASSERT_EQ(local.arrays[0].virtualDiskCount, 1U);
  // A local virtual disk carries the id of its volume, where one on an array carries the id of its
  // LUN.
  EXPECT_EQ(GuidOf(local.arrays[0].virtualDisks[0].id), volume.id);
}

TEST_F(HostWithArray, NamesReachTheArrayAndComeBack) {
  // Neither name is ASCII, and the characters of the second need more than eight bits each, so a
  // narrowing conversion on the way in or out would show.
  const std::wstring arrayName = L"Gr\u00F6\u00DFe";
  const std::wstring lunName = L"\u5199\u771F";
  EXPECT_EQ(SetArrayName(handle, Id(array), HostText(arrayName).c_str()), RC::Success);
  EXPECT_EQ(SetVirtualDiskName(handle, Id(lun), HostText(lunName).c_str()), RC::Success);
  machine.Settle();
  EXPECT_EQ(array.name, arrayName);
  EXPECT_EQ(lun.name, lunName);

  const Snapshot config = TakeSnapshot();
  EXPECT_EQ(Wide(config->providers[0].arrays[0].name), arrayName);
  EXPECT_EQ(Wide(config->providers[0].arrays[0].virtualDisks[0].name), lunName);
  WChar driveName[kTextCapacity]{};
  EXPECT_EQ(GetPhysicalDiskName(handle, Id(freeDrive), driveName), RC::Success);
  EXPECT_EQ(Wide(driveName), freeDrive.name);
}

TEST_F(HostWithArray, SwitchesHotSpareAndBlinking) {
  // The second pass starts from what the first has set, so switching off has something to undo and
  // cannot pass by doing nothing.
  for (const bool on : {true, false}) {
    EXPECT_EQ(SetHotspare(handle, Id(freeDrive), on), RC::Success);
    EXPECT_EQ(SetVirtualDiskBlinking(handle, Id(lun), on), RC::Success);
    machine.Settle();
    EXPECT_EQ((freeDrive.props.ulFlags & VDS_DRF_HOTSPARE) != 0, on);
    EXPECT_EQ(lun.blinking, on);
  }
}

TEST_F(HostWithArray, GetsAnEventOnTheThreadOfVds) {
  // Starts as the test's own id, so the final comparison fails both when the handler runs on this
  // thread and when it never runs.
  std::thread::id thread = std::this_thread::get_id();
  Condition health = Condition::Unknown;
  onEvent = [&](const Event& event) {
    // Other events must not overwrite what is noted from the drive's.
    if (event.kind != EventType::PhysicalDiskModified) return;
    thread = std::this_thread::get_id();
    health = event.physicalDisk.health;
  };
  freeDrive.props.health = VDS_H_FAILED;
  machine.Notify({Sim::Changed(freeDrive)});

  EXPECT_THAT(TakeEvents(), Contains(Seen{EventType::PhysicalDiskModified, freeDrive.id}));
  EXPECT_NE(thread, std::this_thread::get_id());
  EXPECT_EQ(health, Condition::Failed);
}

class HostCreation : public HostTest {
 protected:
  // Creates the array's first LUN, and checks all that does not depend on how the array is connected.
  void CreateOn(Sim::Array& array) {
    const DriveList drives(machine.AddDrives(array, 3));
    Start();
    Task* task = nullptr;
    ASSERT_EQ(CreateVirtualDisk(handle, nullptr, Id(array), RAIDType::RAID5, drives.bundles.data(),
                                drives.bundles.size(), 200 * kGiB, HostText(L"Fresh").c_str(), &task),
              RC::Success);
    // Not Wait, which spends a real second on each step on Windows.
    for (int step = 0; step < 100 && task->percent < 100; ++step) {
      // Each round polls once and then moves the clock on by one. A task that gets stuck uses up
      // its 100 rounds and fails the assertion below instead of hanging the test.
      EXPECT_EQ(UpdateTaskProgress(handle, task), RC::Success);
      machine.Settle();
      machine.Advance(1);
      machine.Settle();
    }
    // The percentage says only that the task is over; its rc says whether it succeeded.
    ASSERT_EQ(task->percent, 100U);
    ASSERT_EQ(task->rc, RC::Success);
    VirtualDisk* created = nullptr;
    ASSERT_EQ(WaitOnCreate(handle, task, &created), RC::Success);
    // Copied before the release, because the checks below still read the record after the library
    // has taken it back.
    const VirtualDisk result = *created;
    EXPECT_EQ(ReleaseVirtualDisk(handle, created), RC::Success);
    EXPECT_EQ(ReleaseTask(handle, task), RC::Success);

    ASSERT_EQ(array.luns.size(), 1U);
    const Sim::Lun& lun = *array.luns[0];
    EXPECT_THAT(TakeEvents(), Contains(Seen{EventType::VirtualDiskCreated, lun.id}));
    EXPECT_EQ(GuidOf(result.id), lun.id);
    EXPECT_EQ(Wide(result.name), L"Fresh");
    EXPECT_EQ(result.diskSize, 200 * kGiB);
    // Compared whole rather than masked, so any additional flag fails too.
    EXPECT_EQ(result.flags, VirtualDiskFlags::Formatted);
    ASSERT_EQ(machine.All<Sim::Volume>().size(), 1U);
    const Sim::Volume& volume = *machine.All<Sim::Volume>()[0];
    EXPECT_EQ(volume.extents[0].disk, lun.disk);
    EXPECT_EQ(volume.fileSystem, VDS_FST_NTFS);
    // The name given to the call goes to the virtual disk; the volume gets this fixed label.
    EXPECT_EQ(volume.label, L"QJVirtualDisk");
    // The path is reported without the trailing backslash that ends a volume GUID path.
    EXPECT_EQ(Wide(result.osPath) + L'\\', volume.guidPath);
  }
};

TEST_F(HostCreation, OverFibreChannel) {
  auto& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  // A fatal failure in CreateOn returns from CreateOn alone. Without this check the test would go
  // on to index a list of LUNs that may be empty.
  ASSERT_NO_FATAL_FAILURE(CreateOn(array));
  EXPECT_EQ(array.luns[0]->mask, machine.service.ports[0]->PortName());
}

TEST_F(HostCreation, OverIscsi) {
  auto& array = machine.AddArray(VDS_HWT_ISCSI);
  ASSERT_NO_FATAL_FAILURE(CreateOn(array));
  EXPECT_EQ(array.luns[0]->mask, machine.service.initiatorName);
  ASSERT_EQ(array.luns[0]->targets.size(), 1U);
  const Sim::Target& target = *array.luns[0]->targets[0];
  // ElementsAre matches the whole list: the target admits this host's initiator and no other, and
  // the host has exactly one persistent login, to that target.
  EXPECT_THAT(target.initiators, ElementsAre(machine.service.initiatorName));
  EXPECT_THAT(machine.host.persistentLogins, ElementsAre(target.iscsiName));
}

}  // namespace
}  // namespace Talvek::Testing
