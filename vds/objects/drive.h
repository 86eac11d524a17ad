#pragma once

#include "vds/objects/extents.h"
#include "vds/objects/node.h"

namespace VDS {

// A physical drive of an array.
class Drive final : public ArrayMember<Drive, DriveInterface, VDS_DRIVE_PROP2> {
 public:
  static constexpr std::wstring_view kClassName = L"VDS::Drive";
  static constexpr Kind kKind{Tag::Drive,    VDS_OT_DRIVE,  L"drive", L"drives", L"Failed to get drive properties",
                              &kDriveEvents, Tag::Subsystem};

  using ArrayMember::ArrayMember;

  // Falls back to the older record, which knows no enclosure, bus type or spindle speed.
  static HRESULT ReadProperties(const DriveInterface& drive, Owned<VDS_DRIVE_PROP2>& out);

  // A refusal counts as success if the drive already is what was asked for.
  HRESULT SetHotSpare() { return ChangeHotSpare(true); }
  HRESULT ClearHotSpare() { return ChangeHotSpare(false); }

  HRESULT StartBlink() const { return Blink(&MaintenanceInterface::StartMaintenance); }
  HRESULT StopBlink() const { return Blink(&MaintenanceInterface::StopMaintenance); }

  // The caller of these holds the tree lock.
  std::wstring_view GetFriendlyName() const;
  bool IsHotSpare() const;
  ULONG GetEnclosureNumber() const;  // the bus number if the provider knows no enclosure
  ULONGLONG GetLargestFreeExtentSize() const;
  ULONG GetUsedExtentCount() const;

  void Dump(std::wostream& out, const std::wstring& indent) const override;

 private:
  HRESULT ChangeHotSpare(bool wanted);

  HRESULT RefreshDetails(const DriveInterface& drive, bool* changed) override;
  void OnModify(Notice& notice) override;
  void QueueRelated(Notifications& extra) const override { QueueLunModify(extra, {}); }
  // Also queues the array's notice.
  void QueueLunModify(Notifications& extra, const DriveExtents& previous) const;

  DriveExtents extents;
};

}  // namespace VDS
