// What a guard trusted changes under it: a volume spanned after its disks were asked, a carrier of an identifier that
// leaves after another, a port spelt as a name. Judged by the machine: no task writes over a device that is not its
// own.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

// ---- A volume whose extents change after they were read

// V, a RAW volume on the local disk D, is named by its id. As the task mounts V, after it has read where V lies, V is
// spanned onto E, the device of L: a format now writes over L's device. Where V lies is read again before the format.
TEST_F(TaskTest, AVolumeSpannedAfterItsCheckIsNotFormatted) {
  Sim::Disk& disk = machine.AddDisk(100 * Sim::kGiB, VDSBusTypeSata);
  Sim::Volume& volume = machine.AddVolume(disk, VDS_FST_RAW, L"", 10 * Sim::kGiB);
  Sim::Disk& other = machine.Present(AddLun(AddArray()));
  Start();
  ASSERT_FALSE(ShownAsLocal(other));
  bool spanned = false;
  machine.BeforeCall([&](std::string_view call, const VDS_OBJECT_ID&) {
    if (spanned || call != "IVdsVolumeMF::Mount") return;
    spanned = true;
    machine.Extend(volume, other);
  });
  const RC rc = Follow(ConfigureVirtualDisk(handle, Id(volume), &tasks.emplace_back()), kAtOnce);
  machine.BeforeCall(nullptr);
  ASSERT_TRUE(spanned);
  EXPECT_NE(rc, RC::Success);
  const auto lock = machine.Lock();
  EXPECT_EQ(volume.fileSystem, VDS_FST_RAW) << "a volume was formatted over a LUN's device";
}

// ---- A disk back under its id, when the LUN whose identifier it carries was not the last to leave with it

// L, of an accepted Fibre Channel array, and D, its device, are paired by identification alone (EUI-64 e; no serial
// number). M, a LUN of a SAS array that the host does not manage, carries e too, and has no disk here. D leaves; then
// L's array; then M. D comes back under its id, still L's device: it is no local disk.
TEST_F(TaskTest, ADiskBackAfterItsLunLeftStaysOffLocalDisksWhateverLeftAfter) {
  const Sim::Identity::Identifier eui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};
  params.providerMask = 0x80000000 | (1U << VDS_HWT_FIBRE_CHANNEL);
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.identity.identifiers = {eui};
  lun.identity.serial.reset();
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  Sim::Array& unmanaged = AddArray(&machine.AddHwProvider(VDS_HWT_SAS));
  Sim::Lun& twin = AddLun(unmanaged);
  twin.identity.identifiers = {eui};
  twin.Drop(IID_IVdsDisk);
  Start();
  ASSERT_FALSE(ShownAsLocal(disk));
  machine.Remove(disk);
  Tell({Sim::Departed(disk)});
  machine.Remove(array);
  Tell({Sim::Departed(array)});
  machine.Remove(twin);
  Tell({Sim::Departed(twin)});
  machine.Restore(disk);
  Tell({Sim::Arrived(disk)});
  EXPECT_FALSE(ShownAsLocal(disk)) << "the device of a LUN that left is listed as local";
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}

// ---- A mask entry that names this host's port in another spelling

// M, a LUN of an accepted Fibre Channel array, offers no IVdsDisk and its identification keeps failing; D, its device,
// offers no IVdsLun. M's unmasking list names this host's HBA port in a SCSI name form ("naa." or "eui." and its
// 16 digits), which is no iSCSI initiator of this host: M is presented here, and a local task on D waits for it.
class APortSpeltAsAName : public TaskTest, public testing::WithParamInterface<const wchar_t*> {};

TEST_P(APortSpeltAsAName, DoesNotMaskADoubt) {
  Sim::Lun& lun = AddLun(AddArray());
  lun.Drop(IID_IVdsDisk);
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  {
    const auto lock = machine.Lock();
    lun.mask = GetParam() + machine.service.ports.front()->PortName();
  }
  Start();
  ASSERT_TRUE(ShownAsLocal(disk));
  EXPECT_EQ(CreateOn(disk, kAtOnce), RC::TaskRunning);
  ExpectUntouched(disk);
}

INSTANTIATE_TEST_SUITE_P(, APortSpeltAsAName, testing::Values(L"naa.", L"eui."),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                           return std::wstring_view(info.param) == L"naa." ? "Naa" : "Eui";
                         });

}  // namespace
}  // namespace Talvek::Testing
