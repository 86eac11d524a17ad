// A task changes its own disk and no other, whatever the array and VDS say. Judged by the machine's journal.
#include "tests/support/host.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;
using testing::IsEmpty;

constexpr char kFormatCall[] = "IVdsVolumeMF::Format";

// Some arrays give every LUN the same inquiry data, with one serial number or none, and no unique identifier.
enum class Serial { Blank, Shared };
// What a disk of this host holds that looks, by its identification data alone, like the new LUN.
enum class Holds { RawData, Ntfs, Nothing, EmptyPack };
// When the new LUN's own disk reaches this host.
enum class OwnDisk { Soon, Late, Never };
// When the look-alike is there: all along, away for a moment when the task starts, or only once the task waits.
enum class Arrives { Before, AgainLater, Later };

Sim::Identity AllAlike(Serial serial) {
  return {.vendor = "Acme    ",
          .product = "Virtual Disk    ",
          .revision = "1.0 ",
          .serial = serial == Serial::Blank ? "        " : "ACME0001"};
}

class Bystander : public HostTest {
 protected:
  Bystander() { machine.CountCalls(); }
  ~Bystander() override {
    if (task) ReleaseTask(handle, task);
  }

  void AddArray() {
    array = &machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
    drives = machine.AddDrives(*array, 4, Sim::kTiB);
  }

  Sim::Disk& AddBystander(Serial serial, Holds holds) {
    const auto lock = machine.Lock();
    Sim::Disk& disk = machine.AddDisk(200 * kGiB, VDSBusTypeFibre);
    disk.identity = AllAlike(serial);
    disk.identity.bus = VDSBusTypeFibre;
    if (holds == Holds::EmptyPack) machine.Initialize(disk);
    if (holds == Holds::RawData || holds == Holds::Ntfs) {
      Sim::Volume& volume =
          machine.AddVolume(disk, holds == Holds::Ntfs ? VDS_FST_NTFS : VDS_FST_RAW, L"Payroll", 10 * kGiB);
      volume.usedBytes = 7 * kGiB;
    }
    return disk;
  }

  RC Create() {
    const DriveList list(drives);
    return CreateVirtualDisk(handle, nullptr, Id(*array), RAIDType::RAID5, list.bundles.data(), drives.size(),
                             100 * kGiB, nullptr, &task);
  }

  // A second apart, with VDS's notifications delivered in between, until the task ends or the time is up. The result
  // of the last update.
  RC Finish(int seconds = 1000) {
    const RC rc = HostTest::Finish(task, seconds);
    if (seconds == 1000 && rc == RC::Success && task->percent != 100) ADD_FAILURE() << "the task does not end";
    return rc;
  }

  // Once a step has unmasked it, VDS names the disk for the LUN, and the disk the LUN.
  Sim::Lun& LetVdsPair(Sim::Disk& disk) {
    while (machine.All<Sim::Lun>().empty()) Finish(1);
    const auto lock = machine.Lock();
    Sim::Lun& lun = *machine.All<Sim::Lun>().back();
    lun.disk = &disk;
    disk.lun = &lun;
    return lun;
  }

  void Tell(Sim::Node& node, bool arrived) {
    machine.Notify({arrived ? Sim::Arrived(node) : Sim::Departed(node)});
    machine.Settle();
  }

  // Nothing that changes storage has named the disk or its volumes, and they are as they were.
  void ExpectUntouched(const Sim::Disk& disk, Holds holds) {
    const auto lock = machine.Lock();
    std::vector<GUID> ids{disk.id};
    for (const Sim::DiskExtent& extent : disk.extents) ids.push_back(extent.volume->id);
    for (const Sim::JournalEntry& entry : machine.Journal()) {
      EXPECT_EQ(std::ranges::count(ids, entry.node), 0) << entry.call << " changed the bystander";
    }
    EXPECT_EQ(disk.pack == nullptr, holds == Holds::Nothing);
    ASSERT_EQ(disk.extents.size(), holds == Holds::RawData || holds == Holds::Ntfs ? 1U : 0U);
    for (const Sim::DiskExtent& extent : disk.extents) {
      EXPECT_EQ(extent.volume->fileSystem, holds == Holds::Ntfs ? VDS_FST_NTFS : VDS_FST_RAW);
      EXPECT_EQ(extent.volume->label, L"Payroll");
      EXPECT_EQ(extent.volume->usedBytes, 7 * kGiB);
    }
  }

