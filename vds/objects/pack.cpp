#include "vds/objects/pack.h"

#include "vds/objects/sw_provider.h"
#include "vds/text.h"

namespace VDS {
namespace {

constexpr Name kStatuses[] = {NAMED(VDS_PS_UNKNOWN), NAMED(VDS_PS_ONLINE), NAMED(VDS_PS_OFFLINE)};

constexpr Name kFlags[] = {NAMED(VDS_PKF_FOREIGN), NAMED(VDS_PKF_NOQUORUM), NAMED(VDS_PKF_POLICY),
                           NAMED(VDS_PKF_CORRUPTED), NAMED(VDS_PKF_ONLINE_ERROR)};

template <class T> void QueueRemaining(const Children<T>& children, Notifications& out) {
  for (const auto& [id, child] : children) {
    if (!child->touched) out.push_back(T::kKind.events->Departure(id));
  }
}

}  // namespace

Ref<Object> Pack::FindParent(const Notice& notice, const PackInterface& pack) {
  return AskForParent(notice, pack, &PackInterface::GetProvider);
}

void Pack::RefreshChildren(Notifications& arrivals) {
  ListChildren<Disk>(&PackInterface::QueryDisks, L"QueryDisks", arrivals);
  ListChildren<Volume>(&PackInterface::QueryVolumes, L"QueryVolumes", arrivals);
}

void Pack::OnModify(Notice& notice) {
  RefreshChildren(notice.extra);
  Container::OnModify(notice);
}

void Pack::QueueOrphans(Notifications& out) const {
  QueueRemaining(volumes, out);
  QueueRemaining(disks, out);
}

bool Pack::IsDynamic() const {
  const Guard lock = service.Lock();
  const auto* provider = dynamic_cast<const SwProvider*>(parent);
  if (!provider) Log(L"When checking if dynamic, parent of pack ", id, L" is not a Provider!");
  return provider && provider->IsDynamic();
}

HRESULT Pack::AddDisk(Disk& disk, VDS_PARTITION_STYLE style) {
  const Guard lock = service.Lock();
  // Its id may belong to a successor by now.
  if (!disk.InTree()) return VDS_E_OBJECT_DELETED;
  PackInterface pack;
  if (const HRESULT hr = OpenFor(pack, L"adding a disk"); FAILED(hr)) return hr;
  const HRESULT hr = pack.AddDisk(disk.id, style, FALSE);
  if (FAILED(hr)) Log(L"!Failed to add disk ", disk.id, L" to pack ", id, L", hr=0x", Hex(hr));
  if (SUCCEEDED(hr) && InTree()) disk.SetParent(*this);
  return hr;
}

HRESULT Pack::CreateVolume(Disk& disk, Ref<Task>& out) {
  const Guard lock = service.Lock();
  out = {};
  PackInterface pack;
  if (const HRESULT hr = OpenFor(pack, L"creating a simple volume"); FAILED(hr)) return hr;
  // The caller chose this disk for having no volume, but from what the tree knew, and that may be stale.
  const std::optional<Disk::Space> space = disk.QuerySpace();
  if (!space || space->hasVolume) {
    Log(L"!No volume is created on disk ", disk.id, space ? L": it shows a volume" : L": its extents cannot be read");
    return VDS_E_OPERATION_DENIED;
  }

  VDS_INPUT_DISK input{.diskId = disk.id, .ullSize = space->largestFreeExtent};
  VdsAsyncInterface async;
  const HRESULT hr = pack.CreateVolume(VDS_VT_SIMPLE, &input, 1, 0, async);
  if (SUCCEEDED(hr)) out = Task::Make<CreateVolumeTask>({this, &disk}, *this, async);
  return hr;
}

void Pack::Dump(std::wostream& out, const std::wstring& indent) const {
  const Lines line(out, indent);
  line(L"Pack ID: ", id);
  line(L"Name: ", properties.pwszName);
  line(L"Status: ", NameOf(properties.status, kStatuses));
  line.Flags(L"Flags:", properties.ulFlags, kFlags);
}

}  // namespace VDS
