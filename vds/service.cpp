// The service's start, its index of objects, its dump and its shut-down.
#include "vds/service.h"

#include "vds/catcher.h"
#include "vds/objects/disk.h"
#include "vds/objects/hba_port.h"
#include "vds/objects/hw_provider.h"
#include "vds/objects/iscsi_initiator_adapter.h"
#include "vds/objects/sw_provider.h"
#include "vds/text.h"

namespace VDS {
namespace {

constexpr Name kFlags[] = {NAMED(VDS_SVF_SUPPORT_DYNAMIC),
                           NAMED(VDS_SVF_SUPPORT_FAULT_TOLERANT),
                           NAMED(VDS_SVF_SUPPORT_GPT),
                           NAMED(VDS_SVF_SUPPORT_DYNAMIC_1394),
                           NAMED(VDS_SVF_CLUSTER_SERVICE_CONFIGURED),
                           NAMED(VDS_SVF_AUTO_MOUNT_OFF),
                           NAMED(VDS_SVF_OS_UNINSTALL_VALID),
                           NAMED(VDS_SVF_EFI),
                           NAMED(VDS_SVF_SUPPORT_MIRROR),
                           NAMED(VDS_SVF_SUPPORT_RAID5)};

constexpr std::wstring_view kHbaPortLabel = L"HBAPORT";
constexpr std::wstring_view kAdapterLabel = L"ISCSI_INITIATOR_ADAPTER";

// A step of the start that must succeed.
void Require(HRESULT hr, const char* failure) {
  if (SUCCEEDED(hr)) return;
  Log(L'!', std::wstring(failure, failure + std::strlen(failure)), L", hr=0x", Hex(hr));
  throw Err(failure, hr);
}

void LoadLocalService(ServiceInterface& vds) {
  ServiceLoaderInterface loader;
  Require(loader.CreateInstance(), "VDS Service Loader unavailable");
  Require(loader.LoadService(nullptr, vds), "Failed to load VDS Service");
}

void RequireVersion11(const ServiceInterface& vds) {
  Holder<IVdsServiceHba, Tracing::Off> probe;
  if (const HRESULT hr = vds.QueryInterface(probe); FAILED(hr)) {
    Log(L"!Not VDS 1.1, QueryInterface to get IVdsServiceHba failed, hr=0x", Hex(hr));
    throw Err("Not VDS 1.1", VDS_E_NOT_SUPPORTED);
  }
}

template <class T> void Append(std::vector<Ref<T>>& list, Object& object, std::wstring_view label) {
  if (T* child = Expect<T>(object, label, Service::kClassName, L"AddObject")) list.emplace_back(child);
}

template <class T> void Erase(std::vector<Ref<T>>& list, Object& object, std::wstring_view label) {
  const T* child = Expect<T>(object, label, Service::kClassName, L"RemoveObject");
  std::erase_if(list, [child](const Ref<T>& entry) { return entry.Get() == child; });
}

}  // namespace

Service::Service()
    : Object(*this, Tag::Service, GUID_NULL),
      hwProviders(Tag::HwProvider, L"HW_PROVIDER"),
      swProviders(Tag::SwProvider, L"SW_PROVIDER"),
      unallocatedDisks(Tag::UnallocatedDisk, L"UNALLOC_DISK") {
  AddRef();  // never given back: the service has one owner, and no passing reference may destroy it
}

HRESULT Service::Create(std::unique_ptr<Service>* out) {
  try {
    std::unique_ptr<Service> service(new Service);
    service->Connect();
    service->Populate();
    *out = std::move(service);
    return S_OK;
  } catch (const Err& error) {
    return error.hr;
  }
}

void Service::Connect() {
  LoadLocalService(vds);
  RequireVersion11(vds);
  Require(vds.WaitForServiceReady(), "Failed waiting for VDS Service");
  Owned<VDS_SERVICE_PROP> fresh;
  Require(vds.GetProperties(&fresh), "Failed to get properties for VDS Service");
  properties.Swap(fresh);  // whole, as VDS returns it; a refresh that finds another version keeps a cut copy
  Require(treeLock.Initialize(), "Failed to initialize critical section for VDS::Service");
}

void Service::Populate() {
  const Guard lock = Lock();  // notifications wait until the tree stands
  catcher = new NotificationCatcher(*this);
  DWORD cookie = 0;
  Require(vds.Advise(catcher.Get(), &cookie), "Failed to register for notifications from VDS Service");
  adviseCookie = cookie;

  if (ServiceIscsiInterface iscsi; SUCCEEDED(vds.QueryInterface(iscsi))) {
    if (TaskString name; SUCCEEDED(iscsi.GetInitiatorName(name))) initiatorName = Text(name.data);
  }

  Notifications arrivals;
  EnumerateHbaPorts();
  EnumerateIscsiInitiatorAdapters();
  EnumerateProviders(arrivals);
  EnumerateUnallocatedDisks(arrivals);
  ProcessEvents(arrivals);
}

void Service::StopListening() noexcept {
  if (adviseCookie) {
    if (const HRESULT hr = vds.Unadvise(*adviseCookie); FAILED(hr)) {
      Log(L"Failed to de-register for notifications from VDS Service, hr=0x", Hex(hr));
    }
    adviseCookie.reset();
  }
  if (catcher) catcher->Close();
  catcher = {};
}

Service::~Service() {
  StopListening();
  if (!treeLock.IsInitialized()) return;
  const Guard lock = Lock();
  while (!initiatorAdapters.empty()) initiatorAdapters.front()->Detach();
  while (!hbaPorts.empty()) hbaPorts.front()->Detach();
  hwProviders.DetachAll();
  swProviders.DetachAll();
  unallocatedDisks.DetachAll();
  ReleaseAllObjects();
}

// What is still indexed after the detaching: objects that no container had filed.
void Service::ReleaseAllObjects() noexcept {
  for (const Tag kind :
       {Tag::Disk, Tag::Volume, Tag::Controller, Tag::Lun, Tag::Drive, Tag::IscsiTarget, Tag::Pack, Tag::Subsystem,
        Tag::SwProvider, Tag::HwProvider, Tag::UnallocatedDisk, Tag::HbaPort, Tag::IscsiInitiatorAdapter}) {
    ReleaseObjectsOfKind(kind);
  }
  index.clear();
}

void Service::ReleaseObjectsOfKind(Tag kind) noexcept {
  std::erase_if(index, [kind](const auto& entry) { return entry.second->tag == kind; });
}

Object* Service::Lookup(const VDS_OBJECT_ID& id) const {
  AssertLocked();
  const auto entry = index.find(id);
  return entry == index.end() ? nullptr : entry->second.Get();
}

Ref<Object> Service::FindObject(const VDS_OBJECT_ID& id) const {
  const Guard lock = Lock();
  return Lookup(id);
}

HRESULT Service::GetObject(const VDS_OBJECT_ID& id, VDS_OBJECT_TYPE type, UnknownInterface& out) const {
  const Guard lock = Lock();
  return vds.GetObject(id, type, out);
}

void Service::AddObject(Object* object) {
  const Guard lock = Lock();
  index[object->id] = object;
  hwProviders.Add(object, kClassName);
  swProviders.Add(object, kClassName);
  unallocatedDisks.Add(object, kClassName);
  if (object->tag == Tag::HbaPort) Append(hbaPorts, *object, kHbaPortLabel);
  if (object->tag == Tag::IscsiInitiatorAdapter) Append(initiatorAdapters, *object, kAdapterLabel);
}

void Service::RemoveObject(Object* object) noexcept {
  const Guard lock = Lock();
  hwProviders.Remove(object);
  swProviders.Remove(object);
  unallocatedDisks.Remove(object);
  if (object->tag == Tag::HbaPort) Erase(hbaPorts, *object, kHbaPortLabel);
  if (object->tag == Tag::IscsiInitiatorAdapter) Erase(initiatorAdapters, *object, kAdapterLabel);
  index.erase(object->id);
}

void Service::Dump(std::wostream& out, const std::wstring& indent) const {
  const Guard lock = Lock();
  const Lines line(out, indent);
  line(L"VDS Service Version: ", properties.pwszVersion);
  line.Flags(L"Flags:", properties.ulFlags, kFlags);
  line(L"iSCSI Initiator Name: ", initiatorName);
}

void Service::DumpTree(std::wostream& out, const std::wstring& indent) const {
  const Guard lock = Lock();
  const std::wstring deeper = indent + L"    ";
  Dump(out, indent);
  for (const auto& port : hbaPorts) port->DumpTree(out << L'\n', deeper);
  for (const auto& adapter : initiatorAdapters) adapter->DumpTree(out << L'\n', deeper);
  swProviders.DumpTrees(out, indent);
  if (unallocatedDisks.size() != 0) {
    out << L'\n' << deeper << L"Disks not allocated by a Software Provider:\n";
    unallocatedDisks.DumpTrees(out, deeper);
  }
  hwProviders.DumpTrees(out, indent);
}

}  // namespace VDS
