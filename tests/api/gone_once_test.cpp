// A LUN that VDS says once is gone, and that then answers: it is a doubt while any array's list names it, also when it
// has moved to another array than the one that the tree holds it under. Judged by the machine: no task writes over a
// device that is not its own.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

// ---- A LUN said to be gone that answers again

// M, a presented LUN of an accepted Fibre Channel array, offers no IVdsDisk and its identification fails; D, its
// device, offers no IVdsLun: D is listed, and a creation on it waits for M. Then M's identification answers "not
// found" (once, or at every read while the task goes on), with no departure of M, and then answers: it shows D's
// device. Meanwhile, unheard, M may move to array B. Nothing of D may have been changed meanwhile.
struct Gone {
  const char* name;
  bool offline;  // D is offline: bringing it online is the first change
  int times;     // how many reads of M's identification answer "not found"
  bool moved = false;
};

class ALunSaidGone : public TaskTest, public testing::WithParamInterface<Gone> {};

TEST_P(ALunSaidGone, ThenAnsweringLeavesItsDeviceAlone) {
  Sim::Array& first = AddArray();
  Sim::Array& second = AddArray();
  Sim::Lun& lun = AddLun(first);
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  if (GetParam().offline) {
    const auto lock = machine.Lock();
    disk.props.status = VDS_DS_OFFLINE;
  }
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  Start();
  ASSERT_TRUE(ShownAsLocal(disk));
  ASSERT_EQ(CreateOn(disk, 5), RC::TaskRunning);
  if (GetParam().moved) {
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

INSTANTIATE_TEST_SUITE_P(, ALunSaidGone,
                         testing::Values(Gone{"OnceOnAnOfflineDisk", true, 1},
                                         Gone{"WhileTheTaskGoesOn", false, INT_MAX}, Gone{"MovedOnce", false, 1, true},
                                         Gone{"MovedWhileTheTaskGoesOn", false, INT_MAX, true}),
                         [](const testing::TestParamInfo<Gone>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace Talvek::Testing
