// Several disks that are paths to one device: a task goes on with its own while others come and go.
#include <climits>

#include "tests/support/host.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};

class Paths : public HostTest {
 protected:
  ~Paths() override {
    if (task) ReleaseTask(handle, task);
  }
  // A LUN that only identification pairs, with its first path.
  void Build() {
    array = &machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
    lun = &machine.AddLun(*array, VDS_LT_RAID5, 100 * kGiB, machine.AddDrives(*array, 4, Sim::kTiB));
    lun->identity.identifiers = {kEui};
    first = &machine.Present(*lun);
    lun->Drop(IID_IVdsDisk);
    first->Drop(IID_IVdsLun);
  }
  Sim::Disk& AddPath() {
    const auto lock = machine.Lock();
    Sim::Disk& path = machine.AddDisk(lun->props.ullSize, lun->identity.bus);
    path.identity = lun->identity;
    path.Drop(IID_IVdsLun);
    return path;
  }
  RC Finish() { return HostTest::Finish(task); }

  Sim::Array* array = nullptr;
  Sim::Lun* lun = nullptr;
  Sim::Disk* first = nullptr;
  Task* task = nullptr;
};

// A path appears, or the other path leaves, while a Configure works on the first: the task ends 0 with its volume
// formatted, though a path in no pack would come first once the task's disk is in a pack.
TEST_F(Paths, APathThatComesOrGoesEndsNoTask) {
  for (const bool arrives : {true, false}) {
    for (const char* step : {"IVdsPack::AddDisk", "IVdsPack::CreateVolume", "IVdsVolumeMF::Format"}) {
      SCOPED_TRACE(std::string(arrives ? "arrives before " : "leaves before ") + step);
      Build();
      Sim::Disk* other = arrives ? nullptr : &AddPath();
      Start();
      bool done = false;
      machine.BeforeCall([&](std::string_view call, const VDS_OBJECT_ID&) {
        if (done || call != step) return;
        done = true;
        const auto lock = machine.Lock();
        if (arrives) {
          other = &AddPath();
          machine.Notify({Sim::Arrived(*other)});
        } else {
          machine.Remove(*other);
          machine.Notify({Sim::Departed(*other)});
        }
      });
      ASSERT_EQ(ConfigureVirtualDisk(handle, Id(*lun), &task), RC::Success);
      Finish();
      machine.BeforeCall(nullptr);
      EXPECT_TRUE(done);
      EXPECT_EQ(task->rc, RC::Success);
      EXPECT_EQ(Logged(L"is no longer the disk of LUN"), 0);
      {
        const auto lock = machine.Lock();
        ASSERT_FALSE(first->extents.empty());
        EXPECT_EQ(first->extents[0].volume->fileSystem, VDS_FST_NTFS);
      }
      ReleaseTask(handle, task);
      task = nullptr;
      Stop();
    }
  }
}

// A disk whose first read of its IVdsLun fails once arrives for a LUN that only that IVdsLun names: a Configure right
// after asks again, and ends 0 on it.
TEST_F(Paths, AConfigureRightAfterAFailedFirstReadTakesTheDisk) {
  array = &machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  lun = &machine.AddLun(*array, VDS_LT_RAID5, 100 * kGiB, machine.AddDrives(*array, 4, Sim::kTiB));
  lun->Drop(IID_IVdsDisk);
  Start();
  {
    const auto lock = machine.Lock();
    first = &machine.Present(*lun);
  }
  machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = lun, .times = 1});
  machine.Deliver({Sim::Arrived(*first)});
  EXPECT_TRUE(machine.FaultReached());
  ASSERT_EQ(ConfigureVirtualDisk(handle, Id(*lun), &task), RC::Success);
  Finish();
  EXPECT_EQ(task->rc, RC::Success);
  const auto lock = machine.Lock();
  ASSERT_FALSE(first->extents.empty());
  EXPECT_EQ(first->extents[0].volume->fileSystem, VDS_FST_NTFS);
}

// A second path whose first read of its IVdsLun fails cannot say whose it is, and is no candidate; the first path stays
// the LUN's. The simulator cannot fail a query for one interface alone: these count the path's queries, from 0.
constexpr int kIVdsLunQueryOnArrival = 2;
constexpr int kIVdsLunQueryAtStart = 3;

class OnePathCannotSay : public Paths {
 protected:
  // The path's first read fails where it asks for its IVdsLun, and so do the `times` - 1 reads after it.
  void FailLunQuery(const Sim::Disk& path, int after, int times = 1) {
    machine.Fail("IUnknown::QueryInterface", E_FAIL, {.node = &path, .times = times, .after = after});
  }
  std::uint32_t VirtualDisks() { return TakeSnapshot()->providers[0].arrays[0].virtualDiskCount; }
};

