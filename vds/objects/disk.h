#pragma once

#include <optional>

#include "vds/lun_information.h"
#include "vds/objects/extents.h"
#include "vds/objects/node.h"
#include "vds/task.h"

namespace VDS {

// A disk of this host. It hangs under its pack or, while it is in none, under the service; its tag says which.
class Disk final : public LiveNode<Disk, DiskInterface> {
 public:
  static constexpr std::wstring_view kClassName = L"VDS::Disk";
  static constexpr Kind kKind{Tag::Disk,    VDS_OT_DISK, L"disk", L"disks", L"Failed to get Disk properties",
                              &kDiskEvents, Tag::Pack};
  static constexpr bool kCreatedFromItem = true;

  // What VDS says of the disk now, whatever the tree knows.
  struct Space {
    ULONGLONG largestFreeExtent = 0;
    bool hasVolume = false;
  };

  Disk(const Object& parent, const VDS_DISK_PROP& fresh);
  ~Disk() override;

  // A disk whose pack cannot be found is built under the service, and moves with a later refresh.
  static Ref<Object> FindParent(const Notice& notice, const DiskInterface& disk);
  static void LogNoInterface(const Notice& notice, HRESULT hr, std::wstring_view name);

  // Also follows the disk into or out of a pack. VDS_E_OBJECT_DELETED once it has left the tree.
  HRESULT Refresh(bool* changed);

  // These leave the stored properties alone: the caller refreshes.
  HRESULT ClearReadOnly() const;
  HRESULT Online() const;
  HRESULT CreateSimpleVolume(Ref<Task>& out);

  // Nothing when VDS does not answer.
  std::optional<Space> QuerySpace() const;
  ULONGLONG GetLargestFreeExtentSize() const { return QuerySpace().value_or(Space()).largestFreeExtent; }
  // The bus that VDS says the disk is on now; nothing when it does not answer. The stored properties stay as they are.
  std::optional<VDS_STORAGE_BUS_TYPE> ReadBus() const;
  HRESULT GetLunInterface(LunInterface& out) const { return Open(out); }
  // Reads the disk's identification anew and keeps it if it has changed. A disk that shows another device than before
  // forgets whatever was said of it, and it, the LUNs that named it and those that it may show now are asked. The
  // result is that of the read.
  HRESULT ReadIdentification();

  // ---- The caller of the rest holds the tree lock.

  bool IsInPack() const {
    service.AssertLocked();
    return parent && tag == Tag::Disk;
  }
  bool IsDynamic() const;
  bool IsReadOnly() const {
    service.AssertLocked();
    return properties.ulFlags & (VDS_DF_READ_ONLY | VDS_DF_CURRENT_READ_ONLY);
  }
  bool IsOffline() const {
    service.AssertLocked();
    return properties.status == VDS_DS_OFFLINE;
  }
  bool NeedsWaking() const { return IsReadOnly() || IsOffline(); }
  bool HasNoMedia() const {
    service.AssertLocked();
    return properties.status == VDS_DS_NO_MEDIA;
  }
  bool IsBoot() const { return HasRole(VDS_DF_BOOT_DISK | VDS_DF_BOOT_FROM_DISK, VDS_VF_BOOT_VOLUME); }
  bool IsSystem() const { return HasRole(VDS_DF_SYSTEM_DISK, VDS_VF_SYSTEM_VOLUME); }
  // GUID_NULL if there is no volume.
  VDS_OBJECT_ID GetLargestVolumeId() const;
  const LunInformation& GetLunInformation() const {
    service.AssertLocked();
    return identification;
  }

  // The LUN as last paired, without deciding again, or the one of its id that has come back in its place. The link
  // outlasts the LUN's departure, so that the disk's own is still told as a virtual disk's. Service::GetLunForDisk
  // decides.
  Ref<Lun> GetLun() const;

  void SetParent(Object& newParent);
  void Detach() noexcept override;
  void Dump(std::wostream& out, const std::wstring& indent) const override;

  DiskExtents extents;  // only those that carry a volume
  bool removable = false;
  PairingState<Lun> pairing;
  // The LUNs that VDS has named for this disk, by their word or its own, since it arrived or last showed another
  // device. The service alone writes it.
  std::vector<Claimant> namedFor;
  // The LUNs that have carried one of its unique identifiers while it was in the tree, since it arrived or last showed
  // another device. The service alone writes it.
  std::vector<Claimant> carriedFor;
  // The providers of the LUNs that had shown the vendor, product and serial number that it showed, since it arrived or
  // last showed another device. The service alone writes it.
  ProviderSet inquiryOf;
  // What it showed when it last left the tree under its id, until it is read anew. Another device forgets what was
  // kept of it. The service alone writes it.
  LunInformation identificationBefore{kNotRead};

 private:
  HRESULT RefreshParent(const DiskInterface& disk, bool* changed);
  HRESULT RefreshDetails(const DiskInterface& disk, bool* changed) override;
  void OnUnread() override;
  HRESULT RefreshExtents(const DiskInterface& disk, bool* changed);
  HRESULT TakeIdentification(const DiskInterface& disk, bool* changed, std::optional<std::vector<Ref<Lun>>>& named);
  void AskAgain(const std::vector<Ref<Lun>>& named);
  void RefreshRemovable(bool* changed);

  bool CarriesVolume(const VDS_DISK_EXTENT& extent) const;
  bool HasRole(ULONG diskFlags, ULONG volumeFlag) const;

  LunInformation identification{kNotRead};
};

}  // namespace VDS
