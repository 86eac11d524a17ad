// Where a local task may still prepare a LUN's device: what a rule-out trusts without reading it anew, and what is
// kept of a disk that leaves and comes back.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

// ---- A doubt ruled out by what the library has not read anew

// M, a LUN of an accepted Fibre Channel array, offers no IVdsDisk and its identification keeps failing. D, M's device,
// offers no IVdsLun and sits on the array's bus: nothing names D, so it is listed, and M is a doubt that holds a local
// task on D. At the start M's unmasking list names another host, and M has no disk here. Then M reaches this host, and
// D arrives, told by VDS, through what the library has not read anew: the array stops masking, untold; a port that the
// host gained since the last rescan; the initiator's new name. Or M's list names this host's port in a spelling that
// the library cannot compare. The local task must wait for M.
enum class Reach { ArrayStopsMasking, ThroughANewPort, ThroughARenamedInitiator, ByColonedPort };

class ADoubtThatReachesThisHost : public TaskTest, public testing::WithParamInterface<Reach> {};

TEST_P(ADoubtThatReachesThisHost, HoldsALocalTaskOnItsDevice) {
  const Reach reach = GetParam();
  Sim::Array& array = AddArray(
      &machine.AddHwProvider(reach == Reach::ThroughARenamedInitiator ? VDS_HWT_ISCSI : VDS_HWT_FIBRE_CHANNEL));
  Sim::Lun& lun = AddLun(array);
  lun.Drop(IID_IVdsDisk);
  lun.mask = L"1111111111111111";
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  Start();
  Sim::Disk* disk = nullptr;
  {
    const auto lock = machine.Lock();
    switch (reach) {
      case Reach::ArrayStopsMasking: array.props.ulFlags &= ~VDS_SF_LUN_MASKING_CAPABLE; break;
      case Reach::ThroughANewPort: lun.mask = machine.AddHbaPort().PortName(); break;
      case Reach::ThroughARenamedInitiator: {
        machine.service.initiatorName = L"iqn.2001-04.example.acme:renamed";
        lun.mask = machine.service.initiatorName;
        Sim::Target& target = machine.AddTarget(array);
        machine.Associate(lun, target);
        machine.LogIn(target);
        break;
      }
      case Reach::ByColonedPort: {
        std::wstring name = machine.service.ports.front()->PortName();
        for (std::size_t at = name.size() - 2; at > 0; at -= 2) name.insert(at, L":");
        lun.mask = name;
        break;
      }
    }
    disk = &machine.AddDisk(lun);
    disk->Drop(IID_IVdsLun);
  }
  Tell({Sim::Arrived(*disk)});
  ASSERT_TRUE(ShownAsLocal(*disk));
  EXPECT_EQ(CreateOn(*disk, kAtOnce), RC::TaskRunning);
  EXPECT_FALSE(Formatted(*disk)) << "a local task prepared the device of a LUN that reaches this host";
  ExpectUntouched(*disk);
}

std::string ReachName(const testing::TestParamInfo<Reach>& info) {
  constexpr const char* kNames[] = {"ArrayStopsMasking", "ThroughANewPort", "ThroughARenamedInitiator",
                                    "ByColonedPort"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, ADoubtThatReachesThisHost,
                         testing::Values(Reach::ArrayStopsMasking, Reach::ThroughANewPort,
                                         Reach::ThroughARenamedInitiator, Reach::ByColonedPort),
                         ReachName);

// ---- What is kept of a disk that leaves and comes back

// L's array gives no unique identifier and no serial number: only VDS's word ties D to L, by D's own IVdsLun or by L's
// IVdsDisk alone. L's array leaves, and D leaves and comes back under its id, before or after the array, showing just
// what it showed: it is still L's device.
enum class Tie { DisksWord, LunsWordAlone };
enum class Order { ArrayFirst, DiskFirst };

class AKeptDiskWithoutSerial : public TaskTest, public testing::WithParamInterface<std::tuple<Tie, Order>> {};

TEST_P(AKeptDiskWithoutSerial, StaysOffLocalDisksWhenItComesBack) {
  const auto [tie, order] = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.identity.identifiers.clear();
  lun.identity.serial.reset();
  Sim::Disk& disk = machine.Present(lun);
  disk.identity = lun.identity;
  if (tie == Tie::LunsWordAlone) disk.Drop(IID_IVdsLun);
  Start();
  ASSERT_FALSE(ShownAsLocal(disk));
  if (order == Order::ArrayFirst) {
    machine.Remove(array);
    Tell({Sim::Departed(array)});
    ASSERT_FALSE(ShownAsLocal(disk));
    machine.Remove(disk);
    Tell({Sim::Departed(disk)});
  } else {
    machine.Remove(disk);
    Tell({Sim::Departed(disk)});
    machine.Remove(array);
    Tell({Sim::Departed(array)});
  }
  machine.Restore(disk);
  Tell({Sim::Arrived(disk)});
  EXPECT_FALSE(ShownAsLocal(disk)) << "the device of a LUN that VDS named while the library ran is listed as local";
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}

std::string KeptName(const testing::TestParamInfo<std::tuple<Tie, Order>>& info) {
  const auto [tie, order] = info.param;
  return std::string(tie == Tie::DisksWord ? "DisksWord" : "LunsWordAlone") +
         (order == Order::ArrayFirst ? "_ArrayFirst" : "_DiskFirst");
}

INSTANTIATE_TEST_SUITE_P(, AKeptDiskWithoutSerial,
                         testing::Combine(testing::Values(Tie::DisksWord, Tie::LunsWordAlone),
                                          testing::Values(Order::ArrayFirst, Order::DiskFirst)),
                         KeptName);

// ---- A local volume named by its id

// M, a presented LUN of an accepted Fibre Channel array, offers no IVdsDisk and its identification keeps failing. D,
// M's device, offers no IVdsLun and holds a RAW volume: nothing names D, so D and its volume are listed, and M is a
// doubt. A task on the volume formats it only once M has answered.
class ALocalVolume : public TaskTest {};

TEST_F(ALocalVolume, OnADoubtsDeviceWaitsForTheDoubt) {
  Sim::Lun& lun = AddLun(AddArray());
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  Sim::Volume& volume = machine.AddVolume(disk, VDS_FST_RAW);
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  Start();
  ASSERT_TRUE(ShownAsLocal(disk));
  const RC rc = Follow(ConfigureVirtualDisk(handle, Id(volume), &tasks.emplace_back()), kAtOnce);
  EXPECT_NE(rc, RC::Success);
  EXPECT_FALSE(Formatted(disk)) << "a task formatted a volume on the device of a LUN that has not answered";
}

}  // namespace
}  // namespace Talvek::Testing
