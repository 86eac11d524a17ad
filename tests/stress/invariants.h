// What the stress tests all ask of the library.
#pragma once

#include <functional>
#include <map>
#include <mutex>

#include "tests/stress/describe.h"
#include "tests/support/host.h"

namespace Talvek::Testing {

// `look` also sees the snapshot, before it is released.
inline std::string DescribeNow(void* handle, const std::function<void(const Configuration&)>& look = {}) {
  Configuration* config = nullptr;
  EXPECT_EQ(GetConfig(handle, &config), RC::Success);
  if (!config) return {};
  const std::wstring text = Describe(*config);
  if (look) look(*config);
  ReleaseConfig(handle, config);
  return Sim::Ascii(text);
}

// The machine must be at rest. Leaves a new handle in place of the old one.
inline void ExpectToCatchUp(void*& handle, const InitParameters& params) {
  EXPECT_EQ(Refresh(handle), RC::Success);
  EXPECT_EQ(Refresh(handle), RC::Success);
  const std::string refreshed = DescribeNow(handle);
  EXPECT_EQ(Deinit(handle, {}), RC::Success);
  ASSERT_EQ(Init(params, &handle), RC::Success);
  EXPECT_EQ(refreshed, DescribeNow(handle));
}

// Whether the machine shows the LUN as a virtual disk: it, its array and the host disk that shows it are all there.
inline bool Shows(const Sim::Lun& lun) { return lun.Exists() && lun.disk && lun.disk->Exists(); }

// What paired the LUN with its disk on the machine.
inline const char* PairingOf(const Sim::Lun& lun) {
  if (!lun.Lacks(IID_IVdsDisk)) return "the LUN's IVdsDisk";
  if (lun.disk && !lun.disk->Lacks(IID_IVdsLun)) return "the disk's IVdsLun";
  return "identification";
}

// What a host believes of the virtual disks: those of its latest snapshot, less those that it has been told have
// departed since, with those that it has been told have arrived. A modification changes no belief. A snapshot
// replaces all that the host believed before it, since a virtual disk may leave the library's view untold: when a
// rescan no longer finds its provider, or when its disk no longer shows the LUN's device.
class HostView {
 public:
  void Saw(const Configuration& config) {
    const std::lock_guard lock(mutex);
    ++snapshots;
    believed.clear();
    departed.clear();
    for (const Provider& provider : std::span(config.providers, config.providerCount)) {
      for (const Array& array : std::span(provider.arrays, provider.arrayCount)) {
        for (const VirtualDisk& disk : std::span(array.virtualDisks, array.virtualDiskCount))
          Believe(GuidOf(disk.id), "seen in snapshot " + std::to_string(snapshots));
      }
    }
  }

  // From an event callback, on any thread.
  void Heard(const Event& event) {
    const auto [kind, id] = Summarize(event);
    const std::lock_guard lock(mutex);
    ++events;
    if (kind == EventType::VirtualDiskArrived) {
      Believe(id, "told that it arrived as event " + std::to_string(events) + ", after snapshot " +
                      std::to_string(snapshots));
    } else if (kind == EventType::VirtualDiskDeparted && believed.erase(IdText(id)) != 0) {
      departed.emplace(IdText(id), id);
    }
  }

  // Once the library has caught up with the machine at rest: a virtual disk whose LUN has left the machine, or whose
  // array or host disk has, is one that the host has been told has departed, however the two were paired. Those of
  // local disks are not judged here. Returns the LUNs of those that it was rightly told of: the departures that the
  // host needed.
  std::vector<const Sim::Lun*> ExpectNoneLeftUntold(const Sim::Machine& machine) const {
    const std::lock_guard lock(mutex);
    for (const auto& [text, belief] : believed) {
      const auto* lun = machine.Find<Sim::Lun>(belief.id);
      if (!lun || Shows(*lun)) continue;
      const char* what = !Sim::ArrayOf(*lun).Exists() ? "its array" : !lun->Exists() ? "its LUN" : "its host disk";
      ADD_FAILURE() << "Virtual disk " << Sim::Ascii(text) << ", " << belief.since << ", has left with " << what
                    << ", paired by " << PairingOf(*lun) << ", and the host was never told that it departed";
    }
    std::vector<const Sim::Lun*> told;
    for (const auto& [text, id] : departed) {
      const auto* lun = machine.Find<Sim::Lun>(id);
      if (lun && !Shows(*lun)) told.push_back(lun);
    }
    return told;
  }

 private:
  struct Belief {
    GUID id;
    std::string since;
  };

  void Believe(const GUID& id, std::string since) {
    departed.erase(IdText(id));
    believed.insert_or_assign(IdText(id), Belief{id, std::move(since)});
  }

  mutable std::mutex mutex;
  std::map<std::wstring, Belief> believed;  // by id
  std::map<std::wstring, GUID> departed;    // told since the latest snapshot, and not back
  int snapshots = 0;
  int events = 0;
};

inline bool Succeeded(const Task& task) { return task.percent == 100 && task.rc == RC::Success; }

inline bool HasFormattedVolume(const Sim::Disk* disk) {
  return disk && std::ranges::any_of(disk->extents, [](const Sim::DiskExtent& extent) {
           return extent.volume->fileSystem == VDS_FST_NTFS;
         });
}

// The disk that a journal entry has changed, itself or in a volume. Null for an entry about anything else.
inline const Sim::Disk* ChangedDisk(const Sim::Machine& machine, const Sim::JournalEntry& entry) {
  const auto* volume = machine.Find<Sim::Volume>(entry.node);
  return volume ? volume->extents.front().disk : machine.Find<Sim::Disk>(entry.node);
}

}  // namespace Talvek::Testing
