// A LUN's word said again of a disk that has shown another device, and a found RAW volume formatted where it lies.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;

const Sim::Identity::Identifier kFirst{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};
const Sim::Identity::Identifier kSecond{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {8, 7, 6, 5, 4, 3, 2, 1}};

// Only a LUN that the tree pairs with a disk of this host is shown.
bool Shown(const Configuration& config, const Sim::Lun& lun) {
  for (const Provider& provider : std::span(config.providers, config.providerCount)) {
    for (const Array& array : std::span(provider.arrays, provider.arrayCount)) {
      for (const VirtualDisk& each : std::span(array.virtualDisks, array.virtualDiskCount))
        if (GuidOf(each.id) == lun.id) return true;
    }
  }
  return false;
}

// ---- The disk of a LUN's word, after it has shown another device

// L's own IVdsDisk names D, which offers no IVdsLun. How D's identification changes, told as a change of D:
// - L carries no unique identifier; D's EUI-64 changes: VDS says D for L again, and nothing that L says contradicts it.
// - L carries EUI-64 a; D shows b (no pairing then), then a again, L's device once more.
// Each time VDS is asked again, L's IVdsDisk still names D: L is shown with D, and a Configure formats D.
enum class Shows { AnotherIdentifier, ItsLunsDeviceAgain };

class SaidAgain : public TaskTest, public testing::WithParamInterface<Shows> {};

TEST_P(SaidAgain, PairsTheDiskAgain) {
  Sim::Lun& lun = AddLun(AddArray());
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  if (GetParam() == Shows::AnotherIdentifier) {
    lun.identity.identifiers.clear();
    disk.identity.identifiers = {kFirst};
  } else {
    lun.identity.identifiers = {kFirst};
    disk.identity.identifiers = {kFirst};
  }
  Start();
  ASSERT_TRUE(Shown(*TakeSnapshot(), lun));
  TakeEvents();
  const auto show = [&](const Sim::Identity::Identifier& identifier) {
    {
      const auto lock = machine.Lock();
      disk.identity.identifiers = {identifier};
    }
    Tell({Sim::Changed(disk)});
  };
  show(kSecond);
  if (GetParam() == Shows::ItsLunsDeviceAgain) {
    ASSERT_FALSE(Shown(*TakeSnapshot(), lun));
    TakeEvents();
    show(kFirst);
    EXPECT_THAT(TakeEvents(), testing::Contains(Seen{EventType::VirtualDiskArrived, lun.id}))
        << "the LUN's disk back is not told";
  } else {
    EXPECT_THAT(TakeEvents(), testing::Not(testing::Contains(Seen{EventType::VirtualDiskDeparted, lun.id})))
        << "a LUN that VDS still pairs with its disk is told departed";
  }
  EXPECT_TRUE(Shown(*TakeSnapshot(), lun)) << "VDS's word said again pairs nothing";
  EXPECT_EQ(Configure(lun, kAtOnce), RC::Success);
  EXPECT_TRUE(Formatted(disk));
}

INSTANTIATE_TEST_SUITE_P(, SaidAgain, testing::Values(Shows::AnotherIdentifier, Shows::ItsLunsDeviceAgain),
                         [](const testing::TestParamInfo<Shows>& info) {
                           return info.param == Shows::AnotherIdentifier ? "AnotherIdentifier" : "ItsLunsDeviceAgain";
                         });

// ---- A found RAW volume whose extents cannot be read just after it is mounted

// V, a RAW volume found on the disk of LUN L (a Configure of L) or on a SATA disk (a Configure of V by its id). Each
// mount of V is followed by one read of its extents that fails. Until then every read answers: the task ends within
// the bound of its wait, one way or the other, and is not kept waiting by an answer that the next update forgets.
enum class Found { OnALunsDisk, OnALocalDisk };

class AFoundVolume : public TaskTest, public testing::WithParamInterface<Found> {};

TEST_P(AFoundVolume, EndsWithinTheBoundOfItsWait) {
  Sim::Lun* lun = GetParam() == Found::OnALunsDisk ? &AddLun(AddArray()) : nullptr;
  Sim::Disk& disk = lun ? machine.Present(*lun) : machine.AddDisk();
  Sim::Volume& volume = machine.AddVolume(disk, VDS_FST_RAW, L"", 10 * kGiB);
  Start();
  machine.BeforeCall([&](std::string_view call, const VDS_OBJECT_ID&) {
    if (call == "IVdsVolumeMF::Mount") machine.Fail("IVdsVolumePlex::QueryExtents", E_FAIL, {.times = 1});
  });
  const RC rc = Follow(ConfigureVirtualDisk(handle, lun ? Id(*lun) : Id(volume), &tasks.emplace_back()), kBound + 60);
  machine.BeforeCall(nullptr);
  EXPECT_NE(rc, RC::TaskRunning) << "the task is still waiting after the bound of its wait";
}

INSTANTIATE_TEST_SUITE_P(, AFoundVolume, testing::Values(Found::OnALunsDisk, Found::OnALocalDisk),
                         [](const testing::TestParamInfo<Found>& info) {
                           return info.param == Found::OnALunsDisk ? "OnALunsDisk" : "OnALocalDisk";
                         });

}  // namespace
}  // namespace Talvek::Testing
