// What the fillers of array records and of local records share.
#pragma once

#include "api/conditions.h"
#include "api/log.h"
#include "vds/objects/disk.h"

namespace Talvek {

// Marks a virtual disk's record unconfigurable, and logs each reason:
//   "Virtual disk {...} is unconfigurable because it is read-only"
//   "Local disk {...} is unconfigurable because of its status"
struct Verdict {
  const wchar_t* subject;  // begins the log lines
  const VDS_OBJECT_ID& id;
  VirtualDisk& record;

  void Unconfigurable(const wchar_t* because, std::uint32_t furtherFlags = 0) const {
    record.flags |= VirtualDiskFlags::Unconfigurable | furtherFlags;
    LogLine(subject, id, L" is unconfigurable because ", because);
  }

  void OnFileSystem(VDS_FILE_SYSTEM_TYPE type) const {
    if (type == VDS_FST_UNKNOWN) {
      Unconfigurable(L"its file system is unknown");
    } else if (type != VDS_FST_RAW) {
      record.flags |= VirtualDiskFlags::Formatted;
    }
  }

  void OnCondition() const {
    if (IsInBadCondition(record)) Unconfigurable(L"of its status");
  }
};

// The free space that a record reports: all of a disk that has not been initialised.
inline std::uint64_t FreeSpaceOf(const VDS::Disk& disk) {
  return disk.IsInPack() ? disk.GetLargestFreeExtentSize() : disk.properties.ullSize;
}

// Null for none.
template <class Record> Record* NewRecords(std::size_t count) { return count != 0 ? new Record[count]() : nullptr; }

}  // namespace Talvek
