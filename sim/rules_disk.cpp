// How a disk is initialised and gets a formatted volume.
#include "sim/backstage.h"

namespace Sim {
namespace {

// The particular reasons come before the general denial, so a failed disk that is also offline is
// reported as failed.
HRESULT CheckWritable(const Disk& disk) {
  if (!disk.Exists()) return VDS_E_OBJECT_DELETED;
  if (disk.props.status == VDS_DS_NO_MEDIA) return VDS_E_NO_MEDIA;
  if (disk.props.status == VDS_DS_FAILED) return VDS_E_OBJECT_STATUS_FAILED;
  return disk.Offline() || disk.ReadOnly() ? VDS_E_OPERATION_DENIED : S_OK;
}

// Every disk under the volume has to be writable. A disk's error takes precedence over the
// volume's own read-only flag.
HRESULT CheckWritable(const Volume& volume) {
  if (!volume.Exists()) return VDS_E_OBJECT_DELETED;
  for (const DiskExtent& extent : volume.extents) {
    if (const HRESULT hr = CheckWritable(*extent.disk); FAILED(hr)) return hr;
  }
  return volume.props.ulFlags & VDS_VF_READONLY ? VDS_E_OPERATION_DENIED : S_OK;
}

HRESULT CheckFits(const Disk& disk, ULONGLONG size) {
  if (const HRESULT hr = CheckWritable(disk); FAILED(hr)) return hr;
  // Here a size of zero counts as a lack of space, not as a bad argument. A volume may take
  // exactly what is free.
  return size == 0 || size > disk.FreeSpace() ? VDS_E_NOT_ENOUGH_SPACE : S_OK;
}

// Only a provider with the one-disk flag ever has full packs; its packs are full from the first
// disk on.
bool IsFull(const Pack& pack) {
  return (static_cast<Provider*>(pack.parent)->props.ulFlags & VDS_PF_ONE_DISK_ONLY_PER_PACK) && !pack.disks.empty();
}

}  // namespace

// Looks at the status alone, so the caller must know that the volume exists.
HRESULT CheckReadable(const Volume& volume) {
  if (volume.props.status == VDS_VS_NO_MEDIA) return VDS_E_NO_MEDIA;
  return volume.props.status == VDS_VS_FAILED ? VDS_E_OBJECT_STATUS_FAILED : S_OK;
}

Pack& Backstage::CreatePack(SwProvider& provider) {
  Pack& pack = machine_.AddPack(provider);
  Commit(pack, {Arrived(pack)});
  return pack;
}

HRESULT Backstage::AddDisk(Pack& pack, const VDS_OBJECT_ID& diskId, VDS_PARTITION_STYLE style) {
  auto* disk = FindExisting<Disk>(diskId);
  if (!disk) return VDS_E_OBJECT_NOT_FOUND;
  if (style != VDS_PST_MBR && style != VDS_PST_GPT) return E_INVALIDARG;
  // A disk belongs to one pack at most, and one that has a pack already is refused even if it is
  // this pack.
  if (disk->pack || IsFull(pack)) return VDS_E_INVALID_OPERATION;
  // The last check before Initialize, so a refused disk is left as it was.
  if (const HRESULT hr = CheckWritable(*disk); FAILED(hr)) return hr;
  machine_.Initialize(*disk, style, &pack);
  return Commit(*disk, {Changed(*disk), Changed(pack)});
}

HRESULT Backstage::CreateVolume(Pack& pack, VDS_VOLUME_TYPE type, std::span<const VDS_INPUT_DISK> disks,
                                Operation& out) {
  if (type != VDS_VT_SIMPLE) return VDS_E_NOT_SUPPORTED;
  if (disks.size() != 1) return E_INVALIDARG;
  auto* disk = FindExisting<Disk>(disks[0].diskId);
  if (!disk || disk->pack != &pack) return VDS_E_OBJECT_NOT_FOUND;
  const ULONGLONG size = disks[0].ullSize;
  out.type = VDS_ASYNCOUT_CREATEVOLUME;
  out.finish = [disk, size](Backstage& stage, Node*& made) {
    // The disk may have filled up, gone offline or been deleted since the first check, which is
    // the one in the return below.
    if (const HRESULT hr = CheckFits(*disk, size); FAILED(hr)) return hr;
    Volume& volume = stage.machine_.AddVolume(*disk, VDS_FST_RAW, L"", size);
    // A new volume is raw and unmounted. Format gives it a file system and mounts it.
    volume.mounted = false;
    made = &volume;
    return stage.Commit(*disk, {Arrived(volume), Changed(*disk)});
  };
  return CheckFits(*disk, size);
}

HRESULT Backstage::ClearFlags(Disk& disk, ULONG flags) {
  constexpr ULONG kReadOnly = VDS_DF_READ_ONLY | VDS_DF_CURRENT_READ_ONLY;
  if (flags == 0 || (flags & ~kReadOnly)) return E_INVALIDARG;
  // Either flag clears both: a request for VDS_DF_READ_ONLY also removes VDS_DF_CURRENT_READ_ONLY.
  // Any other bit refuses the whole call.
  disk.props.ulFlags &= ~kReadOnly;
  return Commit(disk, {Changed(disk)});
}

HRESULT Backstage::Online(Disk& disk) {
  // A disk that is not offline gives success without a notice.
  if (!disk.Offline()) return S_OK;
  disk.props.status = VDS_DS_ONLINE;
  Batch notices{Changed(disk)};
  for (const DiskExtent& extent : disk.extents) {
    // Tested after the status has changed, so it reflects the disk being online.
    if (extent.volume->Exists()) notices.push_back(Arrived(*extent.volume));
  }
  return Commit(disk, notices);
}

HRESULT Backstage::Mount(Volume& volume) {
  if (const HRESULT hr = CheckReadable(volume); FAILED(hr)) return hr;
  // Mounting twice succeeds, but only the first call sends a notice.
  if (volume.mounted) return S_OK;
  volume.mounted = true;
  return Commit(volume, {Changed(volume)});
}

HRESULT Backstage::Format(Volume& volume, VDS_FILE_SYSTEM_TYPE type, const std::wstring& label, ULONG unit, bool force,
                          bool quick, Operation& out) {
  if (force || type == VDS_FST_UNKNOWN || type == VDS_FST_RAW) return E_INVALIDARG;
  out.type = VDS_ASYNCOUT_FORMAT;
  // The label is copied, as the caller's string may be gone by then. The volume is held by
  // reference and has to outlive the operation.
  out.finish = [&volume, type, label, unit, quick](Backstage& stage, Node*&) {
    if (const HRESULT hr = CheckWritable(volume); FAILED(hr)) return hr;
    volume.fileSystem = type;
    volume.label = label;
    // Zero keeps the allocation unit that the volume already has.
    if (unit != 0) volume.allocationUnit = unit;
    volume.usedBytes = 0;
    volume.quickFormatted = quick;
    volume.mounted = true;
    return stage.Commit(volume, {FileSystemChanged(volume), Changed(volume)});
  };
  return CheckWritable(volume);
}

HRESULT Backstage::SetLabel(Volume& volume, std::wstring_view label) {
  if (const HRESULT hr = CheckWritable(volume); FAILED(hr)) return hr;
  // A raw volume has no file system to hold a label.
  if (volume.fileSystem == VDS_FST_RAW) return VDS_E_INVALID_OPERATION;
  volume.label = label;
  return Commit(volume, {FileSystemChanged(volume)});
}

}  // namespace Sim
