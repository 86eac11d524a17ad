// What the stress tests all ask of the library.
#pragma once

#include "tests/stress/describe.h"
#include "tests/support/host.h"

namespace Talvek::Testing {

inline std::string DescribeNow(void* handle) {
  Configuration* config = nullptr;
  EXPECT_EQ(GetConfig(handle, &config), RC::Success);
  if (!config) return {};
  const std::wstring text = Describe(*config);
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
