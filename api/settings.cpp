// Single properties of arrays, virtual disks and drives.
#include "api/management.h"

namespace Talvek {

// With returns InvalidParameter before the lambda runs if the id cannot be read or names no
// subsystem in the tree. The API lock is held during the call to VDS.
RC CVDSTalvekMgmt::SetArrayName(const ByteBundle* arrayId, const WChar* name) {
  return With<VDS::Subsystem>(arrayId,
                              [&](VDS::Subsystem& array) { return ToRC(array.SetFriendlyName(FromHost(name))); });
}

RC CVDSTalvekMgmt::SetVirtualDiskName(const ByteBundle* virtualDiskId, const WChar* name) {
  return With<VDS::Lun>(virtualDiskId, [&](VDS::Lun& lun) { return ToRC(lun.SetFriendlyName(FromHost(name))); });
}

// A volume itself, or the largest volume of a LUN's disk, which VDS confirms now.
RC CVDSTalvekMgmt::SetVirtualDiskOSLabel(const ByteBundle* virtualDiskId, const WChar* label) {
  using enum VDS::Service::Permission::Verdict;
  // Looking for the base class lets an id of either kind through, and the casts then tell LUN from
  // volume. The lambda takes the lock because TellWhatChanged has to leave it.
  return With<VDS::Object>(virtualDiskId, [&](VDS::Object& object, Guard& lock) {
    auto* lun = dynamic_cast<VDS::Lun*>(&object);
    if (!lun) {
      auto* volume = dynamic_cast<VDS::Volume*>(&object);
      return volume ? ToRC(volume->SetLabel(FromHost(label))) : RC::InvalidParameter;
    }
    // Not quiet, so that a disk withheld for the sake of a live task is logged.
    const Ref<VDS::Disk> shown = ShownDisk(*lun, false);
    const VDS::Service::Permission permission =
        shown ? MayChange(lun->id, shown->id) : VDS::Service::Permission{Refused};
    // Only a question that VDS did not answer returns its own error. A refusal, a LUN without a
    // shown disk and a granted disk without a known volume end as InvalidParameter.
    RC rc = permission.verdict == Unanswered ? ToRC(permission.hr) : RC::InvalidParameter;
    if (permission.verdict == Granted) {
      Ref<VDS::Volume> volume;
      {
        // Held for the lookup only, and released before SetLabel calls out.
        const Guard tree = service->Lock();
        volume = service->Find<VDS::Volume>(permission.disk->GetLargestVolumeId());
      }
      if (volume) rc = ToRC(volume->SetLabel(FromHost(label)));
    }
    TellWhatChanged(lock);  // the reads may have changed what is shown
    return rc;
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
    // Taken after the API lock, which With already holds: the lock order of the class.
    const Guard tree = service->Lock();
    CopyText(name, drive.GetFriendlyName());
    return RC::Success;
  });
}

}  // namespace Talvek
