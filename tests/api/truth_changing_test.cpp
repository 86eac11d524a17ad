// The truth changing on exactly what a decision trusted: a LUN there before the one whose device it names left, which
// only drops and comes back under its own id; an array's list that names fewer LUNs than before while a new one cannot
// be read. Judged by the machine's journal.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};

// A and L, of one array, carry one identity; D is A's device, paired by identification alone. A leaves and D stays.
// L, which was there before A left, then drops out of VDS and comes back under its own id: it is the same LUN, and no
// newer than before. When its own IVdsDisk comes to name D, D may still be A's device: a Configure of L leaves it
// alone.
enum class Bounce { OverTwoNotices, AtTwoRescans };

class ALookalikeBackUnderItsId : public TaskTest, public testing::WithParamInterface<Bounce> {};

TEST_P(ALookalikeBackUnderItsId, DoesNotTakeTheDeviceOfTheLunThatLeft) {
  Sim::Array& array = AddArray();
  Sim::Lun& departed = AddLun(array);
  departed.identity.identifiers = {kEui};
  Sim::Disk& disk = machine.Present(departed);
  departed.Drop(IID_IVdsDisk);
  disk.Drop(IID_IVdsLun);
  Sim::Lun& lun = AddLun(array);
  lun.identity = departed.identity;
  Start();
  machine.Remove(departed);
  Tell({Sim::Departed(departed)});
  machine.Remove(lun);
  if (GetParam() == Bounce::OverTwoNotices) {
    Tell({Sim::Departed(lun)});
    machine.Restore(lun);
    Tell({Sim::Arrived(lun)});
  } else {
    ASSERT_EQ(Refresh(handle), RC::Success);
    machine.Restore(lun);
    ASSERT_EQ(Refresh(handle), RC::Success);
  }
  {
    const auto lock = machine.Lock();
    lun.disk = &disk;
  }
  Tell({Sim::Changed(lun)});
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
}

INSTANTIATE_TEST_SUITE_P(, ALookalikeBackUnderItsId, testing::Values(Bounce::OverTwoNotices, Bounce::AtTwoRescans),
                         [](const testing::TestParamInfo<Bounce>& info) {
                           return info.param == Bounce::OverTwoNotices ? "OverTwoNotices" : "AtTwoRescans";
                         });

// X, a LUN of the array, is deleted, and its departure is never told; Y, a new LUN of that array, is presented as disk
// D, which offers no IVdsLun, and every look-up of Y fails. The array's change notice lists its LUNs: the list names
// fewer than before (no X) and holds one item that cannot be read (Y). That item is not X, which the list no longer
// holds: the tree lacks a LUN, and a local task on D waits for it, as it would without X.
class AShorterList : public TaskTest, public testing::WithParamInterface<bool> {};

TEST_P(AShorterList, StillHoldsADoubtForTheUnreadableItem) {
  const bool withX = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun* x = withX ? &AddLun(array) : nullptr;
  if (x) machine.Present(*x);
  Start();
  Sim::Disk* disk = nullptr;
  Sim::Lun* y = nullptr;
  {
    const auto lock = machine.Lock();
    if (x) machine.Remove(*x);
    y = &AddLun(array);
    y->identity.identifiers.clear();
    disk = &machine.Present(*y);
    disk->Drop(IID_IVdsLun);
  }
  machine.Fail("IUnknown::QueryInterface", E_FAIL, {.node = y});
  Tell({Sim::Changed(array), Sim::Arrived(*disk)});
  ASSERT_TRUE(machine.FaultReached());
  EXPECT_NE(CreateOn(*disk, kAtOnce), RC::Success);
  ExpectUntouched(*disk);
}

INSTANTIATE_TEST_SUITE_P(, AShorterList, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "ADeletedLunUntold" : "NothingElse";
});

}  // namespace
}  // namespace Talvek::Testing
