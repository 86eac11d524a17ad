// Keeping the tree in step with VDS without notifications: enumeration, and a rescan by mark and sweep.
#include "vds/objects/disk.h"
#include "vds/objects/hba_port.h"
#include "vds/objects/hw_provider.h"
#include "vds/objects/iscsi_initiator_adapter.h"
#include "vds/objects/lun.h"
#include "vds/service.h"

namespace VDS {
namespace {

// Null for the kinds whose departure a rescan does not tell.
const EventCodes* SweptEvents(Tag tag) {
  switch (tag) {
    case Tag::Disk:
    case Tag::UnallocatedDisk: return &kDiskEvents;
    case Tag::Pack: return &kPackEvents;
    case Tag::Lun: return &kLunEvents;
    case Tag::Controller: return &kControllerEvents;
    case Tag::Subsystem: return &kSubsystemEvents;
    case Tag::Volume: return &kVolumeEvents;
    case Tag::Drive: return &kDriveEvents;
    default: return nullptr;
  }
}

bool LeavesSilently(Tag tag) { return tag == Tag::HbaPort || tag == Tag::HwProvider || tag == Tag::SwProvider; }

// The ancestor that hangs directly under the service; the object itself if it does. Null for an object whose
// ancestors do not reach the service.
const Object* TopOf(const Object& object) {
  const Object* top = &object;
  for (const Object* above = top->GetParent(); above; above = above->GetParent()) {
    if (above->tag == Tag::Service) return top;
    top = above;
  }
  return nullptr;
}

// Logs the failure of one of the service's own queries.
bool Answered(HRESULT hr, const wchar_t* failure) {
  if (FAILED(hr)) Log(failure, L", hr=0x", Hex(hr));
  return SUCCEEDED(hr);
}

}  // namespace

void Service::EnumerateHbaPorts() {
  ServiceHbaInterface hba;
  EnumVdsObjectInterface ports;
  const bool listed = Answered(vds.QueryInterface(hba), L"QueryInterface to get IVdsServiceHba failed") &&
                      Answered(hba.QueryHbaPorts(ports), L"QueryHbaPorts failed") &&
                      SUCCEEDED(HbaPort::Enumerate(ports, *this));
  if (!listed) KeepUnlisted({Tag::HbaPort});
}

void Service::EnumerateIscsiInitiatorAdapters() {
  ServiceIscsiInterface iscsi;
  EnumVdsObjectInterface adapters;
  if (Answered(vds.QueryInterface(iscsi), L"QueryInterface to get IVdsServiceIscsi failed") &&
      Answered(iscsi.QueryInitiatorAdapters(adapters), L"QueryInitiatorAdapters failed")) {
    IscsiInitiatorAdapter::Enumerate(adapters, *this);
  }
}

void Service::EnumerateProviders(Notifications& arrivals) {
  constexpr DWORD kBothKinds = VDS_QUERY_SOFTWARE_PROVIDERS | VDS_QUERY_HARDWARE_PROVIDERS;
  EnumVdsObjectInterface providers;
  const bool listed = Answered(vds.QueryProviders(kBothKinds, providers), L"QueryProviders failed") &&
                      SUCCEEDED(Provider::Enumerate(providers, *this, arrivals));
  if (!listed) KeepUnlisted({Tag::HwProvider, Tag::SwProvider});
}

void Service::EnumerateUnallocatedDisks(Notifications& arrivals) {
  EnumVdsObjectInterface disks;
  const bool listed = Answered(vds.QueryUnallocatedDisks(disks), L"QueryUnallocatedDisks failed") &&
                      SUCCEEDED(Disk::Enumerate(disks, arrivals));
  if (!listed) KeepUnlisted({Tag::UnallocatedDisk});
}

// A list that could not be read to its end says nothing about those it did not reach: they stay, with all below them.
void Service::KeepUnlisted(std::initializer_list<Tag> kinds) {
  AssertLocked();
  std::vector<Object*> kept;
  for (const auto& [objectId, object] : index) {
    const Object* top = TopOf(*object);
    if (top && !top->present && std::ranges::find(kinds, top->tag) != kinds.end()) kept.push_back(object.Get());
  }
  for (Object* object : kept) object->present = true;
}

HRESULT Service::RefreshProperties(bool* changed) {
  const Guard lock = Lock();
  Owned<VDS_SERVICE_PROP> fresh;
  HRESULT hr = vds.Refresh();
  if (SUCCEEDED(hr)) hr = vds.GetProperties(&fresh);
  if (SUCCEEDED(hr)) *changed = properties.Update(fresh);
  return hr;
}

HRESULT Service::RefreshHwProviders() {
  const Guard lock = Lock();
  // Only the answer matters: it shows that the service is alive. The list is let go before the providers are asked.
  HRESULT hr = [this] {
    EnumVdsObjectInterface unused;
    return vds.QueryProviders(VDS_QUERY_SOFTWARE_PROVIDERS, unused);
  }();
  for (const auto& [providerId, provider] : hwProviders) {
    bool changed = false;
    if (SUCCEEDED(hr)) hr = provider->Refresh(&changed);
  }
  return hr;
}

HRESULT Service::Reenumerate() {
  const Guard lock = Lock();
  Owned<VDS_SERVICE_PROP> fresh;
  HRESULT hr = vds.Reenumerate();
  if (SUCCEEDED(hr)) hr = vds.GetProperties(&fresh);
  if (SUCCEEDED(hr)) properties.Update(fresh);
  return hr;
}

HRESULT Service::ReenumerateAll() {
  const Guard lock = Lock();
  for (const auto& [providerId, provider] : hwProviders) {
    if (const HRESULT hr = provider->Reenumerate(); FAILED(hr)) return hr;
  }
  return Reenumerate();
}

HRESULT Service::Rescan(bool* changed) {
  Guard lock = Lock();
  *changed = false;
  HRESULT hr = S_OK;
  const auto refresh = [&](auto& object, auto method) {
    bool differs = false;
    if (SUCCEEDED(hr)) hr = (object.*method)(&differs);
    *changed |= differs;
  };
  for (const auto& [providerId, provider] : hwProviders) refresh(*provider, &HwProvider::Refresh);
  refresh(*this, &Service::RefreshProperties);

  Mark(lock);
  Sweep(lock);
  return hr;
}

// The marks are cleared and set again within one hold of the lock, so a rescan that overlaps this one (it can only
// come in while the sinks are called) always finds a whole marking, and no rescan has to wait for another.
void Service::Mark(Guard& lock) {
  const auto markAll = [this](bool present) {
    for (const auto& [objectId, object] : index) object->present = present;
  };
  markAll(false);
  marked = facts;
  ++rescans;
  try {
    Notifications arrivals;
    EnumerateHbaPorts();
    EnumerateProviders(arrivals);
    EnumerateUnallocatedDisks(arrivals);
    Process(arrivals, lock);
  } catch (...) {
    markAll(true);
    throw;
  }
}

void Service::Sweep(Guard& lock) {
  Notifications departures;
  QueueDepartures(departures);
  Process(departures, lock);
}

void Service::QueueDepartures(Notifications& departures) {
  AssertLocked();
  std::vector<Ref<Object>> missing;
  for (const auto& [objectId, object] : index) {
    if (!object->present && !object->touched) missing.push_back(object);
  }
  std::ranges::sort(missing, GuidLess(), [](const Ref<Object>& object) { return object->id; });
  for (const Ref<Object>& object : missing) {
    if (!object->InTree()) continue;  // it went with its provider
    if (const EventCodes* events = SweptEvents(object->tag)) departures.push_back(events->Departure(object->id));
    if (auto* lun = dynamic_cast<Lun*>(object.Get())) lun->Missed(marked, rescans);
    if (LeavesSilently(object->tag)) object->Detach();
  }
}

}  // namespace VDS
