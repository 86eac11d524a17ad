// A creation on an array whose LUNs offer no IVdsDisk. The new LUN's disk says whose it is (its IVdsLun names the LUN),
// or, where it offers no IVdsLun either, identification alone pairs them. Either way the task ends as soon as the disk
// is here: whether VDS tells the LUN's arrival or only the task takes the LUN in, and beside a LUN of another maker
// whose identification keeps failing.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

enum class Known { ByTheDisksWord, ByIdentification };
enum class Arrival { Told, TakenInByTheTaskAlone };
enum class Beside { Nothing, ASickLunOfAnotherMaker };

class ANewLunWithoutIVdsDisk : public TaskTest, public testing::WithParamInterface<std::tuple<Known, Arrival, Beside>> {
 protected:
  ~ANewLunWithoutIVdsDisk() override { machine.BeforeCall(nullptr); }

  // A presented LUN of another array, whose LUNs show another vendor and product. Its own IVdsDisk names its own disk,
  // and its identification cannot be read.
  void AddSickLunOfAnotherMaker() {
    Sim::Lun& sick = machine.AddLun(machine.AddArray(VDS_HWT_FIBRE_CHANNEL), VDS_LT_SIMPLE, 10 * Sim::kGiB, {});
    sick.identity.vendor = "Other";
    sick.identity.product = "Volume";
    machine.Present(sick);
    machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &sick});
  }

  // As TaskTest::CreateOn, updated for a few seconds; where the arrival is not told, VDS's notices of LUN arrivals are
  // dropped and the others delivered.
  RC CreateOn(const Sim::Array& array, Arrival arrival) {
    if (arrival == Arrival::Told) return TaskTest::CreateOn(array, kAtOnce);
    machine.Hold();
    const DriveList list(drives);
    const RC started = CreateVirtualDisk(handle, nullptr, Id(array), RAIDType::RAID5, list.bundles.data(),
                                         drives.size(), 10 * Sim::kGiB, nullptr, &tasks.emplace_back());
    Task* const task = tasks.back();
    for (int second = 0; started == RC::Success && second < kAtOnce && task->percent != 100; ++second) {
      UpdateTaskProgress(handle, task);
      DeliverAllButLunArrivals();
      machine.Advance(1);
      DeliverAllButLunArrivals();
    }
    machine.Resume();
    if (started != RC::Success) return started;
    return task->percent == 100 ? task->rc : RC::TaskRunning;
  }

  void DeliverAllButLunArrivals() {
    for (Sim::Batch& batch : machine.TakeHeld()) {
      std::erase_if(batch, [](const VDS_NOTIFICATION& notice) {
        return notice.objectType == VDS_NTT_LUN && notice.Lun.ulEvent == VDS_NF_LUN_ARRIVE;
      });
      if (!batch.empty()) machine.Deliver(batch);
    }
  }
};

TEST_P(ANewLunWithoutIVdsDisk, EndsAsSoonAsItsDiskIsHere) {
  const auto [known, arrival, beside] = GetParam();
  Sim::Array& array = AddArray();
  array.Drop(IID_IVdsDisk);
  if (beside == Beside::ASickLunOfAnotherMaker) AddSickLunOfAnotherMaker();
  // The new disks offer no IVdsLun from the first call that the library makes on them.
  if (known == Known::ByIdentification) {
    machine.BeforeCall([&](std::string_view, const VDS_OBJECT_ID&) {
      const auto lock = machine.Lock();
      for (Sim::Lun* lun : array.luns)
        if (lun->disk && !lun->disk->Lacks(IID_IVdsLun)) lun->disk->Drop(IID_IVdsLun);
    });
  }
  Start();

  EXPECT_EQ(CreateOn(array, arrival), RC::Success);
  ASSERT_EQ(array.luns.size(), 1U);
  const Sim::Disk* disk = array.luns[0]->disk;
  ASSERT_NE(disk, nullptr);
  EXPECT_TRUE(Formatted(*disk));
  if (beside != Beside::Nothing) {
    EXPECT_TRUE(machine.FaultReached());
  }
}

std::string RowName(const testing::TestParamInfo<std::tuple<Known, Arrival, Beside>>& info) {
  constexpr const char* kKnown[] = {"ByTheDisksWord", "ByIdentification"};
  constexpr const char* kArrival[] = {"Told", "TakenInByTheTaskAlone"};
  constexpr const char* kBeside[] = {"", "_BesideASickLunOfAnotherMaker"};
  const auto [known, arrival, beside] = info.param;
  return std::string(kKnown[static_cast<int>(known)]) + "_" + kArrival[static_cast<int>(arrival)] +
         kBeside[static_cast<int>(beside)];
}

INSTANTIATE_TEST_SUITE_P(, ANewLunWithoutIVdsDisk,
                         testing::Combine(testing::Values(Known::ByTheDisksWord, Known::ByIdentification),
                                          testing::Values(Arrival::Told, Arrival::TakenInByTheTaskAlone),
                                          testing::Values(Beside::Nothing, Beside::ASickLunOfAnotherMaker)),
                         RowName);

}  // namespace
}  // namespace Talvek::Testing
