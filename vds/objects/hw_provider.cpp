#include "vds/objects/hw_provider.h"

#include <algorithm>
#include <span>

#include "vds/text.h"

namespace VDS {
namespace {

constexpr Name kTypes[] = {NAMED(VDS_HWT_UNKNOWN), NAMED(VDS_HWT_PCI_RAID), NAMED(VDS_HWT_FIBRE_CHANNEL),
                           NAMED(VDS_HWT_ISCSI),   NAMED(VDS_HWT_SAS),      NAMED(VDS_HWT_HYBRID)};

}  // namespace

void HwProvider::ReadDetails() {
  HwProviderType2Interface newer;
  HRESULT hr = provider.QueryInterface(newer);
  if (SUCCEEDED(hr)) hr = newer.GetProviderType2(&type);
  if (SUCCEEDED(hr)) return;
  if (hr != E_NOINTERFACE) Log(L"Getting hardware provider type (2) failed for ", id, L", hr=0x", Hex(hr));

  HwProviderTypeInterface older;
  hr = provider.QueryInterface(older);
  if (SUCCEEDED(hr)) hr = older.GetProviderType(&type);
  if (FAILED(hr)) Log(L"Hardware provider type unknown for ", id, L", hr=0x", Hex(hr));
}

// A list of arrays that could not be read to its end says nothing about those it did not reach or could not read:
// they stay, with all below them, as with the service's own lists. An array that it did list has its arrival queued
// and is refreshed as any other.
void HwProvider::RefreshChildren(Notifications& arrivals) const {
  const std::size_t first = arrivals.size();
  EnumVdsObjectInterface items;
  if (ListChildren<Subsystem>(L"QuerySubSystems", hardware.QuerySubSystems(items), items, arrivals)) return;
  const auto listed = [&, queued = std::span(arrivals).subspan(first)](const VDS_OBJECT_ID& subsystemId) {
    return std::ranges::any_of(queued, [&](const VDS_NOTIFICATION& record) { return IdOf(record) == subsystemId; });
  };
  for (const auto& [subsystemId, subsystem] : subsystems) {
    if (!listed(subsystemId)) subsystem->KeepWithChildren();
  }
}

HRESULT HwProvider::Refresh(bool* changed) {
  service.AssertLocked();
  Owned<VDS_PROVIDER_PROP> fresh;
  HRESULT hr = hardware.Refresh();
  if (SUCCEEDED(hr)) hr = provider.GetProperties(&fresh);
  if (SUCCEEDED(hr)) *changed = properties.Update(fresh);
  return hr;
}

HRESULT HwProvider::Reenumerate() const {
  service.AssertLocked();
  HRESULT hr = hardware.Refresh();
  for (const auto& [subsystemId, subsystem] : subsystems) {
    if (SUCCEEDED(hr)) hr = subsystem->Reenumerate();
  }
  return hr;
}

void HwProvider::Dump(std::wostream& out, const std::wstring& indent) const {
  Provider::Dump(out, indent);
  Lines(out, indent)(L"Hw Provider Type: ", NameOf(type, kTypes));
}

}  // namespace VDS
