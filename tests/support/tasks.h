// A host that runs tasks on arrays, LUNs and host disks, and judges them by what the machine shows afterwards.
#pragma once

#include "tests/support/host.h"

namespace Talvek::Testing {

// Seconds of updates: enough for a task that waits for nothing but its own disk, and longer than a task waits for VDS
// before it gives up (as long as for a host disk, 285 s by default).
inline constexpr int kAtOnce = 60;
inline constexpr int kBound = 300;

class TaskTest : public HostTest {
 protected:
  ~TaskTest() override {
    machine.StopFailing();
    for (Task* each : tasks)
      if (each) ReleaseTask(handle, each);
  }

  // With four drives of its own, which later LUNs of the test take.
  Sim::Array& AddArray(Sim::HwProvider* provider = nullptr) {
    Sim::Array& added = provider ? machine.AddArray(*provider) : machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
    drives = machine.AddDrives(added, 4, Sim::kTiB);
    return added;
  }
  Sim::Lun& AddLun(Sim::Array& where) { return machine.AddLun(where, VDS_LT_RAID5, 100 * Sim::kGiB, drives); }

  void Tell(const Sim::Batch& batch) {
    machine.Notify(batch);
    machine.Settle();
  }

  // Each start keeps its task in `tasks`. The result once the task has ended within `seconds` of updates, TaskRunning
  // if it has not, or the refusal.
  RC Configure(const Sim::Lun& lun, int seconds = kBound) {
    return Follow(ConfigureVirtualDisk(handle, Id(lun), &tasks.emplace_back()), seconds);
  }
  RC CreateOn(const Sim::Disk& disk, int seconds = kBound) {
    return Follow(
        CreateVirtualDisk(handle, nullptr, Id(disk), RAIDType::Simple, nullptr, 0, 0, nullptr, &tasks.emplace_back()),
        seconds);
  }
  // A RAID 5 virtual disk of all of `drives`.
  RC CreateOn(const Sim::Array& array, int seconds = kBound) {
    const DriveList list(drives);
    return Follow(CreateVirtualDisk(handle, nullptr, Id(array), RAIDType::RAID5, list.bundles.data(), drives.size(),
                                    10 * Sim::kGiB, nullptr, &tasks.emplace_back()),
                  seconds);
  }
  RC Follow(RC started, int seconds) {
    if (started != RC::Success) return started;
    Task* const task = tasks.back();
    Finish(task, seconds);
    return task->percent == 100 ? task->rc : RC::TaskRunning;
  }
  RC Label(const Sim::Lun& lun, std::wstring_view label) {
    return SetVirtualDiskOSLabel(handle, Id(lun), HostText(label).c_str());
  }

  bool Formatted(const Sim::Disk& disk) {
    const auto lock = machine.Lock();
    return !disk.extents.empty() && disk.extents[0].volume->fileSystem == VDS_FST_NTFS;
  }
  std::wstring LabelOf(const Sim::Disk& disk) {
    const auto lock = machine.Lock();
    return disk.extents.empty() ? L"" : disk.extents[0].volume->label.value_or(L"");
  }

  // Listed under "Local Disks", the snapshot's last provider.
  bool ShownAsLocal(const Sim::Disk& disk) {
    const Snapshot config = TakeSnapshot();
    const Provider& local = config->providers[config->providerCount - 1];
    return std::ranges::any_of(std::span(local.arrays, local.arrayCount),
                               [&](const Array& array) { return GuidOf(array.id) == disk.id; });
  }

  // Nothing that changed storage named the disk or its volumes.
  void ExpectUntouched(const Sim::Disk& disk) {
    const auto lock = machine.Lock();
    std::vector<GUID> ids{disk.id};
    for (const Sim::DiskExtent& extent : disk.extents) ids.push_back(extent.volume->id);
    for (const Sim::JournalEntry& entry : machine.Journal())
      EXPECT_EQ(std::ranges::count(ids, entry.node), 0) << entry.call << " changed a disk that is not the task's own";
  }
  // Refused, or ended with a failure within the bound.
  static void ExpectRefused(RC rc) {
    EXPECT_NE(rc, RC::Success);
    EXPECT_NE(rc, RC::TaskRunning) << "the task has not ended";
  }

  Sim::Drives drives;
  std::vector<Task*> tasks;
};

}  // namespace Talvek::Testing
