// The one loop over a VDS enumerator, and what is built on it. `what` completes the log lines, as in
//   "IEnumVdsObject::Next failed enumerating drives, hr=0x..."
//   "IEnumVdsObject::Next failed enumerating plexes on LUN {...}, hr=0x..."
//   "Failed to get IVdsDisk interface enumerating disks, hr=0x..."
//   "Failed to get properties enumerating associated iSCSI targets of LUN {...}, hr=0x..."
#pragma once

#include <vector>

#include "vds/com/interfaces.h"
#include "vds/properties.h"

namespace VDS {

// Calls visit(item) for each item, until the enumerator or a visit fails; returns that failure. A failing enumerator
// is logged:
//   "IEnumVdsObject::Next failed enumerating drives, hr=0x..."
template <Tracing itemTracing = Tracing::On, Tracing tracing, class Visit, class... What>
HRESULT ForEachItem(const Enumerator<tracing>& enumerator, const Visit& visit, const What&... what) {
  for (;;) {
    Ref<IUnknown> next;
    ULONG fetched = 0;
    HRESULT hr = enumerator.Next(1, next.Put(), &fetched);
    if (FAILED(hr)) {
      Log(L"IEnumVdsObject::Next failed enumerating ", what..., L", hr=0x", Hex(hr));
      return hr;
    }
    if (hr == S_FALSE || (!next && fetched == 0)) return S_OK;
    if (!next) continue;
    Unknown<itemTracing> item;
    item.Hold(std::move(next));
    if (hr = visit(item); FAILED(hr)) return hr;
  }
}

// What a list could not read: how many of its items, and the first failure.
struct Unread {
  std::size_t items = 0;
  HRESULT first = S_OK;
};

// Appends the id of each item, read as an object of class T. An item that cannot be read is logged and skipped, and
// counted in *unread:
//   "Failed to get IVdsDisk interface enumerating disks, hr=0x..."
//   "Failed to get properties enumerating disks, hr=0x..."
template <class T, Tracing itemTracing = Tracing::On, class... What>
HRESULT ListIds(const EnumVdsObjectInterface& enumerator, std::vector<VDS_OBJECT_ID>& ids, Unread* unread,
                const What&... what) {
  const auto visit = [&](const Unknown<itemTracing>& item) {
    typename T::Interface object;
    Owned<typename T::Properties> properties;
    HRESULT hr = item.QueryInterface(object);
    if (FAILED(hr)) {
      Log(L"Failed to get ", object.kName, L" interface enumerating ", what..., L", hr=0x", Hex(hr));
    } else if (hr = T::ReadProperties(object, properties); FAILED(hr)) {
      Log(L"Failed to get properties enumerating ", what..., L", hr=0x", Hex(hr));
    } else {
      ids.push_back(properties.id);
      return S_OK;
    }
    if (unread && unread->items++ == 0) unread->first = hr;
    return S_OK;
  };
  return ForEachItem<itemTracing>(enumerator, visit, what...);
}

}  // namespace VDS