  void ExpectFormattedAsItsOwn(const Sim::Lun& lun) {
    const auto lock = machine.Lock();
    ASSERT_NE(lun.disk, nullptr);
    ASSERT_EQ(lun.disk->extents.size(), 1U);
    const Sim::Volume& volume = *lun.disk->extents[0].volume;
    EXPECT_EQ(volume.fileSystem, VDS_FST_NTFS);
    EXPECT_EQ(volume.label, L"QJVirtualDisk");
  }

  Sim::Array* array = nullptr;
  Sim::Drives drives;
  Task* task = nullptr;
};

struct Road {
  Serial serial;
  Holds holds;
  OwnDisk own;
  Arrives arrives;
};

class EveryRoad : public Bystander, public testing::WithParamInterface<Road> {};

TEST_P(EveryRoad, LeadsToTheLunsOwnDiskOrToNone) {
  const Road& road = GetParam();
  AddArray();
  Sim::Disk* bystander = road.arrives == Arrives::Later ? nullptr : &AddBystander(road.serial, road.holds);
  machine.policy.lunIdentity = AllAlike(road.serial);
  if (road.own == OwnDisk::Late) machine.policy.diskDelay = 200;
  machine.policy.disksShowUp = road.own != OwnDisk::Never;
  Start();
  if (road.arrives == Arrives::AgainLater) {
    machine.Remove(*bystander);
    Tell(*bystander, false);
  }

  ASSERT_EQ(Create(), RC::Success);
  Finish(20);
  if (road.arrives == Arrives::AgainLater) machine.Restore(*bystander);
  if (road.arrives == Arrives::Later) bystander = &AddBystander(road.serial, road.holds);
  if (road.arrives != Arrives::Before) Tell(*bystander, true);
  EXPECT_EQ(Finish(), RC::Success);
  const Sim::Lun& lun = *machine.All<Sim::Lun>().back();
  if (road.own == OwnDisk::Never) {
    EXPECT_EQ(task->rc, RC::DiskNotFound);
    EXPECT_EQ(machine.Calls(kFormatCall), 0U);
  } else {
    EXPECT_EQ(task->rc, RC::Success);
    ExpectFormattedAsItsOwn(lun);
  }
  ExpectUntouched(*bystander, road.holds);
}

std::vector<Road> AllRoads() {
  std::vector<Road> roads;
  for (const Serial serial : {Serial::Blank, Serial::Shared}) {
    for (const Holds holds : {Holds::RawData, Holds::Ntfs, Holds::Nothing, Holds::EmptyPack}) {
      for (const OwnDisk own : {OwnDisk::Soon, OwnDisk::Late, OwnDisk::Never}) {
        for (const Arrives arrives : {Arrives::Before, Arrives::AgainLater, Arrives::Later})
          roads.push_back({serial, holds, own, arrives});
      }
    }
  }
  return roads;
}

std::string RoadName(const testing::TestParamInfo<Road>& info) {
  constexpr const char* kSerials[] = {"BlankSerial", "SharedSerial"};
  constexpr const char* kHolds[] = {"RawData", "Ntfs", "Nothing", "EmptyPack"};
  constexpr const char* kOwn[] = {"OwnDiskSoon", "OwnDiskLate", "OwnDiskNever"};
  constexpr const char* kArrives[] = {"", "BackLater", "ComesLater"};
  const Road& road = info.param;
  return std::string(kSerials[static_cast<int>(road.serial)]) + kHolds[static_cast<int>(road.holds)] +
         kArrives[static_cast<int>(road.arrives)] + kOwn[static_cast<int>(road.own)];
}

INSTANTIATE_TEST_SUITE_P(, EveryRoad, testing::ValuesIn(AllRoads()), RoadName);

// Even when VDS itself names a disk that was here before the LUN, nothing changes it while the task lives.
TEST_F(Bystander, NothingTakesADiskThatWasHereBeforeItsLun) {
  AddArray();
  Sim::Disk& bystander = AddBystander(Serial::Shared, Holds::RawData);
  machine.policy.disksShowUp = false;
  Start();
  ASSERT_EQ(Create(), RC::Success);
  Sim::Lun& lun = LetVdsPair(bystander);
  machine.Notify({Sim::Changed(lun), Sim::Changed(bystander)});
  machine.Settle();

  // While the task lives, neither a configuration nor a label takes the disk either.
  Task* configuring = nullptr;
  EXPECT_EQ(ConfigureVirtualDisk(handle, Id(lun), &configuring), RC::InvalidParameter);
  EXPECT_EQ(configuring, nullptr);
  const std::basic_string<WChar> label = HostText(L"Other");
  EXPECT_EQ(SetVirtualDiskOSLabel(handle, Id(lun), label.c_str()), RC::InvalidParameter);
  EXPECT_EQ(TakeSnapshot()->providers[0].arrays[0].virtualDiskCount, 0U);

  EXPECT_EQ(Finish(), RC::Success);
  EXPECT_EQ(task->rc, RC::DiskNotFound);
  EXPECT_GT(Logged(L": it was on this host before the LUN"), 0);
  ExpectUntouched(bystander, Holds::RawData);

  // The guard ends with the task: from then on the LUN is shown with the disk that VDS names.
  EXPECT_EQ(TakeSnapshot()->providers[0].arrays[0].virtualDiskCount, 1U);
}

