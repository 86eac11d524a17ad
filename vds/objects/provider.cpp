/*
 * Takes the providers that VDS enumerates into the tree, and prints them. Each item passes from
 * Enumerate to Create, which reads its properties and lets their type choose the class that
 * CreateAs works with. CreateAs finds the node by its id or builds one, marks it present and has
 * it queue the arrivals of its children. Those arrivals go back to the caller, which holds the
 * tree lock throughout; nothing here processes them.
 */
#include "vds/objects/provider.h"

#include "vds/objects/hw_provider.h"
#include "vds/objects/sw_provider.h"
#include "vds/text.h"

namespace VDS {
namespace {

constexpr Name kKinds[] = {{VDS_PT_HARDWARE, L"Hardware"}, {VDS_PT_SOFTWARE, L"Software"}};

constexpr Name kFlags[] = {NAMED(VDS_PF_DYNAMIC),
                           NAMED(VDS_PF_INTERNAL_HARDWARE_PROVIDER),
                           NAMED(VDS_PF_ONE_DISK_ONLY_PER_PACK),
                           NAMED(VDS_PF_ONE_PACK_ONLINE_ONLY),
                           NAMED(VDS_PF_VOLUME_SPACE_MUST_BE_CONTIGUOUS),
                           NAMED(VDS_PF_SUPPORT_DYNAMIC),
                           NAMED(VDS_PF_SUPPORT_FAULT_TOLERANT),
                           NAMED(VDS_PF_SUPPORT_DYNAMIC_1394),
                           NAMED(VDS_PF_SUPPORT_MIRROR),
                           NAMED(VDS_PF_SUPPORT_RAID5)};

}  // namespace

HRESULT Provider::Enumerate(const EnumVdsObjectInterface& items, Service& service, Notifications& arrivals) {
  service.AssertLocked();
  return ForEachItem(
      items, [&](const UnknownInterface& item) { return Create(item, service, arrivals); }, L"providers");
}

HRESULT Provider::Create(const UnknownInterface& item, Service& service, Notifications& arrivals) {
  ProviderInterface provider;
  if (const HRESULT hr = item.QueryInterface(provider); FAILED(hr)) {
    Log(L"Failed to get IVdsProvider interface creating a new provider, hr=0x", Hex(hr));
    return hr;
  }
  Owned<VDS_PROVIDER_PROP> fresh;
  if (FAILED(provider.GetProperties(&fresh))) {
    Log(L"Failed to get provider properties, hr=0x", Hex(E_NOINTERFACE));
    return E_NOINTERFACE;
  }
  if (fresh.type == VDS_PT_SOFTWARE) return CreateAs<SwProvider>(provider, fresh, service, arrivals);
  if (fresh.type == VDS_PT_HARDWARE) return CreateAs<HwProvider>(provider, fresh, service, arrivals);
  // A provider of another type is passed over with success, because a failure would end the
  // enumeration before the providers that follow it.
  return S_OK;
}

template <class T> HRESULT Provider::CreateAs(const ProviderInterface& provider, const VDS_PROVIDER_PROP& fresh,
                                              Service& service, Notifications& arrivals) {
  Ref<Provider> node;
  // A known provider keeps the properties and interfaces it was built with; of the fresh record
  // only the id and the type count for it. A node of another class under the same id is logged and
  // left alone.
  if (const Ref<Object> known = service.FindObject(fresh.id)) {
    node = dynamic_cast<T*>(known.Get());
    if (!node) {
      Log(L"Enumerated ", T::kNoun, L' ', fresh.id, L" is not a ", T::kClassName);
      return S_OK;
    }
  } else {
    // Asked for before the node is built, so that a failure leaves nothing half made in the tree.
    typename T::Interface ofItsKind;
    if (const HRESULT hr = provider.QueryInterface(ofItsKind); FAILED(hr)) {
      Log(L"Failed to get ", ofItsKind.kName, L" interface creating a ", T::kNoun, L", hr=0x", Hex(hr));
      return hr;
    }
    node = new T(service, provider, fresh, ofItsKind);
    node->AttachTo(service);
    node->ReadDetails();
  }
  node->present = true;
  node->RefreshChildren(arrivals);
  return S_OK;
}

void Provider::Dump(std::wostream& out, const std::wstring& indent) const {
  const Lines line(out, indent);
  line(NameOf(properties.type, kKinds, L"UNEXPECTED"), L" Provider ID ", id);
  line(L"Name: ", properties.pwszName);
  line(L"Version:");
  line(L"  ", properties.guidVersionId);
  line(L"  ", properties.pwszVersion);
  line.Flags(L"Flags:", properties.ulFlags, kFlags);
  line.StripeSizes(properties.ulStripeSizeFlags);
  line(L"Rebuild Priority: ", properties.sRebuildPriority);
}

}  // namespace VDS
