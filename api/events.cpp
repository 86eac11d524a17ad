// From the service's notifications to the host's events: made under the locks, delivered after them.
#include "api/management.h"

namespace Talvek {

using VDS::Change;

RC CVDSTalvekMgmt::RegisterForEvents(EventCallback callback) {
  const Guard lock(apiLock);
  if (std::ranges::find(eventCallbacks, callback) != eventCallbacks.end()) return RC::InvalidParameter;
  eventCallbacks.push_back(callback);
  return RC::Success;
}

RC CVDSTalvekMgmt::UnregisterForEvents(EventCallback callback) {
  const Guard lock(apiLock);
  std::erase(eventCallbacks, callback);
  return RC::Success;
}

void CVDSTalvekMgmt::OnNotify(std::span<const VDS_NOTIFICATION> records) {
  using Handler = void (CVDSTalvekMgmt::*)(Change, const VDS_OBJECT_ID&, Events&);
  static constexpr std::pair<const VDS::EventCodes*, Handler> kHandlers[] = {
      {&VDS::kPackEvents, &CVDSTalvekMgmt::OnPackNotification},
      {&VDS::kVolumeEvents, &CVDSTalvekMgmt::OnVolumeNotification},
      {&VDS::kDiskEvents, &CVDSTalvekMgmt::OnDiskNotification},
      {&VDS::kSubsystemEvents, &CVDSTalvekMgmt::OnSubsystemNotification},
      {&VDS::kDriveEvents, &CVDSTalvekMgmt::OnDriveNotification},
      {&VDS::kLunEvents, &CVDSTalvekMgmt::OnLunNotification},
  };
  Events events;
  Guard lock(apiLock);
  ++generation;
  for (const VDS_NOTIFICATION& record : records) {
    const Guard tree = service->Lock();
    if (record.objectType == VDS_NTT_FILE_SYSTEM || record.objectType == VDS_NTT_MOUNT_POINT) {
      OnVolumeNotification(Change::Modification, VDS::IdOf(record), events);
    }
    for (const auto& [codes, handler] : kHandlers) {
      if (codes->target != record.objectType) continue;
      if (const auto change = codes->Classify(VDS::EventOf(record)))
        (this->*handler)(*change, VDS::IdOf(record), events);
    }
  }
  FireEvents(events, lock);
}

void CVDSTalvekMgmt::FireEvents(const Events& events, Guard& lock, DWORD pause) {
  // A copy, since a callback may register or unregister.
  const std::vector<EventCallback> callbacks = events.empty() ? std::vector<EventCallback>() : eventCallbacks;
  lock.unlock();
  if (pause != 0) Sleep(pause);
  for (const EventCallback callback : callbacks) {
    for (const Event& event : events) {
      try {
        callback(event);
      } catch (...) {
        LogLine(L"!An exception occurred during an event callback");
      }
    }
  }
}

// Returns the new event's payload, to be filled.
template <class Record> Record& CVDSTalvekMgmt::AddEvent(Events& events, Change change) const {
  const auto add = [&](EventType arrived, EventType modified, EventType departed) -> Event& {
    Event& event = events.emplace_back(change == Change::Arrival        ? arrived
                                       : change == Change::Modification ? modified
                                                                        : departed);
    event.generation = generation;
    return event;
  };
  using enum EventType;
  if constexpr (std::is_same_v<Record, Array>) {
    return add(ArrayArrived, ArrayModified, ArrayDeparted).array;
  } else if constexpr (std::is_same_v<Record, VirtualDisk>) {
    return add(VirtualDiskArrived, VirtualDiskModified, VirtualDiskDeparted).virtualDisk;
  } else {
    return add(PhysicalDiskArrived, PhysicalDiskModified, PhysicalDiskDeparted).physicalDisk;
  }
}

// In each handler the object may have left the tree since it was processed; it then makes no event.

void CVDSTalvekMgmt::OnSubsystemNotification(Change change, const VDS_OBJECT_ID& id, Events& events) {
  AssertLocked();
  if (IsSubsystemOfAcceptedProvider(id)) FillArray(*service->Find<VDS::Subsystem>(id), AddEvent<Array>(events, change));
}

void CVDSTalvekMgmt::OnDriveNotification(Change change, const VDS_OBJECT_ID& id, Events& events) {
  AssertLocked();
  const Ref<VDS::Drive> drive = service->Find<VDS::Drive>(id);
  if (drive && IsSubsystemOfAcceptedProvider(drive->GetParentId()))
    FillPhysicalDisk(*drive, AddEvent<PhysicalDisk>(events, change));
}

void CVDSTalvekMgmt::OnLunNotification(Change change, const VDS_OBJECT_ID& id, Events& events) {
  AssertLocked();
  const Ref<VDS::Lun> lun = service->Find<VDS::Lun>(id);
  if (!lun || !IsLunOfAcceptedProvider(*lun)) return;
  if (const Ref<VDS::Disk> disk = DiskToChange(*lun, true))
    FillVirtualDisk(*lun, disk.Get(), AddEvent<VirtualDisk>(events, change));
}

// A basic pack is told through its disk.
void CVDSTalvekMgmt::OnPackNotification(Change change, const VDS_OBJECT_ID& id, Events& events) {
  AssertLocked();
  const Ref<VDS::Pack> pack = service->Find<VDS::Pack>(id);
  if (pack && pack->IsDynamic() && ShowsLocalDisks()) FillPackArray(*pack, AddEvent<Array>(events, change));
}

void CVDSTalvekMgmt::OnDiskNotification(Change change, const VDS_OBJECT_ID& id, Events& events) {
  AssertLocked();
  const Ref<VDS::Disk> disk = service->Find<VDS::Disk>(id);
  if (!disk || !IsRealDisk(*disk)) return;
  if (const Ref<VDS::Lun> lun = service->GetLunForDisk(*disk); lun && IsLunOfAcceptedProvider(*lun)) {
    FillVirtualDisk(*lun, disk.Get(), AddEvent<VirtualDisk>(events, change));
  } else if (ShowsLocalDisks()) {
    OnLocalDiskNotification(change, *disk, events);
  }
}

void CVDSTalvekMgmt::OnLocalDiskNotification(Change change, const VDS::Disk& disk, Events& events) {
  AssertLocked();
  // A dynamic disk is no array of its own, but it may have been one until now.
  const bool dynamic = disk.IsDynamic();
  if (dynamic) change = Change::Departure;
  Array& array = AddEvent<Array>(events, change);
  FillLocalDiskArray(disk, array);
  if (change == Change::Departure) {
    array.status = Condition::Degraded;
    array.health = Condition::Unknown;
  }
  if (dynamic) return;

  // VDS says nothing about the volume of a drive whose media has been taken out.
  if (disk.removable && disk.HasNoMedia()) {
    if (const Ref<VDS::Volume> volume = service->Find<VDS::Volume>(disk.GetLargestVolumeId())) {
      FillLocalVirtualDisk(Medium::Of(disk).With(*volume), *volume, AddEvent<VirtualDisk>(events, change));
    }
  }
  FillLocalPhysicalDisk(disk, AddEvent<PhysicalDisk>(events, change));
}

void CVDSTalvekMgmt::OnVolumeNotification(Change change, const VDS_OBJECT_ID& id, Events& events) {
  AssertLocked();
  const Ref<VDS::Volume> volume = service->Find<VDS::Volume>(id);
  if (!volume) return;
  for (const VDS_DISK_EXTENT& extent : volume->extents) OnDiskNotification(Change::Modification, extent.diskId, events);

  const Ref<VDS::Pack> pack = service->Find<VDS::Pack>(volume->GetPackId());
  if (!pack || !ShowsLocalDisks()) return;
  if (pack->IsDynamic()) {
    FillLocalVirtualDisk(Medium{pack->id}.With(*volume), *volume, AddEvent<VirtualDisk>(events, change));
  } else if (const Ref<VDS::Disk> disk = volume->GetFirstDisk(); disk && IsLocalDisk(*disk)) {
    FillLocalVirtualDisk(Medium::Of(*disk).With(*volume), *volume, AddEvent<VirtualDisk>(events, change));
    FillLocalPhysicalDisk(*disk, AddEvent<PhysicalDisk>(events, change));
  }
}

}  // namespace Talvek