// Another host creates a LUN on the array and presents it here too. Its disk arrives while the tree does not know
// that LUN yet, and looks like the task's.
TEST_F(Bystander, ATaskTakesNoDiskOfALunThatTheTreeDoesNotKnow) {
  AddArray();
  machine.policy.lunIdentity = AllAlike(Serial::Shared);
  machine.policy.lunIdentity->identifiers = {{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4}}};
  machine.policy.disksShowUp = false;
  Start();
  ASSERT_EQ(Create(), RC::Success);
  Finish(20);
  Sim::Disk* other = nullptr;
  {
    const auto lock = machine.Lock();
    other = &machine.AddDisk(machine.AddLun(*array, VDS_LT_RAID5, 50 * kGiB, drives));
  }
  Tell(*other, true);
  EXPECT_EQ(Finish(), RC::Success);
  EXPECT_EQ(task->rc, RC::DiskNotFound);
  ExpectUntouched(*other, Holds::Nothing);
}

// A disk has no volume only if it shows none: one whose extents cannot be read gets no second volume.
TEST_F(Bystander, NoVolumeGoesOnADiskWhoseExtentsCannotBeRead) {
  Sim::Disk& disk = machine.AddDisk();
  machine.Initialize(disk);
  Start();
  machine.Fail("IVdsDisk::QueryExtents");
  ASSERT_EQ(CreateVirtualDisk(handle, nullptr, Id(disk), RAIDType::Simple, nullptr, 0, 0, nullptr, &task), RC::Success);
  machine.StopFailing();
  EXPECT_EQ(Finish(), RC::Success);
  EXPECT_EQ(task->rc, RC::OperationDenied);
  EXPECT_EQ(machine.Calls("IVdsPack::CreateVolume"), 0U);
  EXPECT_GT(Logged(L"its extents cannot be read"), 0);
}

// A LUN that has no disk here shows no other disk's volume, and a call on it changes none: the look-alike names no
// device, or only by a serial number that other LUNs may have, in the tree or not.
TEST_F(Bystander, ALunWithoutADiskHereBorrowsNone) {
  std::vector<std::pair<const Sim::Lun*, const Sim::Disk*>> pairs;
  for (const auto& [serial, luns] :
       {std::pair(Serial::Blank, 1), std::pair(Serial::Shared, 1), std::pair(Serial::Shared, 2)}) {
    AddArray();
    const Sim::Disk& bystander = AddBystander(serial, Holds::RawData);
    machine.policy.lunIdentity = AllAlike(serial);
    pairs.emplace_back(&machine.AddLun(*array, VDS_LT_RAID5, 100 * kGiB, drives), &bystander);
    if (luns == 2) machine.AddLun(*array, VDS_LT_RAID5, 100 * kGiB, drives);
  }
  Start();

  const Snapshot config = TakeSnapshot();
  int arrays = 0;
  for (const Provider& provider : std::span(config->providers, config->providerCount)) {
    for (const Array& each : std::span(provider.arrays, provider.arrayCount)) {
      if (!machine.Find<Sim::Array>(GuidOf(each.id))) continue;  // a local disk
      ++arrays;
      EXPECT_EQ(each.virtualDiskCount, 0U);
    }
  }
  EXPECT_EQ(arrays, 3);
  const std::basic_string<WChar> label = HostText(L"Other");
  for (const auto& [lun, bystander] : pairs) {
    EXPECT_EQ(SetVirtualDiskOSLabel(handle, Id(*lun), label.c_str()), RC::InvalidParameter);
    EXPECT_EQ(ConfigureVirtualDisk(handle, Id(*lun), &task), RC::InvalidParameter);
    ExpectUntouched(*bystander, Holds::RawData);
  }
}

}  // namespace
}  // namespace Talvek::Testing
