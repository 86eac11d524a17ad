// Pairing a LUN of an array with the disk through which this host sees it.
#include "vds/objects/disk.h"
#include "vds/objects/hw_provider.h"
#include "vds/objects/lun.h"
#include "vds/objects/sw_provider.h"
#include "vds/service.h"

namespace VDS {
namespace {

void Link(Disk& disk, Lun& lun, bool* linked) {
  disk.SetLun(lun);
  if (linked) *linked = true;
}

// The disk that VDS itself names for the LUN.
Ref<Disk> FindDiskById(const Lun& lun) {
  DiskInterface diskInterface;
  if (FAILED(lun.GetDiskInterface(diskInterface))) return {};
  Owned<VDS_DISK_PROP> properties;
  if (const HRESULT hr = diskInterface.GetProperties(&properties); FAILED(hr)) {
    Log(L"Failed to get disk properties for LUN ", lun.id, L", hr=0x", Hex(hr));
    return {};
  }
  const Ref<Object> object = lun.service.FindObject(properties.id);
  Disk* disk = dynamic_cast<Disk*>(object.Get());
  if (!object) Log(L"Couldn't find existing disk by ID for LUN ", lun.id);
  if (object && !disk) Log(L"ID of disk for LUN ", lun.id, L" is not for a Disk internally");
  return disk;
}

}  // namespace

Ref<Lun> Service::GetLunForDisk(Disk& disk, bool* linked) {
  const Guard lock = Lock();
  if (Ref<Lun> lun = disk.GetLun()) return lun;

  LunInterface lunInterface;
  if (FAILED(disk.GetLunInterface(lunInterface))) return {};
  Owned<VDS_LUN_PROP> lunProperties;
  if (const HRESULT hr = lunInterface.GetProperties(&lunProperties); FAILED(hr)) {
    Log(L"Couldn't get LUN properties for disk ", disk.id, L", hr=0x", Hex(hr));
    return {};
  }
  Object* object = Lookup(lunProperties.id);
  Lun* lun = dynamic_cast<Lun*>(object);
  if (!object) Log(L"Couldn't find existing LUN by ID for disk ", disk.id);
  if (object && !lun) Log(L"ID of LUN for disk ", disk.id, L" is not for a Lun");
  if (lun) Link(disk, *lun, linked);
  return lun;
}

Ref<Disk> Service::GetDiskForLun(Lun& lun, bool* linked) {
  const Guard lock = Lock();
  if (Ref<Disk> disk = lun.GetDisk()) return disk;

  Ref<Disk> disk = FindDiskById(lun);
  if (!disk) disk = FindDiskByLunInformation(lun.GetLunInformation());
  if (!disk) return {};
  lun.SetDisk(*disk);
  // Without its own link the disk would also be offered as a local disk.
  if (!GetLunForDisk(*disk, linked)) Link(*disk, lun, linked);
  return disk;
}

void Service::LinkByLunInformation(const Disk& disk) {
  for (const auto& [providerId, provider] : hwProviders) {
    for (const auto& [subsystemId, subsystem] : provider->subsystems) {
      for (const auto& [lunId, lun] : subsystem->luns) {
        if (!lun->GetDisk() && IsDiskOfLun(disk.GetLunInformation(), lun->GetLunInformation())) GetDiskForLun(*lun);
      }
    }
  }
}

Disk* Service::FindDiskByLunInformation(const VDS_LUN_INFORMATION& information) {
  if (!diskFingerprints) {
    std::unordered_set<std::size_t> fingerprints;
    for (const auto& [objectId, object] : index) {
      if (const auto* disk = dynamic_cast<Disk*>(object.Get()))
        fingerprints.insert(Fingerprint(disk->GetLunInformation()));
    }
    diskFingerprints = std::move(fingerprints);
  }
  if (!diskFingerprints->contains(Fingerprint(information))) return nullptr;

  if (Disk* disk = FindDiskOfLun(unallocatedDisks, information)) return disk;
  for (const auto& [providerId, provider] : swProviders) {
    if (Disk* disk = provider->FindDiskByLunInformation(information)) return disk;
  }
  return nullptr;
}

}  // namespace VDS
