/*
 * Keeps a storage array's node in step with VDS and starts the creation of LUNs on it. A refresh
 * reads the interconnects, then queues arrivals for the controllers, LUNs, drives and iSCSI
 * targets that VDS lists; a notice decides in OnModify which of these arrivals are passed on. The
 * list of LUNs is also kept, with the reason it may be incomplete, so that LacksLuns can later
 * compare it with the tree. Creation opens the array under the lock and hands the caller a task
 * that follows the asynchronous work.
 */
#include "vds/objects/subsystem.h"

#include "vds/objects/hw_provider.h"
#include "vds/text.h"

namespace VDS {
namespace {

constexpr Name kFlags[] = {NAMED(VDS_SF_LUN_MASKING_CAPABLE),          NAMED(VDS_SF_LUN_PLEXING_CAPABLE),
                           NAMED(VDS_SF_LUN_REMAPPING_CAPABLE),        NAMED(VDS_SF_DRIVE_EXTENT_CAPABLE),
                           NAMED(VDS_SF_HARDWARE_CHECKSUM_CAPABLE),    NAMED(VDS_SF_RADIUS_CAPABLE),
                           NAMED(VDS_SF_READ_BACK_VERIFY_CAPABLE),     NAMED(VDS_SF_WRITE_THROUGH_CACHING_CAPABLE),
                           NAMED(VDS_SF_SUPPORTS_FAULT_TOLERANT_LUNS), NAMED(VDS_SF_SUPPORTS_NON_FAULT_TOLERANT_LUNS),
                           NAMED(VDS_SF_SUPPORTS_SIMPLE_LUNS),         NAMED(VDS_SF_SUPPORTS_SPAN_LUNS),
                           NAMED(VDS_SF_SUPPORTS_STRIPE_LUNS),         NAMED(VDS_SF_SUPPORTS_MIRROR_LUNS),
                           NAMED(VDS_SF_SUPPORTS_PARITY_LUNS),         NAMED(VDS_SF_SUPPORTS_AUTH_CHAP),
                           NAMED(VDS_SF_SUPPORTS_AUTH_MUTUAL_CHAP),    NAMED(VDS_SF_SUPPORTS_SIMPLE_TARGET_CONFIG),
                           NAMED(VDS_SF_SUPPORTS_LUN_NUMBER),          NAMED(VDS_SF_SUPPORTS_MIRRORED_CACHE),
                           NAMED(VDS_SF_READ_CACHING_CAPABLE),         NAMED(VDS_SF_WRITE_CACHING_CAPABLE),
                           NAMED(VDS_SF_MEDIA_SCAN_CAPABLE),           NAMED(VDS_SF_CONSISTENCY_CHECK_CAPABLE)};

// These bits belong to ulSupportedRaidTypeFlags, a field apart from ulFlags, so the two tables
// cannot be merged: the same bit means something else in each.
constexpr Name kRaidTypes[] = {
    NAMED(VDS_SF_SUPPORTS_RAID2_LUNS),  NAMED(VDS_SF_SUPPORTS_RAID3_LUNS),  NAMED(VDS_SF_SUPPORTS_RAID4_LUNS),
    NAMED(VDS_SF_SUPPORTS_RAID5_LUNS),  NAMED(VDS_SF_SUPPORTS_RAID6_LUNS),  NAMED(VDS_SF_SUPPORTS_RAID01_LUNS),
    NAMED(VDS_SF_SUPPORTS_RAID03_LUNS), NAMED(VDS_SF_SUPPORTS_RAID05_LUNS), NAMED(VDS_SF_SUPPORTS_RAID10_LUNS),
    NAMED(VDS_SF_SUPPORTS_RAID15_LUNS), NAMED(VDS_SF_SUPPORTS_RAID30_LUNS), NAMED(VDS_SF_SUPPORTS_RAID50_LUNS),
    NAMED(VDS_SF_SUPPORTS_RAID51_LUNS), NAMED(VDS_SF_SUPPORTS_RAID53_LUNS), NAMED(VDS_SF_SUPPORTS_RAID60_LUNS),
    NAMED(VDS_SF_SUPPORTS_RAID61_LUNS)};

constexpr Name kStatuses[] = {NAMED(VDS_SSS_UNKNOWN), NAMED(VDS_SSS_ONLINE), NAMED(VDS_SSS_NOT_READY),
                              NAMED(VDS_SSS_OFFLINE), NAMED(VDS_SSS_FAILED), NAMED(VDS_SSS_PARTIALLY_MANAGED)};

constexpr Name kInterconnects[] = {NAMED(VDS_ITF_PCI_RAID), NAMED(VDS_ITF_FIBRE_CHANNEL), NAMED(VDS_ITF_ISCSI),
                                   NAMED(VDS_ITF_SAS)};

// The drives' ids as VDS takes them: in task memory, and null for none.
struct DriveIds : TaskArray<VDS_OBJECT_ID> {
  explicit DriveIds(const std::vector<Ref<Drive>>& drives) {
    data = AllocateItems<VDS_OBJECT_ID>(drives.size());
    for (const Ref<Drive>& drive : drives) data[count++] = drive->id;
  }
};

// Only queues the departures. The children stay in the map, which must not change while it is
// being walked.
template <class T> void QueueChildDepartures(const Children<T>& children, Notifications& extra) {
  for (const auto& [id, child] : children) extra.push_back(T::kKind.events->Departure(id));
}

}  // namespace

HRESULT Subsystem::ReadProperties(const SubsystemInterface& subsystem, Owned<VDS_SUB_SYSTEM_PROP2>& out) {
  // Any failure of the newer record leads to the older one, and the caller then sees only the
  // older call's result. The fields that the older record lacks stay zero.
  if (SUCCEEDED(ReadProperties2<Subsystem2Interface>(subsystem, out))) return S_OK;
  Owned<VDS_SUB_SYSTEM_PROP> old;
  const HRESULT hr = subsystem.GetProperties(&old);
  if (SUCCEEDED(hr)) {
    out.Assign({.id = old.id,
                .pwszFriendlyName = old.pwszFriendlyName,
                .pwszIdentification = old.pwszIdentification,
                .ulFlags = old.ulFlags,
                .ulStripeSizeFlags = old.ulStripeSizeFlags,
                .status = old.status,
                .health = old.health,
                .sNumberOfInternalBuses = old.sNumberOfInternalBuses,
                .sMaxNumberOfSlotsEachBus = old.sMaxNumberOfSlotsEachBus,
                .sMaxNumberOfControllers = old.sMaxNumberOfControllers,
                .sRebuildPriority = old.sRebuildPriority});
  }
  return hr;
}

Ref<Object> Subsystem::FindParent(const Notice& notice, const SubsystemInterface& subsystem) {
  return AskForParent(notice, subsystem, &SubsystemInterface::GetProvider);
}

void Subsystem::RefreshChildren(Notifications& arrivals, Notifications& targetArrivals) {
  UpdateSupportedInterconnects();
  ListChildren<Controller>(&SubsystemInterface::QueryControllers, L"QueryControllers", arrivals, VDS_E_NOT_SUPPORTED);
  ListLuns(arrivals);
  ListChildren<Drive>(&SubsystemInterface::QueryDrives, L"QueryDrives", arrivals);
  ListChildren<IscsiTarget>(&SubsystemIscsiInterface::QueryTargets, L"QueryTargets", targetArrivals,
                            VDS_E_NOT_SUPPORTED);
}

// Each item that could not be read may be a LUN that the tree holds, that the list does not name, and that VDS does
// not say now is gone (it is asked only then); only more such items than there are of those show that the tree may lack
// a LUN.
Subsystem::LunList Subsystem::ReadLunList(Notifications& arrivals, const VDS_OBJECT_ID& except) const {
  // The queue may already hold arrivals of other children, as RefreshChildren lists the
  // controllers first. With two of them queued, `first` is 2 and only the records from there on
  // are taken as LUN ids.
  const std::size_t first = arrivals.size();
  Unread unread;
  LunList list;
  const HRESULT hr = ListChildren<Lun>(&SubsystemInterface::QueryLuns, L"QueryLuns", arrivals, S_OK, &unread);
  for (const VDS_NOTIFICATION& record : std::span(arrivals).subspan(first)) list.ids.push_back(IdOf(record));
  // The binary searches here and in ListsNoLonger need this order, made with the same GuidLess.
  std::ranges::sort(list.ids, GuidLess());
  const auto unnamed = unread.items == 0 ? 0 : std::ranges::count_if(luns, [&](const auto& entry) {
    const auto& [lunId, lun] = entry;
    Owned<VDS_LUN_PROP> fresh;
    return lunId != except && !lun->touched && !std::ranges::binary_search(list.ids, lunId, GuidLess()) &&
           !IsGone(lun->ReadFreshProperties(fresh));
  });
  // With two unreadable items and one LUN of the tree unaccounted for, 2 > 1 and the first item's
  // failure is kept. With two such LUNs each item may be one of them, and the result is S_OK. A
  // list that broke off reports its own failure whatever the counts.
  list.lacks = FAILED(hr) ? hr : unread.items > static_cast<std::size_t>(unnamed) ? unread.first : S_OK;
  return list;
}

// A rescan takes a LUN that the list cannot read from the tree, and its departure lists the array's LUNs again.
void Subsystem::ListLuns(Notifications& arrivals) {
  LunList list = ReadLunList(arrivals);
  listedLuns = std::move(list.ids);
  lunsUnlisted = list.lacks;
}

// An item that cannot be read may be that LUN, unless a LUN of the tree that the list does not name may be it.
bool Subsystem::ListsNoLonger(const VDS_OBJECT_ID& lunId) const {
  // The arrivals are thrown away, as this only asks. Passing the LUN as `except` keeps it from
  // excusing an unreadable item: with one such item and only this LUN unnamed, the count is 0, 1 >
  // 0 makes the list incomplete, and the answer is false.
  Notifications listed;
  const LunList list = ReadLunList(listed, lunId);
  return SUCCEEDED(list.lacks) && !std::ranges::binary_search(list.ids, lunId, GuidLess());
}

HRESULT Subsystem::LacksLuns() const {
  service.AssertLocked();
  if (FAILED(lunsUnlisted)) return lunsUnlisted;
  // Compares the last list with the tree as it is now, without asking VDS again. The answer
  // therefore turns to S_OK by itself once the queued arrivals have been taken in.
  const bool untaken =
      std::ranges::any_of(listedLuns, [&](const VDS_OBJECT_ID& lunId) { return !service.Find<Lun>(lunId); });
  return untaken ? VDS_E_OBJECT_OUT_OF_SYNC : S_OK;
}

void Subsystem::UpdateSupportedInterconnects() {
  SubsystemInterconnectInterface interconnect;
  HRESULT hr = Open(interconnect);
  if (SUCCEEDED(hr)) {
    hr = interconnect.GetSupportedInterconnects(&supportedInterconnects);
    if (FAILED(hr)) Log(L"Failed to get supported interconnects of subsystem ", id, L", hr=0x", Hex(hr));
  } else if (hr != E_NOINTERFACE) {
    Log(L"Failed to get interface to query supported interconnects of subsystem ", id, L", hr=0x", Hex(hr));
  }
  if (FAILED(hr)) supportedInterconnects = InterconnectOfProvider();
}

ULONG Subsystem::InterconnectOfProvider() const {
  const auto* provider = dynamic_cast<const HwProvider*>(parent);
  if (!provider) Log(L"parent of subsystem ", id, L"is not a VDS::HwProvider setting supported interconnects!");
  // A parent that is not a hardware provider counts as an unknown type, and so falls to Fibre
  // Channel together with the types not named here.
  switch (provider ? provider->type : VDS_HWT_UNKNOWN) {
    case VDS_HWT_PCI_RAID: return VDS_ITF_PCI_RAID;
    case VDS_HWT_ISCSI: return VDS_ITF_ISCSI;
    case VDS_HWT_SAS: return VDS_ITF_SAS;
    default: return VDS_ITF_FIBRE_CHANNEL;
  }
}

// Targets arrive with every notice, so that the target of a new LUN is in the tree when the login needs it. The other
// children do not arrive again just because one of them has changed: each would raise the next notice.
void Subsystem::OnModify(Notice& notice) {
  // Notify strips kOwnEvent only from the value it classifies, so the bit can still be read here.
  // It marks a notice that a change in a child has raised.
  const bool raisedByChild = notice.event & kOwnEvent;
  Notifications arrivals;
  RefreshChildren(arrivals, notice.extra);
  bool changed = false;
  const HRESULT hr = Refresh(&changed);
  // Conclude comes first in the condition because it has to run for every notice. If it returns
  // false, the arrivals still pass when the refresh succeeded and VDS itself sent the notice;
  // after a child's notice they are dropped, which ends the chain. A failed refresh drops them
  // too.
  if (Conclude(notice, hr, changed) || (SUCCEEDED(hr) && !raisedByChild)) {
    notice.extra.insert(notice.extra.end(), arrivals.begin(), arrivals.end());
  } else if (FAILED(hr) && !IsGone(hr)) {
    KeepWithChildren();
  }
}

// An array that could not be read says nothing about its children, so a rescan must not take them for gone.
void Subsystem::KeepWithChildren() {
  present = true;
  const auto keep = [](const auto& family) {
    for (const auto& [childId, child] : family) child->present = true;
  };
  // Walks whatever Families() names, so a family added there is covered without a change here.
  // Only direct children are marked.
  std::apply([&](auto... family) { (keep(this->*family), ...); }, Families());
}

void Subsystem::OnDeparture(Notifications& extra) const {
  // Unlike KeepWithChildren this names each family itself, so a new family needs its own line
  // here, or its children get no departure from the array.
  QueueChildDepartures(controllers, extra);
  QueueChildDepartures(drives, extra);
  QueueChildDepartures(luns, extra);
  QueueChildDepartures(iscsiTargets, extra);
}

HRESULT Subsystem::Reenumerate() const {
  SubsystemInterface subsystem;
  const HRESULT hr = Open(subsystem);
  return SUCCEEDED(hr) ? subsystem.Reenumerate() : hr;
}

HRESULT Subsystem::QueryMaxLunCreateSize(VDS_LUN_TYPE type, const std::vector<Ref<Drive>>& members,
                                         ULONGLONG* out) const {
  const Guard lock = service.Lock();
  SubsystemInterface subsystem;
  if (const HRESULT hr = OpenFor(subsystem, L"getting max LUN create size"); FAILED(hr)) return hr;
  // Has to outlive the call below, which reads the ids from its memory.
  const DriveIds ids(members);
  VDS_HINTS hints{};
  return subsystem.QueryMaxLunCreateSize(type, ids.data, ids.count, &hints, out);
}

HRESULT Subsystem::CreateLun(VDS_LUN_TYPE type, ULONGLONG size, const std::vector<Ref<Drive>>& members,
                             Ref<Task>& out) {
  const Guard lock = service.Lock();
  // Cleared before anything can fail, so that a caller who passes in an older task does not take
  // it for the result of this call.
  out = {};
  SubsystemInterface subsystem;
  if (const HRESULT hr = OpenFor(subsystem, L"creating a LUN"); FAILED(hr)) return hr;
  // The task gets the array as well as its drives: for two drives the list has three entries.
  std::vector<Object*> affected{this};
  for (const Ref<Drive>& drive : members) affected.push_back(drive.Get());

  const DriveIds ids(members);
  VDS_HINTS hints{.ullExpectedMaximumSize = size};
  // An array and not a pointer to the literal, which C++ allows only as const.
  WCHAR nobody[] = L"";
  VdsAsyncInterface async;
  const HRESULT hr = subsystem.CreateLun(type, size, ids.data, ids.count, nobody, &hints, async);
  if (FAILED(hr)) Log(L"!Failed to create LUN on subsystem ", id, L", hr=0x", Hex(hr));
  // A task exists only if VDS accepted the request. S_OK means that the work has begun, not that
  // the LUN is there.
  if (SUCCEEDED(hr)) out = Task::Make<CreateLunTask>(affected, *this, async);
  return hr;
}

void Subsystem::Dump(std::wostream& out, const std::wstring& indent) const {
  const Lines line(out, indent);
  line(L"Subsystem ID: ", id);
  line(L"Name: ", properties.pwszFriendlyName);
  line(L"Identification: ", properties.pwszIdentification);
  line.Flags(L"Flags:", properties.ulFlags, kFlags);
  line.StripeSizes(properties.ulStripeSizeFlags);
  line.Flags(L"Supported RAID type flags:", properties.ulSupportedRaidTypeFlags, kRaidTypes);
  line(L"Status: ", NameOf(properties.status, kStatuses));
  line(L"Health: ", properties.health);
  line(L"Number of Internal Buses: ", properties.sNumberOfInternalBuses);
  line(L"Max Number of Slots on Each Bus: ", properties.sMaxNumberOfSlotsEachBus);
  line(L"Max Number of Controllers: ", properties.sMaxNumberOfControllers);
  line(L"Rebuild Priority: ", properties.sRebuildPriority);
  // Comes from UpdateSupportedInterconnects and not from the properties, so it may be the value
  // derived from the provider.
  line.Flags(L"Supported Interconnects:", supportedInterconnects, kInterconnects);
  line(L"Number of Enclosures: ", properties.ulNumberOfEnclosures);
  line.Empty();
}

}  // namespace VDS
