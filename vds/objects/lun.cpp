#include "vds/objects/lun.h"

#include "vds/objects/disk.h"
#include "vds/objects/hw_provider.h"
#include "vds/objects/subsystem.h"
#include "vds/text.h"

namespace VDS {
namespace {

constexpr Name kFlags[] = {NAMED(VDS_LF_LBN_REMAP_ENABLED),
                           NAMED(VDS_LF_READ_BACK_VERIFY_ENABLED),
                           NAMED(VDS_LF_WRITE_THROUGH_CACHING_ENABLED),
                           NAMED(VDS_LF_HARDWARE_CHECKSUM_ENABLED),
                           NAMED(VDS_LF_READ_CACHE_ENABLED),
                           NAMED(VDS_LF_WRITE_CACHE_ENABLED),
                           NAMED(VDS_LF_MEDIA_SCAN_ENABLED),
                           NAMED(VDS_LF_CONSISTENCY_CHECK_ENABLED),
                           NAMED(VDS_LF_SNAPSHOT)};

constexpr Name kTypes[] = {
    NAMED(VDS_LT_UNKNOWN), NAMED(VDS_LT_DEFAULT), NAMED(VDS_LT_FAULT_TOLERANT), NAMED(VDS_LT_NON_FAULT_TOLERANT),
    NAMED(VDS_LT_SIMPLE),  NAMED(VDS_LT_SPAN),    NAMED(VDS_LT_STRIPE),         NAMED(VDS_LT_MIRROR),
    NAMED(VDS_LT_PARITY),  NAMED(VDS_LT_RAID2),   NAMED(VDS_LT_RAID3),          NAMED(VDS_LT_RAID4),
    NAMED(VDS_LT_RAID5),   NAMED(VDS_LT_RAID6),   NAMED(VDS_LT_RAID01),         NAMED(VDS_LT_RAID03),
    NAMED(VDS_LT_RAID05),  NAMED(VDS_LT_RAID10),  NAMED(VDS_LT_RAID15),         NAMED(VDS_LT_RAID30),
    NAMED(VDS_LT_RAID50),  NAMED(VDS_LT_RAID51),  NAMED(VDS_LT_RAID53),         NAMED(VDS_LT_RAID60),
    NAMED(VDS_LT_RAID61)};

constexpr Name kStatuses[] = {NAMED(VDS_LS_UNKNOWN), NAMED(VDS_LS_ONLINE), NAMED(VDS_LS_NOT_READY),
                              NAMED(VDS_LS_OFFLINE), NAMED(VDS_LS_FAILED)};

// Unlike a volume's dump, this one does not name VDS_TS_RESTRIPING.
constexpr Name kTransitionStates[] = {NAMED(VDS_TS_UNKNOWN), NAMED(VDS_TS_STABLE), NAMED(VDS_TS_EXTENDING),
                                      NAMED(VDS_TS_SHRINKING), NAMED(VDS_TS_RECONFIGING)};

// Some providers answer with bare Win32 codes.
bool CannotBlinkItself(HRESULT hr, bool opened) {
  return hr == VDS_E_NOT_SUPPORTED || hr == static_cast<HRESULT>(ERROR_NOT_SUPPORTED) ||
         hr == static_cast<HRESULT>(ERROR_INVALID_PARAMETER) || (hr == E_NOINTERFACE && !opened);
}

bool BlinkDrive(const Service& service, const VDS_DRIVE_EXTENT& extent, HRESULT (Drive::*blink)() const) {
  const Ref<Drive> drive = service.Find<Drive>(extent.id);
  return drive && SUCCEEDED((*drive.*blink)());
}

std::optional<VDS_HWPROVIDER_TYPE> ProviderTypeOf(const Object& subsystem) {
  const auto* provider = dynamic_cast<const HwProvider*>(subsystem.GetParent());
  return provider ? std::optional(provider->type) : std::nullopt;
}

}  // namespace

Lun::Lun(const Object& subsystem, const VDS_LUN_PROP& fresh)
    : ArrayMember(subsystem, fresh), providerType(ProviderTypeOf(subsystem)), parentId(subsystem.id) {
  service.NoteArrival(*this);
  shownIn = service.Rescans();
}

Lun::~Lun() = default;

void Lun::Detach() noexcept {
  if (InTree()) service.NoteDeparture(*this);
  pairing.other = {};
  ArrayMember::Detach();
}

Ref<Disk> Lun::GetDisk() const {
  service.AssertLocked();
  const Ref<Disk>& disk = pairing.other;
  return disk && disk->InTree() ? disk : Ref<Disk>();
}

bool Lun::HasDisk() const {
  Holder<IVdsDisk, Tracing::Off> probe;
  return SUCCEEDED(Open(probe));
}

// Every step runs whatever became of the others; the first failure is the result. A pairing that the new facts
// change is a change of the LUN.
HRESULT Lun::RefreshDetails(const LunInterface& lun, bool* changed) {
  const Ref<Disk> before = service.GetDiskForLun(*this);
  const HRESULT identified = RefreshIdentification(lun, changed);
  RefreshMultipath(changed);
  const HRESULT laidOut = RefreshPlexExtents<LunPlexInterface, Tracing::On>(*this, lun, L"drive", changed);
  const HRESULT associated = RefreshAssociatedTargets(changed);
  service.ReadWord(*this);
  if (service.GetDiskForLun(*this).Get() != before.Get()) *changed = true;
  return FAILED(identified) ? identified : FAILED(laidOut) ? laidOut : associated;
}

HRESULT Lun::ReadIdentification() {
  const Guard lock = service.Lock();
  if (!InTree()) return VDS_E_OBJECT_DELETED;
  LunInterface lun;
  if (const HRESULT hr = Open(lun); FAILED(hr)) return hr;
  bool changed = false;
  return RefreshIdentification(lun, &changed);
}

// A LUN whose identification has never been read may be the one that any disk shows, until it is read.
HRESULT Lun::RefreshIdentification(const LunInterface& lun, bool* changed) {
  LunInformation fresh;
  const HRESULT hr = lun.GetIdentificationData(&fresh);
  // Hosts match on this spelling.
  if (FAILED(hr)) Log(L"Failed to get indentification data with LUN ", id, L", hr=0x", Hex(hr));
  bool stored = false;
  if (SUCCEEDED(hr) && identification.Update(fresh, true, &stored)) *changed = true;
  if (stored) service.NoteIdentification(*this, identification);
  // One whose provider does not give identification at all never will: no disk is found for it by that.
  service.NoteUnidentified(*this, identification.m_version == kNotRead && hr != E_NOTIMPL && hr != VDS_E_NOT_SUPPORTED);
  return hr;
}

void Lun::RefreshMultipath(bool* changed) {
  LunMpioInterface mpio;
  TaskArray<VDS_PATH_INFO> paths;
  const bool valid = SUCCEEDED(Open(mpio)) && SUCCEEDED(mpio.GetPathInfo(paths));
  if (std::exchange(mpioValid, valid) != valid) *changed = true;
}

HRESULT Lun::RefreshAssociatedTargets(bool* changed) {
  LunIscsiInterface iscsi;
  HRESULT hr = Open(iscsi);
  if (hr == E_NOINTERFACE) return S_OK;
  if (FAILED(hr)) {
    Log(L"Failed to get IVdsLunIscsi interface with LUN ", id, L", hr=0x", Hex(hr));
    return hr;
  }
  EnumVdsObjectInterface items;
  hr = iscsi.QueryAssociatedTargets(items);
  if (SUCCEEDED(hr)) return RefreshAssociated<IscsiTarget>(items, targets, changed);
  LogFailedCall(L"QueryAssociatedTargets", hr);
  return hr;
}

void Lun::OnModify(Notice& notice) {
  const DriveExtents previous = extents;
  bool changed = false;
  const HRESULT hr = Refresh(&changed);
  // For a LUN, and for no other class, "not found" also means gone. A list that holds it, or an answer, shows it.
  if (kLunEvents.Classify(notice.event) == Change::Arrival || !IsGone(hr)) {
    shownIn = service.Rescans();
    gone = 0;
  }
  if (IsGone(hr) && !gone) gone = service.Facts();
  if (Conclude(notice, IsGone(hr) ? VDS_E_OBJECT_DELETED : hr, changed)) QueueDriveModify(notice.extra, previous);
}

void Lun::OnDeparture(Notifications& extra) const {
  if (!gone) gone = service.Facts();
  ArrayMember::OnDeparture(extra);
}

// The rescan found VDS without it, unless it showed it since or a refresh found it gone before.
void Lun::Missed(std::uint64_t marking, std::uint64_t rescan) {
  if (shownIn < rescan && (!gone || gone > marking)) gone = marking;
}

// Its word was not read: it may name another disk now, also when VDS says once that it is gone.
void Lun::OnUnread() { service.DoubtWord(*this); }

void Lun::QueueDriveModify(Notifications& extra, const DriveExtents& previous) const {
  QueueOtherEnds(kDriveEvents, &VDS_DRIVE_EXTENT::id, extents, previous, extra);
  QueueParentSubsystemModify(*this, extra);
}

HRESULT Lun::SetMask(std::wstring unmaskingList) const {
  Guard lock = service.Lock();
  LunInterface lun;
  if (const HRESULT hr = Open(lun); FAILED(hr)) {
    Log(L"Failed to get IVdsLUN interface for ", id, L" setting mask, hr=0x", Hex(hr));
    return hr;
  }
  const HRESULT hr = lun.SetMask(unmaskingList.data());
  lock.unlock();
  SUCCEEDED(hr) ? AnnounceChange()
                : Log(L"Failed to set new mask to ", unmaskingList, L" for ", id, L", hr=0x", Hex(hr));
  return hr;
}

HRESULT Lun::StartBlink() const {
  const Guard lock = service.Lock();
  bool opened = false;
  if (const HRESULT hr = Blink(&MaintenanceInterface::StartMaintenance, &opened); !CannotBlinkItself(hr, opened))
    return hr;

  auto extent = extents.begin();
  while (extent != extents.end() && BlinkDrive(service, *extent, &Drive::StartBlink)) ++extent;
  if (extent == extents.end()) return S_OK;
  // Half a LUN blinking would send somebody to the wrong drives.
  for (++extent; extent != extents.begin();) BlinkDrive(service, *--extent, &Drive::StopBlink);
  return VDS_E_NOT_SUPPORTED;
}

HRESULT Lun::StopBlink() const {
  const Guard lock = service.Lock();
  bool opened = false;
  HRESULT hr = Blink(&MaintenanceInterface::StopMaintenance, &opened);
  if (!CannotBlinkItself(hr, opened)) return hr;
  hr = S_OK;
  for (const VDS_DRIVE_EXTENT& extent : extents) {
    if (!BlinkDrive(service, extent, &Drive::StopBlink)) hr = VDS_E_NOT_SUPPORTED;
  }
  return hr;
}

void Lun::Dump(std::wostream& out, const std::wstring& indent) const {
  const Lines line(out, indent);
  line(L"LUN ID: ", id);
  line(L"Name: ", properties.pwszFriendlyName);
  line(L"Identification: ", properties.pwszIdentification);
  line(L"Unmasking List: ", properties.pwszUnmaskingList);
  line(L"Size: ", FormatSize(properties.ullSize));
  line.Flags(L"Flags:", properties.ulFlags, kFlags);
  line(L"Type: ", NameOf(properties.type, kTypes));
  line(L"Status: ", NameOf(properties.status, kStatuses));
  line(L"Health: ", properties.health);
  line(L"Transition State: ", NameOf(properties.TransitionState, kTransitionStates));
  line(L"Rebuild Priority: ", properties.sRebuildPriority);
  line(L"MPIO valid: ", TrueFalse(mpioValid));
  const auto* subsystem = dynamic_cast<const Subsystem*>(parent);
  if (subsystem && subsystem->supportedInterconnects & VDS_ITF_ISCSI) line.List(L"Associated iSCSI targets:", targets);
  DumpLunInformation(out, indent, identification);
  line.Empty();
  line(L"Extents:");
  line.DriveExtents(extents);
}

}  // namespace VDS
