// The property records of VDS. Each lists its strings and its compared values once; all else follows from the lists.
#pragma once

#include <cwchar>
#include <tuple>
#include <utility>

#include "vds/task_memory.h"

namespace VDS {

template <class Record> struct Fields;

template <> struct Fields<VDS_SERVICE_PROP> {
  using R = VDS_SERVICE_PROP;
  static constexpr std::tuple strings{&R::pwszVersion};
  static constexpr std::tuple values{&R::ulFlags};
};

template <> struct Fields<VDS_PROVIDER_PROP> {
  using R = VDS_PROVIDER_PROP;
  static constexpr std::tuple strings{&R::pwszName, &R::pwszVersion};
  static constexpr std::tuple values{&R::id,      &R::guidVersionId,     &R::type,
                                     &R::ulFlags, &R::ulStripeSizeFlags, &R::sRebuildPriority};
};

template <> struct Fields<VDS_SUB_SYSTEM_PROP2> {
  using R = VDS_SUB_SYSTEM_PROP2;
  static constexpr std::tuple strings{&R::pwszFriendlyName, &R::pwszIdentification};
  static constexpr std::tuple values{&R::id,
                                     &R::ulFlags,
                                     &R::ulStripeSizeFlags,
                                     &R::ulSupportedRaidTypeFlags,
                                     &R::status,
                                     &R::health,
                                     &R::sNumberOfInternalBuses,
                                     &R::sMaxNumberOfSlotsEachBus,
                                     &R::sMaxNumberOfControllers,
                                     &R::sRebuildPriority,
                                     &R::ulNumberOfEnclosures};
};

template <> struct Fields<VDS_CONTROLLER_PROP> {
  using R = VDS_CONTROLLER_PROP;
  static constexpr std::tuple strings{&R::pwszFriendlyName, &R::pwszIdentification};
  static constexpr std::tuple values{&R::id, &R::status, &R::health, &R::sNumberOfPorts};
};

template <> struct Fields<VDS_DRIVE_PROP2> {
  using R = VDS_DRIVE_PROP2;
  static constexpr std::tuple strings{&R::pwszFriendlyName, &R::pwszIdentification};
  static constexpr std::tuple values{
      &R::id,          &R::ullSize,           &R::ulFlags, &R::status,        &R::health, &R::sInternalBusNumber,
      &R::sSlotNumber, &R::ulEnclosureNumber, &R::busType, &R::ulSpindleSpeed};
};

template <> struct Fields<VDS_LUN_PROP> {
  using R = VDS_LUN_PROP;
  static constexpr std::tuple strings{&R::pwszFriendlyName, &R::pwszIdentification, &R::pwszUnmaskingList};
  static constexpr std::tuple values{&R::id,     &R::ullSize, &R::ulFlags,         &R::type,
                                     &R::status, &R::health,  &R::TransitionState, &R::sRebuildPriority};
};

template <> struct Fields<VDS_ISCSI_TARGET_PROP> {
  using R = VDS_ISCSI_TARGET_PROP;
  static constexpr std::tuple strings{&R::pwszIscsiName, &R::pwszFriendlyName};
  static constexpr std::tuple values{&R::id, &R::bChapEnabled};
};

template <> struct Fields<VDS_PACK_PROP> {
  using R = VDS_PACK_PROP;
  static constexpr std::tuple strings{&R::pwszName};
  static constexpr std::tuple values{&R::id, &R::status, &R::ulFlags};
};

template <> struct Fields<VDS_DISK_PROP> {
  using R = VDS_DISK_PROP;
  static constexpr std::tuple strings{&R::pwszDiskAddress, &R::pwszName, &R::pwszFriendlyName, &R::pwszAdaptorName,
                                      &R::pwszDevicePath};
  static constexpr std::tuple values{&R::id,
                                     &R::status,
                                     &R::ReserveMode,
                                     &R::health,
                                     &R::dwDeviceType,
                                     &R::dwMediaType,
                                     &R::ullSize,
                                     &R::ulBytesPerSector,
                                     &R::ulSectorsPerTrack,
                                     &R::ulTracksPerCylinder,
                                     &R::ulFlags,
                                     &R::BusType,
                                     &R::PartitionStyle,
                                     &R::DiskGuid};
};

template <> struct Fields<VDS_VOLUME_PROP> {
  using R = VDS_VOLUME_PROP;
  static constexpr std::tuple strings{&R::pwszName};
  static constexpr std::tuple values{&R::id,
                                     &R::type,
                                     &R::status,
                                     &R::health,
                                     &R::TransitionState,
                                     &R::ullSize,
                                     &R::ulFlags,
                                     &R::RecommendedFileSystemType};
};

template <> struct Fields<VDS_FILE_SYSTEM_PROP> {
  using R = VDS_FILE_SYSTEM_PROP;
  static constexpr std::tuple strings{&R::pwszLabel};
  static constexpr std::tuple values{&R::type,
                                     &R::volumeId,
                                     &R::ulFlags,
                                     &R::ullTotalAllocationUnits,
                                     &R::ullAvailableAllocationUnits,
                                     &R::ulAllocationUnitSize};
};

// The records below are never compared.

template <> struct Fields<VDS_SUB_SYSTEM_PROP> {
  static constexpr std::tuple strings{&VDS_SUB_SYSTEM_PROP::pwszFriendlyName, &VDS_SUB_SYSTEM_PROP::pwszIdentification};
};

template <> struct Fields<VDS_DRIVE_PROP> {
  static constexpr std::tuple strings{&VDS_DRIVE_PROP::pwszFriendlyName, &VDS_DRIVE_PROP::pwszIdentification};
};

template <> struct Fields<VDS_ISCSI_INITIATOR_ADAPTER_PROP> {
  static constexpr std::tuple strings{&VDS_ISCSI_INITIATOR_ADAPTER_PROP::pwszName};
};

template <> struct Fields<VDS_HBAPORT_PROP> { static constexpr std::tuple<> strings{}; };

template <class Record>
concept ComparedRecord = requires {
  Fields<Record>::values;
};

template <class Record, class Visit> void ForEachString(const Visit& visit) {
  std::apply([&](auto... field) { (visit(field), ...); }, Fields<Record>::strings);
}

template <class Record> Record& InitProperties(Record& record) { return record = Record{}; }

// The pointers are left as they were.
template <class Record> void FreeProperties(Record& record) {
  ForEachString<Record>([&](auto field) { CoTaskMemFree(record.*field); });
}

// A deep copy with every string cut to kMaxString. When it throws, the target is all zero.
template <class Record> void CopyProperties(Record& target, const Record& source) {
  target = source;
  bool complete = true;
  ForEachString<Record>([&](auto field) {
    if (!(source.*field)) return;
    target.*field = CoTaskDupString(source.*field, kMaxString);
    if (!(target.*field)) complete = false;
  });
  if (complete) return;
  FreeProperties(target);
  InitProperties(target);
  throw std::bad_alloc();
}

template <ComparedRecord Record> bool operator==(const Record& a, const Record& b) {
  const auto sameString = [](LPCWSTR x, LPCWSTR y) { return x && y ? std::wcsncmp(x, y, kMaxString) == 0 : x == y; };
  return std::apply([&](auto... field) { return ((a.*field == b.*field) && ...); }, Fields<Record>::values) &&
         std::apply([&](auto... field) { return (sameString(a.*field, b.*field) && ...); }, Fields<Record>::strings);
}

// A record that owns its strings: the out place for a GetProperties call, or an object's kept copy.
template <class Record> class Owned : public Record {
 public:
  Owned() : Record{} {}
  explicit Owned(const Record& source) : Record{} { CopyProperties<Record>(*this, source); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() { FreeProperties<Record>(*this); }

  void Swap(Owned& other) noexcept { std::swap<Record>(*this, other); }

  void Assign(const Record& source) { Owned(source).Swap(*this); }

  // Keeps a copy of `fresh` and returns true, unless that would change nothing.
  bool Update(const Record& fresh) {
    if (Equals(fresh)) return false;
    Owned copy(fresh);
    if (Equals(copy)) return false;  // an over-long string differs from its cut copy for ever
    Swap(copy);
    return true;
  }

 private:
  bool Equals(const Record& other) const { return static_cast<const Record&>(*this) == other; }
};

}  // namespace VDS