TEST_F(OnePathCannotSay, AtStartUpHidesNoLun) {
  Build();
  FailLunQuery(AddPath(), kIVdsLunQueryAtStart);
  Start();
  EXPECT_TRUE(machine.FaultReached());
  EXPECT_EQ(VirtualDisks(), 1U);
  EXPECT_EQ(ConfigureVirtualDisk(handle, Id(*lun), &task), RC::Success);
}

TEST_F(OnePathCannotSay, ArrivingHidesNoLun) {
  Build();
  Start();
  ASSERT_EQ(VirtualDisks(), 1U);
  Sim::Disk& other = AddPath();
  FailLunQuery(other, kIVdsLunQueryOnArrival);
  machine.Deliver({Sim::Arrived(other)});
  EXPECT_TRUE(machine.FaultReached());
  EXPECT_EQ(VirtualDisks(), 1U);
}

// It arrives during a Configure on the first, before the step named, and cannot be read once, or from then on.
class ArrivingDuringATask : public OnePathCannotSay,
                            public testing::WithParamInterface<std::tuple<const char*, int>> {};

TEST_P(ArrivingDuringATask, EndsNoTask) {
  const auto [step, times] = GetParam();
  Build();
  Start();
  bool done = false;
  machine.BeforeCall([&, step = step, times = times](std::string_view call, const VDS_OBJECT_ID&) {
    if (done || call != step) return;
    done = true;
    Sim::Disk& other = AddPath();
    FailLunQuery(other, kIVdsLunQueryOnArrival, times);
    const auto lock = machine.Lock();
    machine.Notify({Sim::Arrived(other)});
  });
  ASSERT_EQ(ConfigureVirtualDisk(handle, Id(*lun), &task), RC::Success);
  Finish();
  machine.BeforeCall(nullptr);
  EXPECT_TRUE(done);
  EXPECT_TRUE(machine.FaultReached());
  EXPECT_EQ(Logged(L"is no longer the disk of LUN"), 0);
  if (times == INT_MAX) {
    // The path that never says whose it is may name another LUN: identification cannot be confirmed, and the task
    // ends once it has waited as long as for a host disk, with no step begun after the path came.
    EXPECT_EQ(task->rc, RC::InvalidParameter);
    EXPECT_EQ(Logged(L"could not be confirmed as the disk of LUN"), 1);
    EXPECT_FALSE(std::ranges::any_of(
        machine.Journal(), [](const Sim::JournalEntry& entry) { return entry.call == "IVdsVolumeMF::Format"; }));
    return;
  }
  EXPECT_EQ(task->rc, RC::Success);
  const auto lock = machine.Lock();
  ASSERT_FALSE(first->extents.empty());
  EXPECT_EQ(first->extents[0].volume->fileSystem, VDS_FST_NTFS);
}

INSTANTIATE_TEST_SUITE_P(, ArrivingDuringATask,
                         testing::Combine(testing::Values("IVdsPack::AddDisk", "IVdsPack::CreateVolume"),
                                          testing::Values(1, INT_MAX)));

// Then the LUN, or its array, leaves, told or found gone at a Refresh: the host is told that the virtual disk departed.
class LeavingWhileAPathCannotSay : public OnePathCannotSay,
                                   public testing::WithParamInterface<std::tuple<bool, bool>> {};

TEST_P(LeavingWhileAPathCannotSay, IsTold) {
  const auto [arrayLeaves, told] = GetParam();
  Build();
  Start();
  ASSERT_EQ(VirtualDisks(), 1U);
  Sim::Disk& other = AddPath();
  FailLunQuery(other, kIVdsLunQueryOnArrival);
  machine.Deliver({Sim::Arrived(other)});
  EXPECT_TRUE(machine.FaultReached());
  TakeEvents();
  Sim::Node& leaving = arrayLeaves ? static_cast<Sim::Node&>(*array) : *lun;
  machine.Remove(leaving);
  if (told) {
    machine.Deliver({Sim::Departed(leaving)});
  } else {
    ASSERT_EQ(Refresh(handle), RC::Success);
  }
  EXPECT_THAT(TakeEvents(), testing::Contains(Seen{EventType::VirtualDiskDeparted, lun->id}));
}

INSTANTIATE_TEST_SUITE_P(, LeavingWhileAPathCannotSay, testing::Combine(testing::Bool(), testing::Bool()));

}  // namespace
}  // namespace Talvek::Testing
