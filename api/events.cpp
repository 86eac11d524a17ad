// From the service's notifications to the host's events: made under the locks, delivered after them.
#include "api/management.h"

namespace Talvek {

using VDS::Change;

// The list is replaced, never changed in place, so that a delivery under way keeps the one that it took.
RC CVDSTalvekMgmt::RegisterForEvents(EventCallback callback) {
  const Guard lock(apiLock);
  if (std::ranges::find(*eventCallbacks, callback) != eventCallbacks->end()) return RC::InvalidParameter;
  auto callbacks = std::make_shared<std::vector<EventCallback>>(*eventCallbacks);
  callbacks->push_back(callback);
  eventCallbacks = std::move(callbacks);
  return RC::Success;
}

RC CVDSTalvekMgmt::UnregisterForEvents(EventCallback callback) {
  const Guard lock(apiLock);
  auto callbacks = std::make_shared<std::vector<EventCallback>>(*eventCallbacks);
  std::erase(*callbacks, callback);
  eventCallbacks = std::move(callbacks);
  return RC::Success;
}

// An allocation that fails in the middle of a batch leaves the rest of it untold; what it changed in the virtual and
// local disks shown is told by the next batch, which compares everything again.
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
  try {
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
  } catch (const std::bad_alloc&) {
    LogLine(L"!Out of memory making the events of a batch; those made are told");
    toldAtFacts = 0;
  }
  // What is shown can change only with the facts of the pairings, or with a disk, pack or volume.
  const bool local = std::ranges::any_of(records, [](const VDS_NOTIFICATION& record) {
    return record.objectType == VDS_NTT_DISK || record.objectType == VDS_NTT_PACK ||
           record.objectType == VDS_NTT_VOLUME;
  });
  if (local || service->Facts() != toldAtFacts) TellChanges(events);
  FireEvents(events, lock);
}

