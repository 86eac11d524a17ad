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

inline constexpr const char* kRescansDisagree = "Two rescans and a fresh start disagree";

// The machine must be at rest. Leaves a new handle in place of the old one. `look` sees the snapshot after the rescans;
// `fair` gives both descriptions as they are compared.
inline void ExpectToCatchUp(void*& handle, const InitParameters& params,
                            const std::function<void(const Configuration&)>& look = {},
                            const std::function<std::string(std::string)>& fair = {}) {
  EXPECT_EQ(Refresh(handle), RC::Success);
  EXPECT_EQ(Refresh(handle), RC::Success);
  std::string refreshed = DescribeNow(handle, look);
  EXPECT_EQ(Deinit(handle, {}), RC::Success);
  ASSERT_EQ(Init(params, &handle), RC::Success);
  std::string fresh = DescribeNow(handle);
  if (fair) {
    refreshed = fair(std::move(refreshed));
    fresh = fair(std::move(fresh));
  }
  EXPECT_EQ(refreshed, fresh) << kRescansDisagree;
}

// The disks that show the LUN's device on this host: its paths, here or not. `lun->disk` is the one that its IVdsDisk
// names, if any.
inline std::vector<Sim::Disk*> PathsOf(const Sim::Machine& machine, const Sim::Lun& lun) {
  std::vector<Sim::Disk*> paths;
  for (Sim::Disk* disk : machine.All<Sim::Disk>()) {
    if (disk->lun == &lun) paths.push_back(disk);
  }
  return paths;
}

// Whether the machine shows the LUN as a virtual disk: it, its array and a host disk that shows it are all there.
inline bool Shows(const Sim::Machine& machine, const Sim::Lun& lun) {
  return lun.Exists() &&
         std::ranges::any_of(PathsOf(machine, lun), [](const Sim::Disk* disk) { return disk->Exists(); });
}

// What paired the LUN with its disk on the machine.
inline const char* PairingOf(const Sim::Machine& machine, const Sim::Lun& lun) {
  if (!lun.Lacks(IID_IVdsDisk) && lun.disk) return "the LUN's IVdsDisk";
  const std::vector<Sim::Disk*> paths = PathsOf(machine, lun);
  if (std::ranges::any_of(paths, [](const Sim::Disk* disk) { return !disk->Lacks(IID_IVdsLun); }))
    return "the disk's IVdsLun";
  return "identification";
}

// What a host believes of the virtual disks: those of its latest snapshot, less those that it has been told have
// departed since, with those that it has been told have arrived. A modification changes no belief.
//
// Between two calls the library has told the host of every change in what it shows, so the belief is what the next
// snapshot shows, and each event fits the belief: no second arrival, no departure or modification of a virtual disk
// that is not shown. Only virtual disks of LUNs are judged.
class HostView {
 public:
  explicit HostView(const Sim::Machine& machine) : machine(machine) {}

  // Judges the snapshot against the belief, and then believes it.
  void Saw(const Configuration& config) {
    Compare(config);
    const std::lock_guard lock(mutex);
    ++snapshots;
    believed.clear();
    departed.clear();
    for (const GUID& id : Shown(config)) Believe(id, "seen in snapshot " + std::to_string(snapshots));
  }

  // Judges without believing: for the snapshot of a library that has caught up.
  void Compare(const Configuration& config) const {
    const std::lock_guard lock(mutex);
    if (snapshots == 0) return;
    const std::vector<GUID> shown = Shown(config);
    for (const GUID& id : shown) {
      if (Judged(id) && !believed.contains(IdText(id)))
        ADD_FAILURE() << kShownUntold << ": virtual disk " << Sim::Ascii(IdText(id)) << " is in snapshot "
                      << snapshots + 1
                      << (departed.contains(IdText(id)) ? ", told that it departed after snapshot "
                                                        : ", never told that it arrived after snapshot ")
                      << snapshots;
    }
    for (const auto& [text, belief] : believed) {
      if (Judged(belief.id) && std::ranges::count(shown, belief.id) == 0)
        ADD_FAILURE() << kGoneUntold << ": virtual disk " << Sim::Ascii(text) << ", " << belief.since
                      << ", is not in snapshot " << snapshots + 1 << ", and the host was not told that it departed";
    }
  }

