// Extents tie LUNs to drives and volumes to disks. Both pairs read, compare and announce them alike.
#pragma once

#include "vds/com/enumeration.h"
#include "vds/object.h"

namespace VDS {

using DriveExtents = std::vector<VDS_DRIVE_EXTENT>;
using DiskExtents = std::vector<VDS_DISK_EXTENT>;

struct SameExtent {
  bool operator()(const VDS_DRIVE_EXTENT& a, const VDS_DRIVE_EXTENT& b) const {
    return a.id == b.id && a.LunId == b.LunId && a.ullSize == b.ullSize && !a.bUsed == !b.bUsed;
  }
  // The type is not compared.
  bool operator()(const VDS_DISK_EXTENT& a, const VDS_DISK_EXTENT& b) const {
    return a.diskId == b.diskId && a.ullOffset == b.ullOffset && a.ullSize == b.ullSize && a.volumeId == b.volumeId &&
           a.plexId == b.plexId && a.memberIdx == b.memberIdx;
  }
};

inline bool IsUsed(const VDS_DRIVE_EXTENT& extent) { return extent.bUsed; }
inline bool IsUsed(const VDS_DISK_EXTENT&) { return true; }

// Another order alone is no change, and is not stored.
template <class Extent> void UpdateExtents(std::vector<Extent>& stored, std::vector<Extent> fresh, bool* changed) {
  if (SameItems(fresh, stored, SameExtent())) return;
  stored = std::move(fresh);
  *changed = true;
}

// Re-reads the extents of all plexes of a LUN or a volume. After any failure the stored ones stay. Its log lines, which
// for a volume name an IVdsVolumePlex, disk extents and the volume:
//   "QueryPlexes failed with LUN {...}, hr=0x..."
//   "Failed to get IVdsLunPlex interface during enumeration on LUN {...}, hr=0x..."
//   "Failed to get drive extents for a plex during enumeration on LUN {...}, hr=0x..."
//   "IEnumVdsObject::Next failed enumerating plexes on LUN {...}, hr=0x..."
template <class Plex, Tracing tracing, class Owner> HRESULT RefreshPlexExtents(Owner& owner,
                                                                               const typename Owner::Interface& object,
                                                                               const wchar_t* medium, bool* changed) {
  const wchar_t* noun = Owner::kKind.noun;
  Enumerator<tracing> plexes;
  if (const HRESULT hr = object.QueryPlexes(plexes); FAILED(hr)) {
    Log(L"QueryPlexes failed with ", noun, L' ', owner.id, L", hr=0x", Hex(hr));
    return hr;
  }
  std::vector<typename Plex::Extent> fresh;
  const auto read = [&](const Unknown<tracing>& item) {
    Plex plex;
    TaskArray<typename Plex::Extent> extents;
    HRESULT hr = item.QueryInterface(plex);
    if (FAILED(hr)) {
      Log(L"Failed to get ", Plex::kName, L" interface during enumeration on ", noun, L' ', owner.id, L", hr=0x",
          Hex(hr));
    } else if (hr = plex.QueryExtents(extents); FAILED(hr)) {
      Log(L"Failed to get ", medium, L" extents for a plex during enumeration on ", noun, L' ', owner.id, L", hr=0x",
          Hex(hr));
    } else {
      fresh.insert(fresh.end(), extents.begin(), extents.end());
    }
    return hr;
  };
  const HRESULT hr = ForEachItem<tracing>(plexes, read, L"plexes on ", noun, L' ', owner.id);
  if (SUCCEEDED(hr)) UpdateExtents(owner.extents, std::move(fresh), changed);
  return hr;
}

// A modify notice for the object at the `other` end of each used extent, then for each that no extent names any more.
template <class Extent> void QueueOtherEnds(const EventCodes& events, VDS_OBJECT_ID Extent::*other,
                                            const std::vector<Extent>& current, const std::vector<Extent>& previous,
                                            Notifications& extra) {
  for (const Extent& extent : current) {
    if (IsUsed(extent)) extra.push_back(events.Modification(extent.*other));
  }
  for (const Extent& extent : previous) {
    const bool stays = std::ranges::find(current, extent.*other, other) != current.end();
    if (IsUsed(extent) && !stays) extra.push_back(events.Modification(extent.*other));
  }
}

}  // namespace VDS
