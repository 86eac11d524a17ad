#include "vds/objects/drive.h"

#include "vds/text.h"

namespace VDS {
namespace {

constexpr ULONG kNoEnclosure = 0xFFFFFFFF;

constexpr Name kFlags[] = {NAMED(VDS_DRF_HOTSPARE), NAMED(VDS_DRF_ASSIGNED), NAMED(VDS_DRF_UNASSIGNED),
                           NAMED(VDS_DRF_HOTSPARE_IN_USE), NAMED(VDS_DRF_HOTSPARE_STANDBY)};

constexpr Name kStatuses[] = {NAMED(VDS_DRS_UNKNOWN), NAMED(VDS_DRS_ONLINE), NAMED(VDS_DRS_NOT_READY),
                              NAMED(VDS_DRS_OFFLINE), NAMED(VDS_DRS_FAILED), NAMED(VDS_DRS_REMOVED)};

// No other dump names these.
constexpr Name kCardBusTypes[] = {NAMED(VDSBusTypeSd), NAMED(VDSBusTypeMmc)};

}  // namespace

HRESULT Drive::ReadProperties(const DriveInterface& drive, Owned<VDS_DRIVE_PROP2>& out) {
  if (SUCCEEDED(ReadProperties2<Drive2Interface>(drive, out))) return S_OK;
  Owned<VDS_DRIVE_PROP> old;
  const HRESULT hr = drive.GetProperties(&old);
  if (FAILED(hr)) return hr;
  out.Assign({.id = old.id,
              .ullSize = old.ullSize,
              .pwszFriendlyName = old.pwszFriendlyName,
              .pwszIdentification = old.pwszIdentification,
              .ulFlags = old.ulFlags,
              .status = old.status,
              .health = old.health,
              .sInternalBusNumber = old.sInternalBusNumber,
              .sSlotNumber = old.sSlotNumber,
              .ulEnclosureNumber = kNoEnclosure});
  return hr;
}

HRESULT Drive::RefreshDetails(const DriveInterface& drive, bool* changed) {
  TaskArray<VDS_DRIVE_EXTENT> returned;
  const HRESULT hr = drive.QueryExtents(returned);
  if (FAILED(hr)) {
    LogFailedCall(L"QueryExtents", hr);
    return hr;
  }
  const DriveExtents previous = std::exchange(extents, DriveExtents(returned.begin(), returned.end()));
  if (!SameItems(previous, extents, SameExtent())) *changed = true;
  return hr;
}

void Drive::OnModify(Notice& notice) {
  const DriveExtents previous = extents;
  bool changed = false;
  const HRESULT hr = Refresh(&changed);
  if (Conclude(notice, hr, changed)) QueueLunModify(notice.extra, previous);
}

void Drive::QueueLunModify(Notifications& extra, const DriveExtents& previous) const {
  QueueOtherEnds(kLunEvents, &VDS_DRIVE_EXTENT::LunId, extents, previous, extra);
  QueueParentSubsystemModify(*this, extra);
}

HRESULT Drive::ChangeHotSpare(bool wanted) {
  Guard lock = service.Lock();
  DriveInterface drive;
  HRESULT hr = OpenFor(drive, wanted ? L"making a hotspare" : L"removing as hotspare");
  if (FAILED(hr)) return hr;
  hr = wanted ? drive.SetFlags(VDS_DRF_HOTSPARE) : drive.ClearFlags(VDS_DRF_HOTSPARE);
  if (FAILED(hr) && IsHotSpare() == wanted) hr = S_OK;
  lock.unlock();
  if (SUCCEEDED(hr)) {
    AnnounceChange();
  } else {
    Log(wanted ? L"!Failed to set hot spare for " : L"!Failed to remove hot spare for ", id, L", hr=0x", Hex(hr));
  }
  return hr;
}

std::wstring_view Drive::GetFriendlyName() const {
  service.AssertLocked();
  return Text(properties.pwszFriendlyName);
}

bool Drive::IsHotSpare() const {
  service.AssertLocked();
  return properties.ulFlags & (VDS_DRF_HOTSPARE | VDS_DRF_HOTSPARE_IN_USE | VDS_DRF_HOTSPARE_STANDBY);
}

ULONG Drive::GetEnclosureNumber() const {
  service.AssertLocked();
  const ULONG enclosure = properties.ulEnclosureNumber;
  return enclosure != kNoEnclosure ? enclosure : static_cast<ULONG>(properties.sInternalBusNumber);
}

ULONGLONG Drive::GetLargestFreeExtentSize() const {
  service.AssertLocked();
  ULONGLONG largest = 0;
  for (const VDS_DRIVE_EXTENT& extent : extents) {
    if (!extent.bUsed) largest = std::max(largest, extent.ullSize);
  }
  return largest;
}

ULONG Drive::GetUsedExtentCount() const {
  service.AssertLocked();
  return static_cast<ULONG>(std::ranges::count_if(extents, &VDS_DRIVE_EXTENT::bUsed));
}

void Drive::Dump(std::wostream& out, const std::wstring& indent) const {
  const Lines line(out, indent);
  line(L"Drive ID: ", id);
  line(L"Name: ", properties.pwszFriendlyName);
  line(L"Identification: ", properties.pwszIdentification);
  line(L"Size: ", FormatSize(properties.ullSize));
  line(L"Bus Number: ", properties.sInternalBusNumber);
  line(L"Slot Number: ", properties.sSlotNumber);
  line.Flags(L"Flags:", properties.ulFlags, kFlags);
  line(L"Status: ", NameOf(properties.status, kStatuses));
  line(L"Health: ", properties.health);
  line(L"Enclosure Number: ", properties.ulEnclosureNumber);
  line(L"Bus Type: ", NameOf(properties.busType, kCardBusTypes, BusTypeName(properties.busType)));
  line(L"Spindle Speed: ", properties.ulSpindleSpeed);
  line.DriveExtents(extents);
}

}  // namespace VDS
