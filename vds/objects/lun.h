#pragma once

#include "vds/lun_information.h"
#include "vds/objects/extents.h"
#include "vds/objects/node.h"

namespace VDS {

// A virtual disk of an array, built from drive extents.
class Lun final : public ArrayMember<Lun, LunInterface> {
 public:
  static constexpr std::wstring_view kClassName = L"VDS::Lun";
  static constexpr Kind kKind{Tag::Lun,    VDS_OT_LUN,    L"LUN", L"LUNs", L"Failed to get LUN properties",
                              &kLunEvents, Tag::Subsystem};

  Lun(const Object& subsystem, const VDS_LUN_PROP& fresh);
  ~Lun() override;

  HRESULT SetFriendlyName(std::wstring name) const { return Rename<LunNamingInterface>(name, L"LUN"); }
  HRESULT SetMask(std::wstring unmaskingList) const;

  // Where the array cannot blink the LUN itself, these blink its drives.
  HRESULT StartBlink() const;
  HRESULT StopBlink() const;

  // Whether the LUN's own IVdsDisk says that it has surfaced on this host. One that offers none never says so.
  bool HasDisk() const;
  HRESULT GetDiskInterface(DiskInterface& out) const { return Open(out); }

  // Still known after the LUN has left the tree.
  const VDS_OBJECT_ID& GetSubsystemId() const { return parentId; }

  // The caller of these holds the tree lock. The disk as last paired, without deciding again: a disk that has left the
  // tree counts as no disk. Service::GetDiskForLun decides.
  Ref<Disk> GetDisk() const;
  const LunInformation& GetLunInformation() const {
    service.AssertLocked();
    return identification;
  }

  void Detach() noexcept override;
  void Dump(std::wostream& out, const std::wstring& indent) const override;

  // Reads the LUN's identification anew; the result is that of the read.
  HRESULT ReadIdentification();
  // For the rescan `rescan`, which began when the facts were at `marking` and did not list it.
  void Missed(std::uint64_t marking, std::uint64_t rescan);

  // The type of its provider, when the tree built it, and the state of the service's facts when the tree first held a
  // LUN of its id.
  const std::optional<VDS_HWPROVIDER_TYPE> providerType;
  std::uint64_t arrived = 0;
  bool mpioValid = false;  // VDS reports multipath information for it
  DriveExtents extents;
  std::vector<VDS_OBJECT_ID> targets;
  PairingState<Disk> pairing;
  // The rescan under way, or the last one, when VDS last showed it (it was built, listed or told to arrive, or answered
  // a refresh); and the state of the facts when VDS was first found without it since, or 0: a refresh found it gone,
  // its departure was told, or a rescan did not list it.
  std::uint64_t shownIn = 0;
  mutable std::uint64_t gone = 0;

 private:
  HRESULT RefreshDetails(const LunInterface& lun, bool* changed) override;
  HRESULT RefreshIdentification(const LunInterface& lun, bool* changed);
  void RefreshMultipath(bool* changed);
  HRESULT RefreshAssociatedTargets(bool* changed);

  void OnModify(Notice& notice) override;
  void OnUnread() override;
  void OnDeparture(Notifications& extra) const override;
  void QueueRelated(Notifications& extra) const override { QueueDriveModify(extra, {}); }
  // Also queues the array's notice.
  void QueueDriveModify(Notifications& extra, const DriveExtents& previous) const;

  const VDS_OBJECT_ID parentId;
  LunInformation identification{kNotRead};
};

}  // namespace VDS
