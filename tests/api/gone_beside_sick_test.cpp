// A LUN that VDS says is gone, and is, beside a LUN of its array whose properties cannot be read: a creation on a local
// disk that no LUN names goes on at once, as it does beside the gone LUN alone.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

// G, a presented LUN of an accepted Fibre Channel array, offers no IVdsDisk and its identification fails, so that it is
// a doubt for every local disk; its device offers no IVdsLun. Then G is deleted and no departure is told. X, another
// LUN of that array, is ordinary, but in the row "BesideASickLun" its properties cannot be read any longer. E, a local
// disk on a bus that rules no array out, offers no identification and is named by nothing.
struct Beside {
  const char* name;
  bool sick;  // X's properties cannot be read
};

class AGoneLun : public TaskTest, public testing::WithParamInterface<Beside> {};

TEST_P(AGoneLun, KeepsNoLocalCreationWaiting) {
  Sim::Array& array = AddArray();
  Sim::Lun& gone = AddLun(array);
  gone.Drop(IID_IVdsDisk);
  machine.Present(gone).Drop(IID_IVdsLun);
  Sim::Lun& other = machine.AddLun(array, VDS_LT_RAID5, 100 * Sim::kGiB, drives);
  machine.Present(other);
  Sim::Disk& local = machine.AddDisk(100 * Sim::kGiB, VDSBusTypeiScsi);
  local.Drop(IID_IVdsLun);
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &gone});
  Start();
  ASSERT_TRUE(ShownAsLocal(local));
  machine.StopFailing();
  machine.Remove(gone);
  if (GetParam().sick) machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = &other});
  EXPECT_EQ(CreateOn(local, kAtOnce), RC::Success) << "a LUN that has left, beside a sick one, held a local creation";
  EXPECT_TRUE(Formatted(local));
}

INSTANTIATE_TEST_SUITE_P(, AGoneLun, testing::Values(Beside{"Alone", false}, Beside{"BesideASickLun", true}),
                         [](const testing::TestParamInfo<Beside>& info) { return std::string(info.param.name); });

// L, a presented LUN whose array gives no IVdsDisk, reaches this host over two paths that offer no IVdsLun, so that
// identification decides. One path is taken away and no departure is told. A Configure of L goes on over the other.
TEST_F(TaskTest, APathGoneUnheardKeepsNoConfigureWaiting) {
  Sim::Lun& lun = AddLun(AddArray());
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& path = machine.Present(lun);
  path.Drop(IID_IVdsLun);
  Sim::Disk& lost = machine.AddDisk(lun);
  lost.Drop(IID_IVdsLun);
  Start();
  machine.Remove(lost);
  EXPECT_EQ(Configure(lun, kAtOnce), RC::Success) << "a path that has left held the Configure of its LUN";
}

}  // namespace
}  // namespace Talvek::Testing
