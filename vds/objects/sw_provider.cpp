/*
 * Lists a software provider's packs, creates new ones and finds a disk by its LUN information
 * across all packs.
 */
#include "vds/objects/sw_provider.h"

namespace VDS {

void SwProvider::RefreshChildren(Notifications& arrivals) const {
  EnumVdsObjectInterface items;
  ListChildren<Pack>(L"QueryPacks", software.QueryPacks(items), items, arrivals);
}

HRESULT SwProvider::CreatePack(Ref<Pack>& out) {
  Guard lock = service.Lock();
  out = {};
  PackInterface pack;
  if (const HRESULT hr = software.CreatePack(pack); FAILED(hr)) {
    Log(L"!Failed to create new pack on provider ", id, L", hr=0x", Hex(hr));
    return hr;
  }
  Notifications arrivals;
  const HRESULT hr = Pack::Create(pack, *this, arrivals, out);
  // The pack's own arrival goes behind those that Create queued, and all are processed after the
  // lock is released.
  if (out) arrivals.push_back(kPackEvents.Arrival(out->id));
  lock.unlock();
  service.ProcessEvents(arrivals);
  // Success without a pack becomes an error, so a caller that sees success can rely on `out`.
  return SUCCEEDED(hr) && !out ? VDS_E_INTERNAL_ERROR : hr;
}

Disk* SwProvider::FindDiskByLunInformation(const VDS_LUN_INFORMATION& information) const {
  service.AssertLocked();
  for (const auto& [packId, pack] : packs) {
    if (Disk* disk = FindDiskOfLun(pack->disks, information)) return disk;
  }
  return nullptr;
}

}  // namespace VDS
