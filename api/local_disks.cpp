// The "Local Disks" pseudo-provider: this machine's own disks and dynamic packs in the shape of arrays.
#include "api/filling.h"
#include "api/local_names.h"
#include "api/management.h"

namespace Talvek {
namespace {

constexpr GUID kLocalProvider{0x16E1ED38, 0x35AB, 0x4CA5, {0xA4, 0xB6, 0xA7, 0xB1, 0x2A, 0x65, 0x1E, 0xEA}};
constexpr std::wstring_view kBuildVersion = L"ZEL_v0.0.6209r";
constexpr std::uint64_t kSmallestUsefulSize = 1'000'000'000;

constexpr std::uint32_t FlagIf(bool condition, std::uint32_t flag) { return condition ? flag : 0; }

RAIDType RaidTypeOf(VDS_VOLUME_TYPE type) {
  switch (type) {
    case VDS_VT_SIMPLE: return RAIDType::Simple;
    case VDS_VT_SPAN: return RAIDType::Span;
    case VDS_VT_STRIPE: return RAIDType::Stripe;
    case VDS_VT_MIRROR: return RAIDType::Mirror;
    case VDS_VT_PARITY: return RAIDType::Parity;
    default: return RAIDType::Unknown;
  }
}

std::uint32_t FlagsOf(const Medium& medium, ULONG volumeFlags) {
  using Is = VirtualDiskFlags;
  return Is::LocalDisk | FlagIf(volumeFlags & (VDS_VF_SYSTEM_VOLUME | VDS_VF_BOOT_VOLUME), Is::SystemDisk) |
         FlagIf(volumeFlags & VDS_VF_FVE_ENABLED, Is::Encrypted) | FlagIf(medium.removable, Is::Removable) |
         FlagIf(medium.externalBus, Is::ExternalBus) | FlagIf(medium.readOnly, Is::ReadOnly) |
         FlagIf(medium.noMedia, Is::NoMedia);
}

void JudgeVolume(const Medium& medium, VDS::Volume& volume, const Verdict& verdict) {
  const std::wstring& path = volume.GetOsVolumeName();
  if (GetDriveTypeW((path + L'\\').c_str()) == DRIVE_RAMDISK) {
    verdict.Unconfigurable(L"it is a RAM disk");
  } else if (path.empty() || (!medium.removable && volume.properties.ullSize < kSmallestUsefulSize)) {
    verdict.Unconfigurable(L"we don't have its OS device path or because it is smaller than 1 billion bytes");
  } else if (const VDS_FILE_SYSTEM_TYPE type = volume.GetFileSystemType(); type != VDS_FST_UNKNOWN || !medium.noMedia) {
    verdict.OnFileSystem(type);
  }
  verdict.OnCondition();
}

// Logs
//   "Local disk without a Windows partition {...} is unconfigurable because its status is not OK (100)"
//   "Local disk without a Windows partition {...} is unconfigurable because it has less than 1 billion bytes of ..."
void JudgeUnpartitioned(const VDS::Disk& disk, Condition status, PhysicalDisk& record) {
  const auto unconfigurable = [&](const auto&... because) {
    record.flags |= PhysicalDiskFlags::Unconfigurable;
    LogLine(L"Local disk without a Windows partition ", disk.id, L" is unconfigurable because ", because...);
  };
  if (status != Condition::Normal) {
    unconfigurable(L"its status is not OK (", static_cast<std::uint32_t>(status), L')');
  } else if (disk.GetLargestFreeExtentSize() < kSmallestUsefulSize) {
    unconfigurable(L"it has less than 1 billion bytes of unpartitioned space");
  }
}

// The GUID, and behind it `tail`.
template <class Unit> void CopyExtendedId(ByteBundle& empty, const GUID& id, std::basic_string_view<Unit> tail) {
  std::string bytes(reinterpret_cast<const char*>(&id), sizeof id);
  bytes.append(reinterpret_cast<const char*>(tail.data()), tail.size() * sizeof(Unit));
  Detail::Fill(empty, bytes.data(), bytes.size());
}

PhysicalDisk& AddLocalPhysicalDisk(Array& array) {
  array.physicalDisks = NewRecords<PhysicalDisk>(1);
  return array.physicalDisks[array.physicalDiskCount++];
}

}  // namespace

Medium Medium::Of(const VDS::Disk& disk) {
  disk.service.AssertLocked();
  const VDS_STORAGE_BUS_TYPE bus = disk.properties.BusType;
  return {disk.id, disk.removable, bus == VDSBusType1394 || bus == VDSBusTypeUsb, disk.IsReadOnly(), disk.HasNoMedia()};
}

Medium Medium::With(const VDS::Volume& volume) const {
  volume.service.AssertLocked();
  Medium medium = *this;
  if (volume.properties.ulFlags & VDS_VF_READONLY) medium.readOnly = true;
  return medium;
}

// Neither an optical drive nor a file.
bool CVDSTalvekMgmt::IsRealDisk(const VDS::Disk& disk) {
  disk.service.AssertLocked();
  return disk.properties.dwDeviceType == FILE_DEVICE_DISK && disk.properties.BusType != VDSBusTypeFileBackedVirtual;
}

bool CVDSTalvekMgmt::IsListedAsLocalDisk(VDS::Disk& disk) const {
  AssertLocked();
  if (disk.IsDynamic() || !IsLocalDisk(disk)) return false;
  const auto* pack = disk.IsInPack() ? dynamic_cast<const VDS::Pack*>(disk.GetParent()) : nullptr;
  return !pack || pack->properties.status == VDS_PS_ONLINE;
}

void CVDSTalvekMgmt::FillLocalDisksProvider(Provider& record) const {
  AssertLocked();
  record.generation = generation;
  CopyId(record.id, kLocalProvider);
  CopyText(record.name, L"Local Disks");
  CopyText(record.versionText, kBuildVersion);
  std::memcpy(record.versionGuid, &kLocalProvider, sizeof record.versionGuid);

  std::map<VDS_OBJECT_ID, const VDS::Disk*, VDS::GuidLess> disks;
  ForEachDisk([&](VDS::Disk& disk) {
    if (IsListedAsLocalDisk(disk)) disks[disk.id] = &disk;
  });
  std::vector<const VDS::Pack*> dynamicPacks;
  for (const auto& [providerId, provider] : service->swProviders) {
    if (!provider->IsDynamic()) continue;
    for (const auto& [packId, pack] : provider->packs) {
      if (pack->properties.status == VDS_PS_ONLINE) dynamicPacks.push_back(pack.Get());
    }
  }

  record.arrays = NewRecords<Array>(disks.size() + dynamicPacks.size());
  for (const auto& [id, disk] : disks) FillLocalDiskArray(*disk, record.arrays[record.arrayCount++]);
  for (const VDS::Pack* pack : dynamicPacks) FillPackArray(*pack, record.arrays[record.arrayCount++]);
}

void CVDSTalvekMgmt::FillLocalDiskArray(const VDS::Disk& disk, Array& record) const {
  AssertLocked();
  record.generation = generation;
  CopyId(record.id, disk.id);
  CopyId(record.providerId, kLocalProvider);
  CopyText(record.name, DiskName(Text(disk.properties.pwszName)));
  const std::wstring identification = DiskIdentification(Text(disk.properties.pwszDevicePath));
  if (!identification.empty()) CopyText(record.identification, OnThisHost(hostName, identification));

  using Is = ArrayCapabilities;
  const Medium medium = Medium::Of(disk);
  record.capabilities = Is::LocalDisk | FlagIf(medium.removable, Is::Removable) |
                        FlagIf(medium.externalBus, Is::ExternalBus) |
                        FlagIf(medium.removable && medium.noMedia, Is::NoMedia);
  record.status = kLocalArrayStatus(disk.properties.status);
  record.health = kArrayHealth(disk.properties.health);
  disk.removable ? AddRemovableMedia(disk, record) : AddFixedDisk(disk, record);
}

// Only the largest volume is shown, and without one nothing at all.
void CVDSTalvekMgmt::AddRemovableMedia(const VDS::Disk& disk, Array& record) const {
  AssertLocked();
  const VDS_OBJECT_ID volumeId = disk.GetLargestVolumeId();
  if (volumeId == GUID_NULL) return LogLine(L"!Discovered removable media but no volume for disk ", disk.id);
  const Ref<VDS::Volume> volume = service->Find<VDS::Volume>(volumeId);
  if (!volume) return LogLine(L"!Couldn't get volume object for removable local disk volume ", volumeId);

  PhysicalDisk& physicalDisk = AddLocalPhysicalDisk(record);
  FillLocalPhysicalDisk(disk, physicalDisk);
  if (!disk.HasNoMedia()) physicalDisk.flags = PhysicalDiskFlags::InUse;
  record.virtualDisks = NewRecords<VirtualDisk>(1);
  AddLocalVirtualDisk(disk, *volume, record);
}

void CVDSTalvekMgmt::AddFixedDisk(const VDS::Disk& disk, Array& record) const {
  AssertLocked();
  PhysicalDisk& physicalDisk = AddLocalPhysicalDisk(record);
  FillLocalPhysicalDisk(disk, physicalDisk);
  if (disk.IsDynamic()) return;  // its volumes are listed with its pack
  if (!disk.IsInPack() || disk.extents.empty()) return JudgeUnpartitioned(disk, record.status, physicalDisk);

  physicalDisk.flags = PhysicalDiskFlags::InUse;
  physicalDisk.largestFreeExtent = disk.GetLargestFreeExtentSize();
  record.virtualDisks = NewRecords<VirtualDisk>(disk.extents.size());
  for (const VDS_DISK_EXTENT& extent : disk.extents) {
    const Ref<VDS::Volume> volume = service->Find<VDS::Volume>(extent.volumeId);
    volume ? AddLocalVirtualDisk(disk, *volume, record)
           : LogLine(L"!Couldn't get volume object for local disk volume ", extent.volumeId);
  }
}

// The array has room for it. It gets a copy, so hosts see generation 0 there.
void CVDSTalvekMgmt::AddLocalVirtualDisk(const VDS::Disk& disk, VDS::Volume& volume, Array& record) const {
  AssertLocked();
  VirtualDisk virtualDisk;
  FillLocalVirtualDisk(Medium::Of(disk).With(volume), volume, virtualDisk);
  record.virtualDisks[record.virtualDiskCount++] = virtualDisk;
  if (virtualDisk.flags & VirtualDiskFlags::SystemDisk) record.capabilities |= ArrayCapabilities::SystemDisk;
}

void CVDSTalvekMgmt::FillPackArray(const VDS::Pack& pack, Array& record) const {
  AssertLocked();
  record.generation = generation;
  CopyId(record.id, pack.id);
  CopyId(record.providerId, kLocalProvider);
  CopyText(record.name, Text(pack.properties.pwszName));
  CopyText(record.identification, Text(pack.properties.pwszName));
  record.capabilities = ArrayCapabilities::LocalDisk | ArrayCapabilities::DynamicPack;
  record.status = record.health = Condition::Normal;
  record.virtualDisks = NewRecords<VirtualDisk>(pack.volumes.size());
  for (const auto& [id, volume] : pack.volumes) {
    if (volume->properties.status == VDS_VS_FAILED || volume->GetOsVolumeName().empty()) continue;
    FillLocalVirtualDisk(Medium{pack.id}.With(*volume), *volume, record.virtualDisks[record.virtualDiskCount++]);
  }
}

void CVDSTalvekMgmt::FillLocalVirtualDisk(const Medium& medium, VDS::Volume& volume, VirtualDisk& record) const {
  AssertLocked();
  const VDS_VOLUME_PROP& properties = volume.properties;
  const std::wstring& path = volume.GetOsVolumeName();
  record.generation = generation;
  CopyId(record.id, volume.id);
  CopyId(record.arrayId, medium.arrayId);
  record.flags = FlagsOf(medium, properties.ulFlags);
  record.redundancyState = RedundancyState::Normal;
  record.diskSize = properties.ullSize;
  CopyText(record.name, VolumeName(Text(properties.pwszName)));
  CopyText(record.identification, OnThisHost(hostName, VolumeIdentification(path)));
  CopyText(record.osPath, path);
  record.raidType = RaidTypeOf(properties.type);
  record.status = kLocalVirtualDiskStatus(properties.status);
  record.health = kVirtualDiskHealth(properties.health);
  JudgeVolume(medium, volume, {L"Local disk ", volume.id, record});
  // Never the computer's name: only a name that the host has chosen is sure to last.
  if (const std::optional<GUID> guid = VolumeGuid(path)) {
    CopyExtendedId<WChar>(record.deviceIdentifier, *guid, std::basic_string<WChar>(hostName.begin(), hostName.end()));
  }
}

// Hosts see generation 0 here. The extra byte tells the id from that of the disk's array.
void CVDSTalvekMgmt::FillLocalPhysicalDisk(const VDS::Disk& disk, PhysicalDisk& record) {
  disk.service.AssertLocked();
  CopyExtendedId<char>(record.id, disk.id, {"\0", 1});
  CopyId(record.arrayId, disk.id);
  record.diskSize = disk.properties.ullSize;
  record.largestFreeExtent = FreeSpaceOf(disk);
  record.status = disk.HasNoMedia() ? Condition::Degraded : Condition::Normal;
  record.health = disk.HasNoMedia() ? Condition::Unknown : Condition::Normal;
  CopyText(record.name, Text(disk.properties.pwszFriendlyName));
  record.notReady = record.rebuilding = 1;
}

}  // namespace Talvek
