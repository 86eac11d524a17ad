// What the library keeps of a disk that was a LUN's device while it ran: it stays off Local Disks after the LUN or its
// array has left, also when the disk leaves and comes back under its id, until it shows another device.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

using testing::Contains;
using testing::Not;

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};

// How the disk leaves and comes back under its id.
enum class Return { ByNotice, ByRescan };

class AKeptDisk : public TaskTest, public testing::WithParamInterface<Return> {
 protected:
  // An array that gives no unique identifier: only VDS's word ties the disk to the LUN. The array leaves, the disk
  // stays, and is kept off Local Disks.
  Sim::Disk& DiskLeftByItsArray() {
    Sim::Array& array = AddArray();
    Sim::Lun& lun = AddLun(array);
    lun.identity.identifiers.clear();
    Sim::Disk& disk = machine.Present(lun);
    disk.identity = lun.identity;
    Start();
    machine.Remove(array);
    Tell({Sim::Departed(array)});
    EXPECT_FALSE(ShownAsLocal(disk));
    return disk;
  }
  void DropAndReturn(Sim::Disk& disk) {
    machine.Remove(disk);
    Catch(Sim::Departed(disk));
    machine.Restore(disk);
    Catch(Sim::Arrived(disk));
  }
  void Catch(const VDS_NOTIFICATION& notice) {
    if (GetParam() == Return::ByNotice) return Tell({notice});
    EXPECT_EQ(Refresh(handle), RC::Success);
  }
};

// The disk leaves and comes back: it is still the LUN's device.
TEST_P(AKeptDisk, StaysOffLocalDisksWhenItComesBack) {
  Sim::Disk& disk = DiskLeftByItsArray();
  DropAndReturn(disk);
  TakeEvents();
  EXPECT_FALSE(ShownAsLocal(disk));
  EXPECT_THAT(TakeEvents(), Not(Contains(Seen{EventType::ArrayArrived, disk.id})));
  EXPECT_EQ(CreateOn(disk), RC::InvalidParameter);
  ExpectUntouched(disk);
}

// The same disk, come back as another device: what was kept of it was of the one before.
TEST_P(AKeptDisk, IsForgottenWhenItComesBackAsAnotherDevice) {
  Sim::Disk& disk = DiskLeftByItsArray();
  {
    const auto lock = machine.Lock();
    disk.lun = nullptr;
    disk.identity.product = "Other Disk";
    disk.identity.serial = "OTHER1";
    disk.identity.bus = VDSBusTypeSata;
    disk.Drop(IID_IVdsLun);
  }
  DropAndReturn(disk);
  EXPECT_TRUE(ShownAsLocal(disk));
  EXPECT_EQ(CreateOn(disk, kAtOnce), RC::Success);
  EXPECT_TRUE(Formatted(disk));
}

INSTANTIATE_TEST_SUITE_P(, AKeptDisk, testing::Values(Return::ByNotice, Return::ByRescan),
                         [](const auto& info) { return info.param == Return::ByNotice ? "ByNotice" : "ByRescan"; });

// A disk that shows a LUN's device only after that LUN has left, by its unique identifier or by its vendor, product
// and serial number, is that LUN's device all the same.
class ADepartedLunsDevice : public TaskTest, public testing::WithParamInterface<bool> {};

TEST_P(ADepartedLunsDevice, IsNoLocalDisk) {
  const bool byIdentifier = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.identity.identifiers = byIdentifier ? std::vector{kEui} : std::vector<Sim::Identity::Identifier>{};
  Sim::Disk& disk = machine.AddDisk(100 * Sim::kGiB, VDSBusTypeSas);
  disk.Drop(IID_IVdsLun);
  Start();
  ASSERT_TRUE(ShownAsLocal(disk));
  machine.Remove(lun);
  Tell({Sim::Departed(lun)});
  {
    const auto lock = machine.Lock();
    disk.identity = lun.identity;
    disk.lun = &lun;
  }
  Tell({Sim::Changed(disk)});
  TakeEvents();
  EXPECT_FALSE(ShownAsLocal(disk));
  EXPECT_EQ(CreateOn(disk), RC::InvalidParameter);
  ExpectUntouched(disk);
}

INSTANTIATE_TEST_SUITE_P(, ADepartedLunsDevice, testing::Bool(),
                         [](const auto& info) { return info.param ? "ByIdentifier" : "ByInquiry"; });

}  // namespace
}  // namespace Talvek::Testing
