// How each kind of record rates VDS's status and health. The tables differ on purpose.
#pragma once

#include <initializer_list>

#include "TalvekMgmt.h"
#include "platform/vds.h"

namespace Talvek {

// A set of values from 0 to 31.
template <class Value> class SmallSet {
 public:
  constexpr SmallSet(std::initializer_list<Value> values) {
    // A value outside 0 to 31 makes this shift undefined, which in a constexpr table stops the
    // build.
    for (const Value value : values) bits |= 1U << value;
  }
  // The cast turns a negative value into a large one, so one comparison rules out both ends; it
  // must come before the shift. With the set {1, 4}, bits is 18: 18 >> 4 is 1, so 4 is in; 18 >> 3
  // is 2, whose lowest bit is 0, so 3 is not.
  constexpr bool Contains(Value value) const { return static_cast<ULONG>(value) < 32 && (bits >> value & 1); }

 private:
  std::uint32_t bits = 0;
};

template <class Value> struct ConditionTable {
  SmallSet<Value> normal;
  SmallSet<Value> degraded;
  Value failed;

  // The sets are asked in order, so a value listed in both would rate Normal. One listed nowhere
  // rates Unknown, not Failed.
  constexpr Condition operator()(Value value) const {
    if (normal.Contains(value)) return Condition::Normal;
    if (degraded.Contains(value)) return Condition::Degraded;
    return value == failed ? Condition::Failed : Condition::Unknown;
  }
};

inline constexpr ConditionTable<VDS_SUB_SYSTEM_STATUS> kArrayStatus{
    .normal = {VDS_SSS_ONLINE, VDS_SSS_PARTIALLY_MANAGED},
    .degraded = {VDS_SSS_NOT_READY, VDS_SSS_OFFLINE},
    .failed = VDS_SSS_FAILED,
};

// A drive without media still rates Normal, and a missing disk is Degraded rather than Failed.
inline constexpr ConditionTable<VDS_DISK_STATUS> kLocalArrayStatus{
    .normal = {VDS_DS_ONLINE, VDS_DS_NO_MEDIA},
    .degraded = {VDS_DS_NOT_READY, VDS_DS_OFFLINE, VDS_DS_MISSING},
    .failed = VDS_DS_FAILED,
};

// Also that of a local disk's array.
inline constexpr ConditionTable<VDS_HEALTH> kArrayHealth{
    .normal = {VDS_H_HEALTHY, VDS_H_REBUILDING},
    .degraded = {VDS_H_FAILING, VDS_H_FAILING_REDUNDANCY, VDS_H_FAILED_REDUNDANCY, VDS_H_FAILED_REDUNDANCY_FAILING,
                 VDS_H_DEGRADED},
    .failed = VDS_H_FAILED,
};

inline constexpr ConditionTable<VDS_DRIVE_STATUS> kPhysicalDiskStatus{
    .normal = {VDS_DRS_ONLINE},
    .degraded = {VDS_DRS_NOT_READY, VDS_DRS_OFFLINE, VDS_DRS_REMOVED},
    .failed = VDS_DRS_FAILED,
};

// Unlike kArrayHealth, this table lists VDS_H_REPLACED and VDS_H_PENDING_FAILURE but not
// VDS_H_DEGRADED, which therefore rates Unknown here.
inline constexpr ConditionTable<VDS_HEALTH> kPhysicalDiskHealth{
    .normal = {VDS_H_HEALTHY, VDS_H_REBUILDING, VDS_H_REPLACED},
    .degraded = {VDS_H_FAILING, VDS_H_FAILING_REDUNDANCY, VDS_H_FAILED_REDUNDANCY, VDS_H_FAILED_REDUNDANCY_FAILING,
                 VDS_H_PENDING_FAILURE},
    .failed = VDS_H_FAILED,
};

inline constexpr ConditionTable<VDS_LUN_STATUS> kVirtualDiskStatus{
    .normal = {VDS_LS_ONLINE},
    .degraded = {VDS_LS_NOT_READY, VDS_LS_OFFLINE},
    .failed = VDS_LS_FAILED,
};

inline constexpr ConditionTable<VDS_VOLUME_STATUS> kLocalVirtualDiskStatus{
    .normal = {VDS_VS_ONLINE, VDS_VS_NO_MEDIA},
    .degraded = {VDS_VS_OFFLINE},
    .failed = VDS_VS_FAILED,
};

// Also that of a local volume.
inline constexpr ConditionTable<VDS_HEALTH> kVirtualDiskHealth{
    .normal = {VDS_H_HEALTHY},
    .degraded = {VDS_H_REBUILDING, VDS_H_FAILING, VDS_H_FAILING_REDUNDANCY, VDS_H_FAILED_REDUNDANCY,
                 VDS_H_FAILED_REDUNDANCY_FAILING},
    .failed = VDS_H_FAILED,
};

// Whether a physical or virtual disk is unconfigurable for its condition.
template <class Record> bool IsInBadCondition(const Record& record) {
  // Health counts only once it is Failed: Normal status with Degraded health gives false, while
  // Degraded status alone gives true. Unknown in either field does not count against the disk.
  return record.status == Condition::Degraded || record.status == Condition::Failed ||
         record.health == Condition::Failed;
}

}  // namespace Talvek
