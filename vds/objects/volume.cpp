/*
 * Keeps a volume's node in step with VDS and works on its file system. A notice leads to a
 * refresh, which reads the OS name, file system, extents and access paths in turn and reports
 * whether something changed; a change is then passed on to the disks under the volume. Mounting,
 * formatting and labelling go to VDS or Windows directly under the lock. They share the cached
 * file system record with the refresh, and a flag tells when the label in it can no longer be
 * relied on.
 */
#include "vds/objects/volume.h"

#include "vds/dos_devices.h"
#include "vds/objects/disk.h"
#include "vds/text.h"

namespace VDS {
namespace {

constexpr Name kTypes[] = {NAMED(VDS_VT_UNKNOWN), NAMED(VDS_VT_SIMPLE), NAMED(VDS_VT_SPAN),
                           NAMED(VDS_VT_STRIPE),  NAMED(VDS_VT_MIRROR), NAMED(VDS_VT_PARITY)};

constexpr Name kStatuses[] = {NAMED(VDS_VS_UNKNOWN), NAMED(VDS_VS_ONLINE), NAMED(VDS_VS_NO_MEDIA),
                              NAMED(VDS_VS_OFFLINE), NAMED(VDS_VS_FAILED)};

constexpr Name kTransitionStates[] = {NAMED(VDS_TS_UNKNOWN),   NAMED(VDS_TS_STABLE),      NAMED(VDS_TS_EXTENDING),
                                      NAMED(VDS_TS_SHRINKING), NAMED(VDS_TS_RECONFIGING), NAMED(VDS_TS_RESTRIPING)};

constexpr Name kFlags[] = {NAMED(VDS_VF_SYSTEM_VOLUME),
                           NAMED(VDS_VF_BOOT_VOLUME),
                           NAMED(VDS_VF_ACTIVE),
                           NAMED(VDS_VF_READONLY),
                           NAMED(VDS_VF_HIDDEN),
                           NAMED(VDS_VF_CAN_EXTEND),
                           NAMED(VDS_VF_CAN_SHRINK),
                           NAMED(VDS_VF_PAGEFILE),
                           NAMED(VDS_VF_HIBERNATION),
                           NAMED(VDS_VF_CRASHDUMP),
                           NAMED(VDS_VF_INSTALLABLE),
                           NAMED(VDS_VF_LBN_REMAP_ENABLED),
                           NAMED(VDS_VF_FORMATTING),
                           NAMED(VDS_VF_NOT_FORMATTABLE),
                           NAMED(VDS_VF_NTFS_NOT_SUPPORTED),
                           NAMED(VDS_VF_FAT32_NOT_SUPPORTED),
                           NAMED(VDS_VF_FAT_NOT_SUPPORTED),
                           NAMED(VDS_VF_NO_DEFAULT_DRIVE_LETTER),
                           NAMED(VDS_VF_PERMANENTLY_DISMOUNTED),
                           NAMED(VDS_VF_PERMANENT_DISMOUNT_SUPPORTED),
                           NAMED(VDS_VF_SHADOW_COPY),
                           NAMED(VDS_VF_FVE_ENABLED),
                           NAMED(VDS_VF_DIRTY)};

constexpr Name kFileSystems[] = {NAMED(VDS_FST_UNKNOWN), NAMED(VDS_FST_RAW),  NAMED(VDS_FST_FAT), NAMED(VDS_FST_FAT32),
                                 NAMED(VDS_FST_NTFS),    NAMED(VDS_FST_CDFS), NAMED(VDS_FST_UDF), NAMED(VDS_FST_EXFAT)};

}  // namespace

Ref<Disk> Volume::GetFirstDisk() const {
  service.AssertLocked();
  // Null if the extents are empty, and also if the tree does not hold the disk that the first
  // extent names.
  return extents.empty() ? nullptr : service.Find<Disk>(extents.front().diskId);
}

// ---- Notifications

Ref<Object> Volume::FindParent(const Notice& notice, const VolumeInterface& volume) {
  return AskForParent(notice, volume, &VolumeInterface::GetPack);
}

void Volume::Notify(Notice& notice) {
  // A change of mount points is taken as a modification directly, without asking the volume events
  // to classify it.
  Handle(notice,
         notice.event == VDS_NF_MOUNT_POINTS_CHANGE ? Change::Modification : kVolumeEvents.Classify(notice.event));
}

void Volume::OnModify(Notice& notice) {
  // Copied before Refresh can replace the extents: a disk that the volume has just left is named
  // only here, and it has to hear of the change too.
  const DiskExtents previous = extents;
  bool changed = false;
  HRESULT hr = Refresh(&changed);
  // A volume without media or in a failed state still exists. Left as failures, these codes would
  // also keep a change of mount points from counting below.
  if (hr == VDS_E_NO_MEDIA || hr == VDS_E_OBJECT_STATUS_FAILED) hr = S_OK;
  // A refresh does not count other access paths as a change.
  if (SUCCEEDED(hr) && notice.event == VDS_NF_MOUNT_POINTS_CHANGE) changed = true;
  if (Conclude(notice, hr, changed)) QueueDiskModify(notice.extra, previous);
}

void Volume::QueueDiskModify(Notifications& extra, const DiskExtents& previous) const {
  QueueOtherEnds(kDiskEvents, &VDS_DISK_EXTENT::diskId, extents, previous, extra);
}

void Volume::NotifyFS(Notice& notice) {
  // Other events, and volumes that the tree does not hold, leave the notice as it came.
  if (notice.event != VDS_NF_FILE_SYSTEM_MODIFY || !notice.object) return;
  Volume* volume = As(*notice.object, L"Modified ", L"NotifyFS");
  if (!volume) return;
  bool changed = false;
  const HRESULT hr = volume->Refresh(&changed);
  if (FAILED(hr))
    Log(L"Failed to get properties for modified volume ", notice.id, L", hr=0x", Hex(hr), L" in NotifyFS");
  // A refresh that failed part way may already have changed the node, so the change is forwarded
  // all the same, unless the volume is gone.
  notice.forward = changed && !IsGone(hr);
}

// ---- Refresh

HRESULT Volume::ReadExtents() {
  const Guard lock = service.Lock();
  VolumeInterface volume;
  if (const HRESULT hr = Open(volume); FAILED(hr)) return hr;
  // Nobody is told of a change found here: this reads the extents alone and raises no notice.
  bool changed = false;
  return RefreshPlexExtents<VolumePlexInterface, Tracing::Off>(*this, volume, L"disk", &changed);
}

HRESULT Volume::RefreshDetails(const VolumeInterface& volume, bool* changed) {
  // Comes first because it does not need the interface opened next; the name is brought up to date
  // even if that fails.
  UpdateOsVolumeName(changed);
  VolumeMFInterface mf;
  if (const HRESULT hr = Open(mf); FAILED(hr)) {
    Log(L"Failed to get IVdsVolumeMF interface for volume ", id, L", hr=0x", Hex(hr));
    return hr;
  }

  Owned<VDS_FILE_SYSTEM_PROP> fresh;
  HRESULT hr = mf.GetFileSystemProperties(&fresh);
  // An unmounted or failed volume has no file system to show, so an empty record replaces the old
  // one. An NTFS volume that was dismounted goes back to VDS_FST_UNKNOWN, and GetFileSystemType
  // will mount it again when asked. After other failures the record, the stale flag and the
  // extents stay as they were.
  if (SUCCEEDED(hr) || hr == VDS_E_VOLUME_NOT_MOUNTED || hr == VDS_E_OBJECT_STATUS_FAILED) {
    if (FAILED(hr)) fresh.Assign({});
    if (fileSystem.Update(fresh)) *changed = true;
    labelIsStale = false;
    RefreshPlexExtents<VolumePlexInterface, Tracing::Off>(*this, volume, L"disk", changed);
  }

  TaskArray<LPWSTR> paths;
  hr = mf.QueryAccessPaths(paths);
  // The paths are emptied only for a failed volume; other errors keep the last known ones. The
  // result of this query is what the method returns, whatever the file system query gave.
  if (SUCCEEDED(hr)) accessPaths = ToStrings(paths);
  if (hr == VDS_E_OBJECT_STATUS_FAILED) accessPaths.clear();
  return hr;
}

void Volume::UpdateOsVolumeName(bool* changed) {
  std::wstring name = QueryGuidPath();
  // Without an answer from VDS the path is looked up by the device name, if the properties have
  // one.
  if (name.empty() && properties.pwszName) name = FindVolumeGuidPath(properties.pwszName);
  if (name == osVolumeName) return;
  osVolumeName = std::move(name);
  *changed = true;
}

std::wstring Volume::QueryGuidPath() const {
  TaskArray<LPWSTR, ULONG> paths;
  try {
    VolumeMF3Interface mf3;
    if (FAILED(Open(mf3)) || FAILED(mf3.QueryVolumeGuidPathnames(paths))) return {};
  } catch (...) {
    return {};  // the DOS devices can still tell
  }
  // Only the first path is used, and the loop serves to get at it: an empty list falls through to
  // the empty result. The closing backslash is removed here, and SetLabel adds it again.
  for (std::wstring& path : ToStrings(paths)) {
    if (path.ends_with(L'\\')) path.pop_back();
    return std::move(path);
  }
  return {};
}

// ---- The file system

HRESULT Volume::Mount(VDS_FILE_SYSTEM_TYPE* typeRead) {
  const Guard lock = service.Lock();
  VolumeMFInterface mf;
  if (FAILED(Open(mf))) return VDS_E_NOT_SUPPORTED;
  const HRESULT mounted = mf.Mount();
  if (FAILED(mounted)) return mounted;

  Owned<VDS_FILE_SYSTEM_PROP> fresh;
  // The mount has succeeded by now, so a failure here is only logged. `typeRead` then keeps the
  // caller's value.
  if (const HRESULT hr = mf.GetFileSystemProperties(&fresh); FAILED(hr)) {
    Log(L"Failed to re-get file system properties for ", id, L"after mounting, hr=0x", Hex(hr));
  } else {
    fileSystem.Update(fresh);
    if (typeRead) *typeRead = fresh.type;
  }
  return mounted;
}

HRESULT Volume::Format(VDS_FILE_SYSTEM_TYPE type, std::wstring label, Ref<Task>& out) {
  const Guard lock = service.Lock();
  out = {};
  VolumeMFInterface mf;
  if (FAILED(Open(mf))) return VDS_E_NOT_SUPPORTED;
  VdsAsyncInterface async;
  // The label is taken by value because VDS wants a writable string, and this copy provides one.
  const HRESULT hr = mf.Format(type, label.data(), 0, /*force=*/FALSE, /*quick=*/TRUE, /*compress=*/FALSE, async);
  if (SUCCEEDED(hr)) out = Task::Make<Task>({this}, service, async, VDS_ASYNCOUT_FORMAT);
  return hr;
}

HRESULT Volume::SetLabel(const std::wstring& label) {
  Guard lock = service.Lock();
  // The shortcut holds only while the cached label is current. If the cache says A and B has just
  // been set, a request for A must still be carried out, although it equals the cached label.
  if (!labelIsStale && GetLabel() == label) return S_OK;
  // Without a name the path would be a lone backslash: the root of the current drive.
  HRESULT hr = VDS_E_INVALID_OPERATION;
  if (!osVolumeName.empty()) {
    const std::wstring root = osVolumeName + L'\\';
    hr = SetVolumeLabelW(root.c_str(), label.c_str()) ? S_OK : LastError();
  }
  // The cached record still has the old label; RefreshDetails clears the flag when it has read the
  // file system anew.
  if (SUCCEEDED(hr)) labelIsStale = true;
  lock.unlock();
  if (FAILED(hr)) Log(L"Failed to set OS volume label for ", id, L", hr=0x", Hex(hr));
  return hr;
}

VDS_FILE_SYSTEM_TYPE Volume::GetFileSystemType() {
  const Guard lock = service.Lock();
  // Mount takes the lock again while it is held here, so the lock must admit the same thread
  // twice. If mounting fails the type stays unknown, and the next call tries again.
  if (fileSystem.type == VDS_FST_UNKNOWN) Mount();
  return fileSystem.type;
}

void Volume::Dump(std::wostream& out, const std::wstring& indent) const {
  const Lines line(out, indent);
  line(L"Volume ID: ", id);
  line(L"Name: ", properties.pwszName);
  line(L"Type: ", NameOf(properties.type, kTypes));
  line(L"Status: ", NameOf(properties.status, kStatuses));
  line(L"Health: ", properties.health);
  line(L"Transition State: ", NameOf(properties.TransitionState, kTransitionStates));
  line(L"Size: ", FormatSize(properties.ullSize));
  line.Flags(L"Flags:", properties.ulFlags, kFlags);
  line(L"Recommended File System: ", NameOf(properties.RecommendedFileSystemType, kFileSystems));
  line(L"OS Volume Name: ", osVolumeName);
  line(L"File System Type: ", NameOf(fileSystem.type, kFileSystems));
  // Relies on the order of the enumeration: VDS_FST_UNKNOWN and VDS_FST_RAW come before
  // VDS_FST_FAT and have no label or sizes to print.
  if (fileSystem.type >= VDS_FST_FAT && fileSystem.type <= VDS_FST_UDF) {
    line(L"Label: ", fileSystem.pwszLabel);
    line(L"File System Flags:");
    if (fileSystem.ulFlags & VDS_FPF_COMPRESSED) line(L"    VDS_FPF_COMPRESSED");
    line(L"Total allocation units: ", fileSystem.ullTotalAllocationUnits);
    line(L"Available allocation units: ", fileSystem.ullAvailableAllocationUnits);
    line(L"Allocation unit size: ", fileSystem.ulAllocationUnitSize);
  }
  line(L"Access Paths:");
  for (const std::wstring& path : accessPaths) line(L"    ", path);
}

}  // namespace VDS
