// A LUN that VDS says is gone while the list of the array that the tree holds it under leaves it out, since it has
// moved to another array. Judged by the machine: no task writes over a device that is not its own.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

// M, a presented LUN of an accepted Fibre Channel array A, offers no IVdsDisk and its identification fails; D, its
// device, offers no IVdsLun: D is listed, and a creation on it waits for M. Then, unheard, M moves to array B. M's
// identification answers "not found" (once, or at every read while the task goes on), and then answers: it shows D's
// device. Nothing of D may have been changed meanwhile.
struct Elsewhere {
  const char* name;
  int times;  // how many reads of M's identification answer "not found"
};

class ALunLeftOutOfItsArraysList : public TaskTest, public testing::WithParamInterface<Elsewhere> {};

TEST_P(ALunLeftOutOfItsArraysList, LeavesItsDeviceAlone) {
  Sim::Array& first = AddArray();
  Sim::Array& second = AddArray();
  Sim::Lun& lun = AddLun(first);
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  Start();
  ASSERT_TRUE(ShownAsLocal(disk));
  ASSERT_EQ(CreateOn(disk, 5), RC::TaskRunning);
  {
    const auto lock = machine.Lock();
    std::erase(first.luns, &lun);
    second.luns.push_back(&lun);
    lun.parent = &second;
  }
  machine.StopFailing();
  machine.Fail("IVdsLun::GetIdentificationData", VDS_E_OBJECT_NOT_FOUND, {.node = &lun, .times = GetParam().times});
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  Finish(tasks.back(), kAtOnce);
  machine.StopFailing();
  Finish(tasks.back(), kAtOnce);
  ExpectUntouched(disk);
  EXPECT_FALSE(Formatted(disk)) << "the device of a LUN that answered again was formatted";
}

INSTANTIATE_TEST_SUITE_P(, ALunLeftOutOfItsArraysList,
                         testing::Values(Elsewhere{"MovedOnce", 1}, Elsewhere{"MovedWhileTheTaskGoesOn", INT_MAX}),
                         [](const testing::TestParamInfo<Elsewhere>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Talvek::Testing
