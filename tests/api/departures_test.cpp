// A virtual disk that leaves is told, whatever paired its LUN with its disk and however the library learns of it.
#include "tests/support/host.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;
using testing::Contains;

// What alone tells the library which disk shows the LUN.
enum class PairedBy { LunsWord, DisksWord, Identification };
// What leaves, and how the library learns of it.
enum class Leaves { LunTold, ArrayTold, DiskTold, LunFoundGone, ArrayFoundGone, DiskFoundGone };

class Departure : public HostTest, public testing::WithParamInterface<std::tuple<PairedBy, Leaves>> {};

TEST_P(Departure, IsToldAsTheVirtualDisksDeparture) {
  const auto [pairedBy, leaves] = GetParam();
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  Sim::Lun& lun = AddPresentedLun(array);
  Sim::Disk& disk = *lun.disk;
  if (pairedBy != PairedBy::LunsWord) lun.Drop(IID_IVdsDisk);
  if (pairedBy != PairedBy::DisksWord) disk.Drop(IID_IVdsLun);
  if (pairedBy != PairedBy::Identification) disk.identity.identifiers.clear();
  Start();
  ASSERT_EQ(TakeSnapshot()->providers[0].arrays[0].virtualDiskCount, 1U);
  TakeEvents();

  Sim::Node* leaving = &disk;
  if (leaves == Leaves::LunTold || leaves == Leaves::LunFoundGone) leaving = &lun;
  if (leaves == Leaves::ArrayTold || leaves == Leaves::ArrayFoundGone) leaving = &array;
  machine.Remove(*leaving);
  if (leaves <= Leaves::DiskTold) {
    machine.Deliver({Sim::Departed(*leaving)});
  } else {
    ASSERT_EQ(Refresh(handle), RC::Success);
  }
  EXPECT_THAT(TakeEvents(), Contains(Seen{EventType::VirtualDiskDeparted, lun.id}));
}

// Only the disk's IVdsLun pairs them, and no unique identifier would. When the library finds the LUN gone, the disk
// already offers no IVdsLun: that comes with the departure, and does not unpair them before it is told.
using DepartureOfAPairingByTheDisk = HostTest;

TEST_F(DepartureOfAPairingByTheDisk, IsToldWhenTheDiskHasLostItsWordFirst) {
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  Sim::Lun& lun = machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, machine.AddDrives(array, 1));
  lun.identity.identifiers.clear();
  Sim::Disk& disk = machine.Present(lun);
  lun.Drop(IID_IVdsDisk);
  Start();
  ASSERT_EQ(TakeSnapshot()->providers[0].arrays[0].virtualDiskCount, 1U);
  TakeEvents();

  machine.Remove(lun);
  machine.Deliver({Sim::Changed(disk)});
  ASSERT_EQ(Refresh(handle), RC::Success);
  EXPECT_THAT(TakeEvents(), Contains(Seen{EventType::VirtualDiskDeparted, lun.id}));
}

// Only identification pairs them. In one batch the LUN departs and its disk reports another identifier under the same
// inquiry data: the virtual disk is told departed once, with the pairing as it stood, and nothing of it after that.
using DepartureWithAChangedDisk = HostTest;

TEST_F(DepartureWithAChangedDisk, IsToldOnceAsItStood) {
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  Sim::Lun& lun = AddPresentedLun(array);
  Sim::Disk& disk = *lun.disk;
  lun.Drop(IID_IVdsDisk);
  disk.Drop(IID_IVdsLun);
  Start();
  ASSERT_EQ(TakeSnapshot()->providers[0].arrays[0].virtualDiskCount, 1U);
  TakeEvents();

  ASSERT_FALSE(disk.identity.identifiers.empty());
  disk.identity.identifiers[0].bytes.back() ^= 0x5A;
  machine.Remove(lun);
  machine.Deliver({Sim::Departed(lun), Sim::Changed(disk)});
  const std::vector<Seen> told = TakeEvents();
  EXPECT_EQ(std::ranges::count(told, Seen{EventType::VirtualDiskDeparted, lun.id}), 1);
  EXPECT_THAT(told, testing::Not(Contains(Seen{EventType::VirtualDiskModified, lun.id})));
}

std::string CaseName(const testing::TestParamInfo<std::tuple<PairedBy, Leaves>>& info) {
  constexpr const char* kPairings[] = {"LunsWord", "DisksWord", "Identification"};
  constexpr const char* kLeaving[] = {"LunTold",      "ArrayTold",      "DiskTold",
                                      "LunFoundGone", "ArrayFoundGone", "DiskFoundGone"};
  return std::string(kPairings[static_cast<int>(std::get<0>(info.param))]) +
         kLeaving[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(
    , Departure,
    testing::Combine(testing::Values(PairedBy::LunsWord, PairedBy::DisksWord, PairedBy::Identification),
                     testing::Values(Leaves::LunTold, Leaves::ArrayTold, Leaves::DiskTold, Leaves::LunFoundGone,
                                     Leaves::ArrayFoundGone, Leaves::DiskFoundGone)),
    CaseName);

}  // namespace
}  // namespace Talvek::Testing
