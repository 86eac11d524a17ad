// The truth changing on exactly what a decision trusted: an array's list that names fewer LUNs than before while a new
// one cannot be read. Judged by the machine's journal.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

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
