// A rule that keeps a disk off Local Disks, or lets a local task change it, trusts what it has read; here the truth
// changes on exactly that, and the read that would tell it fails or says less.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {9, 8, 7, 6, 5, 4, 3, 2}};

// ---- What is kept of a disk, read back with less than it said

// L's array gives an EUI-64 and no serial number; D shows L's device, and VDS names them for each other. L's array
// leaves, D stays and is kept off Local Disks. D then shows the same vendor and product without its unique identifier
// (a page that names no device), either staying in the tree or after it drops and comes back under its id. Such a
// record names no device: it must not count as another device, and D is still L's.
enum class Where { StaysInTree, ComesBack };

class AKeptDiskThatSaysLess : public TaskTest, public testing::WithParamInterface<Where> {};

TEST_P(AKeptDiskThatSaysLess, StaysOffLocalDisks) {
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.identity.identifiers = {kEui};
  lun.identity.serial.reset();
  Sim::Disk& disk = machine.Present(lun);
  disk.identity = lun.identity;
  Start();
  ASSERT_FALSE(ShownAsLocal(disk));
  machine.Remove(array);
  Tell({Sim::Departed(array)});
  ASSERT_FALSE(ShownAsLocal(disk));
  {
    const auto lock = machine.Lock();
    disk.identity.identifiers.clear();
  }
  if (GetParam() == Where::ComesBack) {
    machine.Remove(disk);
    Tell({Sim::Departed(disk)});
    machine.Restore(disk);
    Tell({Sim::Arrived(disk)});
  } else {
    EXPECT_EQ(Refresh(handle), RC::Success);
  }
  EXPECT_FALSE(ShownAsLocal(disk)) << "a departed LUN's device is listed as local once it names no device";
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}

INSTANTIATE_TEST_SUITE_P(, AKeptDiskThatSaysLess, testing::Values(Where::StaysInTree, Where::ComesBack),
                         [](const auto& info) { return info.param == Where::ComesBack ? "ComesBack" : "StaysInTree"; });

// ---- A mask read against less than this host's names

// M, a LUN of an accepted Fibre Channel array, offers no IVdsDisk and its identification keeps failing; D, its device,
// offers no IVdsLun and sits on the array's bus, so D is listed and M is a doubt. M's unmasking list names this host by
// its HBA's node name, which is this host's name as much as its port name. M may be presented here, and a local task on
// D must wait for it.
TEST_F(TaskTest, ADoubtUnmaskedToThisHostsNodeHoldsALocalTask) {
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.Drop(IID_IVdsDisk);
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  {
    const auto lock = machine.Lock();
    lun.mask = Sim::Hex(machine.service.ports.front()->props.wwnNode.rguchWwn, Sim::kUpperDigits);
  }
  Start();
  ASSERT_TRUE(ShownAsLocal(disk));
  EXPECT_EQ(CreateOn(disk, kAtOnce), RC::TaskRunning);
  EXPECT_FALSE(Formatted(disk)) << "a local task prepared the device of a LUN unmasked to this host";
  ExpectUntouched(disk);
}

}  // namespace
}  // namespace Talvek::Testing