  // From an event callback, on any thread.
  void Heard(const Event& event) {
    const auto [kind, id] = Summarize(event);
    const std::lock_guard lock(mutex);
    ++events;
    const std::wstring text = IdText(id);
    const std::string what = " virtual disk " + Sim::Ascii(text);
    const std::string when =
        " (event " + std::to_string(events) + ", after snapshot " + std::to_string(snapshots) + ")";
    const bool judged = snapshots > 0 && Judged(id);
    if (kind == EventType::VirtualDiskArrived) {
      if (judged && believed.contains(text)) {
        ADD_FAILURE() << kToldTwice << ": told again that" << what << " arrived" << when << ", "
                      << believed.at(text).since;
      }
      Believe(id, "told that it arrived as event " + std::to_string(events) + ", after snapshot " +
                      std::to_string(snapshots));
    } else if (kind == EventType::VirtualDiskDeparted) {
      if (believed.erase(text) != 0) {
        departed.emplace(text, id);
      } else if (judged) {
        ADD_FAILURE() << (departed.contains(text) ? kToldGoneTwice : kToldNotShown) << ": told that" << what
                      << " departed" << when;
      }
    } else if (kind == EventType::VirtualDiskModified && judged && !believed.contains(text)) {
      ADD_FAILURE() << (departed.contains(text) ? kToldAfterGone : kToldNotShown) << ": told that" << what
                    << " was modified" << when;
    }
  }

  // Once the library has caught up with the machine at rest: a virtual disk whose LUN has left the machine, or whose
  // array or host disks have, is one that the host has been told has departed, however the two were paired. Those of
  // local disks are not judged here. Returns the LUNs of those that it was rightly told of: the departures that the
  // host needed.
  std::vector<const Sim::Lun*> ExpectNoneLeftUntold() const {
    const std::lock_guard lock(mutex);
    for (const auto& [text, belief] : believed) {
      const auto* lun = machine.Find<Sim::Lun>(belief.id);
      if (!lun || Shows(machine, *lun)) continue;
      const char* what = !Sim::ArrayOf(*lun).Exists() ? "its array" : !lun->Exists() ? "its LUN" : "its host disk";
      ADD_FAILURE() << kLeftUntold << ": virtual disk " << Sim::Ascii(text) << ", " << belief.since
                    << ", has left with " << what << ", paired by " << PairingOf(machine, *lun)
                    << ", and the host was never told that it departed";
    }
    std::vector<const Sim::Lun*> told;
    for (const auto& [text, id] : departed) {
      const auto* lun = machine.Find<Sim::Lun>(id);
      if (lun && !Shows(machine, *lun)) told.push_back(lun);
    }
    return told;
  }

  // The first words of each complaint.
  static constexpr const char* kShownUntold = "Shown, not told";
  static constexpr const char* kGoneUntold = "Gone from the snapshot, not told";
  static constexpr const char* kToldTwice = "Told twice that it arrived";
  static constexpr const char* kToldGoneTwice = "Told twice that it departed";
  static constexpr const char* kToldAfterGone = "Told of a change after its departure";
  static constexpr const char* kToldNotShown = "Told of one not shown";
  static constexpr const char* kLeftUntold = "Left, never told";

 private:
  struct Belief {
    GUID id;
    std::string since;
  };

  static std::vector<GUID> Shown(const Configuration& config) {
    std::vector<GUID> shown;
    for (const Provider& provider : std::span(config.providers, config.providerCount)) {
      for (const Array& array : std::span(provider.arrays, provider.arrayCount)) {
        for (const VirtualDisk& disk : std::span(array.virtualDisks, array.virtualDiskCount))
          shown.push_back(GuidOf(disk.id));
      }
    }
    return shown;
  }

  bool Judged(const GUID& id) const { return machine.Find<Sim::Lun>(id) != nullptr; }

  void Believe(const GUID& id, std::string since) {
    departed.erase(IdText(id));
    believed.insert_or_assign(IdText(id), Belief{id, std::move(since)});
  }

  const Sim::Machine& machine;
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
