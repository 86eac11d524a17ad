// Single properties of arrays, virtual disks and drives.
#include "api/management.h"

namespace Talvek {

RC CVDSTalvekMgmt::SetArrayName(const ByteBundle* arrayId, const WChar* name) {
  return With<VDS::Subsystem>(arrayId,
                              [&](VDS::Subsystem& array) { return ToRC(array.SetFriendlyName(FromHost(name))); });
}

RC CVDSTalvekMgmt::SetVirtualDiskName(const ByteBundle* virtualDiskId, const WChar* name) {
  return With<VDS::Lun>(virtualDiskId, [&](VDS::Lun& lun) { return ToRC(lun.SetFriendlyName(FromHost(name))); });
}

RC CVDSTalvekMgmt::SetVirtualDiskOSLabel(const ByteBundle* virtualDiskId, const WChar* label) {
  // A volume itself, or the largest volume of a LUN.
  const auto volumeOf = [this](VDS::Object& object) -> Ref<VDS::Volume> {
    const Guard tree = service->Lock();
    auto* lun = dynamic_cast<VDS::Lun*>(&object);
    if (!lun) return dynamic_cast<VDS::Volume*>(&object);
    const Ref<VDS::Disk> disk = DiskToChange(*lun);
    return disk ? service->Find<VDS::Volume>(disk->GetLargestVolumeId()) : nullptr;
  };
  return With<VDS::Object>(virtualDiskId, [&](VDS::Object& object) {
    const Ref<VDS::Volume> volume = volumeOf(object);
    return volume ? ToRC(volume->SetLabel(FromHost(label))) : RC::InvalidParameter;
  });
}

RC CVDSTalvekMgmt::SetVirtualDiskBlinking(const ByteBundle* virtualDiskId, bool on) {
  return With<VDS::Lun>(virtualDiskId, [&](VDS::Lun& lun) { return ToRC(on ? lun.StartBlink() : lun.StopBlink()); });
}

RC CVDSTalvekMgmt::SetHotspare(const ByteBundle* physicalDiskId, bool on) {
  return With<VDS::Drive>(physicalDiskId,
                          [&](VDS::Drive& drive) { return ToRC(on ? drive.SetHotSpare() : drive.ClearHotSpare()); });
}

RC CVDSTalvekMgmt::GetPhysicalDiskName(const ByteBundle* physicalDiskId, WChar* name) {
  return With<VDS::Drive>(physicalDiskId, [&](VDS::Drive& drive) {
    const Guard tree = service->Lock();
    CopyText(name, drive.GetFriendlyName());
    return RC::Success;
  });
}

}  // namespace Talvek
