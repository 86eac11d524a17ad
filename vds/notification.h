// Notification records, and what a class's handler is given.
#pragma once

#include <optional>
#include <vector>

#include "platform/vds.h"

namespace VDS {

class Object;
class Service;

using Notifications = std::vector<VDS_NOTIFICATION>;

// Marks the notices that the library derives for the array of a changed object.
inline constexpr ULONG kOwnEvent = 0x10000000;

// Every kind of record that the library handles begins with the event code and the object's id.
inline ULONG EventOf(const VDS_NOTIFICATION& record) { return record.Pack.ulEvent; }
inline const VDS_OBJECT_ID& IdOf(const VDS_NOTIFICATION& record) { return record.Pack.packId; }

inline VDS_NOTIFICATION MakeNotification(VDS_NOTIFICATION_TARGET_TYPE target, ULONG event, const VDS_OBJECT_ID& id) {
  VDS_NOTIFICATION record{};
  record.objectType = target;
  record.Pack.ulEvent = event;
  record.Pack.packId = id;
  return record;
}

enum class Change { Arrival, Modification, Departure };

// How VDS names one kind of object and its events.
struct EventCodes {
  VDS_NOTIFICATION_TARGET_TYPE target;
  ULONG arrive;
  ULONG modify;
  ULONG depart;
  ULONG removed = depart;

  std::optional<Change> Classify(ULONG event) const {
    if (event == arrive) return Change::Arrival;
    if (event == modify) return Change::Modification;
    if (event == depart || event == removed) return Change::Departure;
    return std::nullopt;
  }

  VDS_NOTIFICATION Arrival(const VDS_OBJECT_ID& id) const { return MakeNotification(target, arrive, id); }
  VDS_NOTIFICATION Modification(const VDS_OBJECT_ID& id) const { return MakeNotification(target, modify, id); }
  VDS_NOTIFICATION Departure(const VDS_OBJECT_ID& id) const { return MakeNotification(target, depart, id); }
};

inline constexpr EventCodes kPackEvents{VDS_NTT_PACK, VDS_NF_PACK_ARRIVE, VDS_NF_PACK_MODIFY, VDS_NF_PACK_DEPART};
inline constexpr EventCodes kVolumeEvents{VDS_NTT_VOLUME, VDS_NF_VOLUME_ARRIVE, VDS_NF_VOLUME_MODIFY,
                                          VDS_NF_VOLUME_DEPART};
inline constexpr EventCodes kDiskEvents{VDS_NTT_DISK, VDS_NF_DISK_ARRIVE, VDS_NF_DISK_MODIFY, VDS_NF_DISK_DEPART};
inline constexpr EventCodes kSubsystemEvents{VDS_NTT_SUB_SYSTEM, VDS_NF_SUB_SYSTEM_ARRIVE, VDS_NF_SUB_SYSTEM_MODIFY,
                                             VDS_NF_SUB_SYSTEM_DEPART};
inline constexpr EventCodes kControllerEvents{VDS_NTT_CONTROLLER, VDS_NF_CONTROLLER_ARRIVE, VDS_NF_CONTROLLER_MODIFY,
                                              VDS_NF_CONTROLLER_DEPART, VDS_NF_CONTROLLER_REMOVED};
inline constexpr EventCodes kDriveEvents{VDS_NTT_DRIVE, VDS_NF_DRIVE_ARRIVE, VDS_NF_DRIVE_MODIFY, VDS_NF_DRIVE_DEPART,
                                         VDS_NF_DRIVE_REMOVED};
inline constexpr EventCodes kLunEvents{VDS_NTT_LUN, VDS_NF_LUN_ARRIVE, VDS_NF_LUN_MODIFY, VDS_NF_LUN_DEPART};
inline constexpr EventCodes kTargetEvents{VDS_NTT_TARGET, VDS_NF_TARGET_ARRIVE, VDS_NF_TARGET_MODIFY,
                                          VDS_NF_TARGET_DEPART};

// One record on its way through its handler, which runs under the tree lock.
struct Notice {
  Service& service;
  const VDS_OBJECT_ID id;
  Object* const object;   // what the tree holds under that id, if anything
  ULONG event;            // the sinks see what the handler leaves here
  Notifications& extra;   // records that the handler derives for related objects
  bool forward = false;   // the record goes on to the sinks
  bool departed = false;  // `object` leaves the tree once the sinks have been told

  void ForwardAs(ULONG code) {
    event = code;
    forward = true;
  }
};

// Queues the library's own modify notice for the array that `object` belongs to.
void QueueParentSubsystemModify(const Object& object, Notifications& extra);

}  // namespace VDS