// Takes no memory, so that events that have been recorded as told are told.
void CVDSTalvekMgmt::FireEvents(const Events& events, Guard& lock, DWORD pause) {
  const std::shared_ptr<const std::vector<EventCallback>> callbacks = eventCallbacks;
  lock.unlock();
  if (pause != 0) Sleep(pause);
  if (events.empty()) return;
  for (const EventCallback callback : *callbacks) {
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

// Whatever the notification says, the host is told what it is shown now.
void CVDSTalvekMgmt::OnLunNotification(Change /*change*/, const VDS_OBJECT_ID& id, Events& events) {
  AssertLocked();
  TellVirtualDisk(id, true, events);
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
    // A disk that turns out to be a LUN's is no local array any more.
    if (toldLocalDisks.contains(id)) TellLocalDiskDeparture(*disk, events);
    TellVirtualDisk(lun->id, true, events);
  } else if (ShowsLocalDisks()) {
    OnLocalDiskNotification(change, *disk, events);
  }
}

// Each telling below is whole or nothing: the events are made aside, and join the batch only once what the host has
// been told is recorded.

void CVDSTalvekMgmt::OnLocalDiskNotification(Change change, VDS::Disk& disk, Events& events) {
  AssertLocked();
  const bool told = toldLocalDisks.contains(disk.id);
  // A dynamic disk is no array of its own, but it may have been one until now: every notice about it is a departure.
  // A disk whose IVdsLun has not been read may be any LUN's.
  if (change == Change::Departure || disk.IsDynamic() || !IsShownAsLocalDisk(disk)) {
    if (told || disk.IsDynamic()) TellLocalDiskDeparture(disk, events);
    return;
  }
  if (!told) {
    change = Change::Arrival;
  } else if (change == Change::Arrival) {
    change = Change::Modification;
  }
  Events made;
  MakeLocalDiskEvents(disk, change, made);
  if (!told) toldLocalDisks.emplace(disk.id, &disk);
  events.splice(events.end(), made);
}

void CVDSTalvekMgmt::TellLocalDiskDeparture(const VDS::Disk& disk, Events& events) {
  AssertLocked();
  Events made;
  MakeLocalDiskEvents(disk, Change::Departure, made);
  toldLocalDisks.erase(disk.id);
  events.splice(events.end(), made);
}

// The local array, and but for a dynamic disk, its physical disk and the volume of a drive without media.
void CVDSTalvekMgmt::MakeLocalDiskEvents(const VDS::Disk& disk, Change change, Events& made) const {
  AssertLocked();
  Array& array = AddEvent<Array>(made, change);
  FillLocalDiskArray(disk, array);
  if (change == Change::Departure) {
    array.status = Condition::Degraded;
    array.health = Condition::Unknown;
  }
  if (disk.IsDynamic()) return;
  // VDS says nothing about the volume of a drive whose media has been taken out.
  if (disk.removable && disk.HasNoMedia()) {
    if (const Ref<VDS::Volume> volume = service->Find<VDS::Volume>(disk.GetLargestVolumeId())) {
      FillLocalVirtualDisk(Medium::Of(disk).With(*volume), *volume, AddEvent<VirtualDisk>(made, change));
    }
  }
  FillLocalPhysicalDisk(disk, AddEvent<PhysicalDisk>(made, change));
}

// Shown and not told before: an arrival. Told and not shown now: a departure, as it was told. Shown with another disk
// or object than it was told with, or mentioned: a modification.
void CVDSTalvekMgmt::TellVirtualDisk(const VDS_OBJECT_ID& lunId, bool mentioned, Events& events) {
  AssertLocked();
  const Ref<VDS::Lun> lun = service->Find<VDS::Lun>(lunId);
  const Ref<VDS::Disk> disk = lun && IsLunOfAcceptedProvider(*lun) ? ShownDisk(*lun) : nullptr;
  const auto told = toldVirtualDisks.find(lunId);
  const bool known = told != toldVirtualDisks.end();
  if (!disk && !known) return;
  if (disk && known && !mentioned && told->second.lun.Get() == lun.Get() && told->second.disk.Get() == disk.Get())
    return;
  Events made;
  if (!disk) {
    FillVirtualDisk(*told->second.lun, told->second.disk.Get(), AddEvent<VirtualDisk>(made, Change::Departure));
    toldVirtualDisks.erase(told);
  } else {
    FillVirtualDisk(*lun, disk.Get(), AddEvent<VirtualDisk>(made, known ? Change::Modification : Change::Arrival));
    known ? void(told->second = Told{lun, disk}) : void(toldVirtualDisks.emplace(lunId, Told{lun, disk}));
  }
  events.splice(events.end(), made);
}

// What cannot be told for want of memory now is told by the next call: it compares everything again.
void CVDSTalvekMgmt::TellChanges(Events& events) {
  const Guard tree = service->Lock();
  AssertLocked();
  try {
    std::vector<VDS_OBJECT_ID> ids;
    ids.reserve(toldVirtualDisks.size());
    for (const auto& [id, told] : toldVirtualDisks) ids.push_back(id);
    service->ForEachLun([&](const VDS::Lun& lun) {
      if (!toldVirtualDisks.contains(lun.id)) ids.push_back(lun.id);
    });
    for (const VDS_OBJECT_ID& id : ids) TellVirtualDisk(id, false, events);

    std::vector<Ref<VDS::Disk>> local;
    for (const auto& [id, disk] : toldLocalDisks) {
      const Ref<VDS::Disk> current = service->Find<VDS::Disk>(id);
      if (!current || !IsShownAsLocalDisk(*current)) local.push_back(current ? current : disk);
    }
    for (const Ref<VDS::Disk>& disk : local) TellLocalDiskDeparture(*disk, events);
    // A disk may become a local one with no notice of its own: its LUN's array has left, say.
    if (ShowsLocalDisks()) {
      local.clear();
      ForEachDisk([&](VDS::Disk& disk) {
        if (!toldLocalDisks.contains(disk.id) && IsShownAsLocalDisk(disk)) local.emplace_back(&disk);
      });
      for (const Ref<VDS::Disk>& disk : local) OnLocalDiskNotification(Change::Arrival, *disk, events);
    }
    toldAtFacts = service->Facts();
  } catch (const std::bad_alloc&) {  // the next call tells it
    toldAtFacts = 0;
  }
}

void CVDSTalvekMgmt::TellChangesApart(Events& events) {
  const std::size_t before = events.size();
  ++generation;
  TellChanges(events);
  if (events.size() == before) --generation;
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
  } else if (const Ref<VDS::Disk> disk = volume->GetFirstDisk(); disk && IsListedAsLocalDisk(*disk)) {
    FillLocalVirtualDisk(Medium::Of(*disk).With(*volume), *volume, AddEvent<VirtualDisk>(events, change));
    FillLocalPhysicalDisk(*disk, AddEvent<PhysicalDisk>(events, change));
  }
}

void CVDSTalvekMgmt::RememberShown() {
  const Guard tree = service->Lock();
  toldAtFacts = service->Facts();
  service->ForEachLun([&](VDS::Lun& lun) {
    if (!IsLunOfAcceptedProvider(lun)) return;
    if (Ref<VDS::Disk> disk = ShownDisk(lun)) toldVirtualDisks.emplace(lun.id, Told{&lun, std::move(disk)});
  });
  if (!ShowsLocalDisks()) return;
  ForEachDisk([&](VDS::Disk& disk) {
    if (IsShownAsLocalDisk(disk)) toldLocalDisks.emplace(disk.id, &disk);
  });
}

}  // namespace Talvek
