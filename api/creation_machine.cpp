#include "api/creation_machine.h"

namespace Talvek {
namespace {

constexpr ULONGLONG kLargestMbrDisk = 2ULL << 40;
constexpr DWORD kSettleAfterOnline = 5000;  // milliseconds

std::int64_t SecondsSince(std::int64_t then) { return _time64(nullptr) - then; }

Ref<VDS::SwProvider> FindBasicProvider(const VDS::Service& service) {
  for (const auto& [id, provider] : service.swProviders) {
    if (!provider->IsDynamic()) return provider;
  }
  return {};
}

}  // namespace

Ref<VDS::Disk> CVDSTalvekMgmt::ShownDisk(VDS::Lun& lun, bool quiet) const {
  const Guard tree = service->Lock();
  const Ref<VDS::Lun> current = lun.InTree() ? Ref<VDS::Lun>(&lun) : service->Find<VDS::Lun>(lun.id);
  if (!current || current->touched) return {};
  Ref<VDS::Disk> disk = service->GetDiskForLun(*current);
  return disk && !IsGuarded(*current, *disk, quiet) ? disk : nullptr;
}

// The last guard, whatever VDS says: a LUN that a live task of this handle has asked for cannot show a disk that the
// tree held before the request.
bool CVDSTalvekMgmt::IsGuarded(const VDS::Lun& lun, const VDS::Disk& disk, bool quiet) const {
  service->AssertLocked();
  for (const std::unique_ptr<CVDSTask>& work : tasks) {
    if (!work->request) continue;
    const CVDSTask::LunRequest& request = *work->request;
    const bool mayBeIt = request.lun ? *request.lun == lun.id
                                     : request.array == lun.GetSubsystemId() && request.arrivals.SawArrive(lun.id);
    if (!mayBeIt || request.arrivals.SawArrive(disk.id)) continue;
    if (!quiet) LogLine(L"!Disk ", disk.id, L" is not taken for LUN ", lun.id, L": it was on this host before the LUN");
    return true;
  }
  return false;
}

VDS::Service::Permission CVDSTalvekMgmt::MayChange(const VDS_OBJECT_ID& lunId, const VDS_OBJECT_ID& diskId) const {
  const Guard tree = service->Lock();
  VDS::Service::Permission permission = service->MayChange(lunId, diskId);
  if (permission.verdict != VDS::Service::Permission::Granted) return permission;
  if (IsGuarded(*service->Find<VDS::Lun>(lunId), *permission.disk, false)) return {VDS::Service::Permission::Refused};
  return permission;
}

VDS::Service::Permission CVDSTalvekMgmt::MayChangeLocal(const VDS_OBJECT_ID& diskId) const {
  using enum VDS::Service::Permission::Verdict;
  const Guard tree = service->Lock();
  const Ref<VDS::Disk> disk = service->Find<VDS::Disk>(diskId);
  if (!disk || disk->touched) return {Unanswered, {}, VDS_E_OBJECT_NOT_FOUND};
  const auto accepted = [this](const VDS_OBJECT_ID& array) { return IsSubsystemOfAcceptedProvider(array); };
  if (const HRESULT hr = service->ReadWhatDecides(*disk, accepted); FAILED(hr)) return {Unanswered, {}, hr};
  if (!MayBeLocal(*disk)) {
    LogLine(L"!Disk ", diskId, L" is no local disk by what VDS says now");
    return {Refused};
  }
  return {Granted, disk};
}

void CVDSTalvekMgmt::RunVirtualDiskMachine(CVDSTask& work, Events& events) {
  work.stepping = true;
  const VDS::Finally done([&work] { work.stepping = false; });
  CreationMachine(*this, work, events).Step();
}

void CVDSTalvekMgmt::CreationMachine::Step() {
  switch (work.state) {
    case State::AwaitLun: return AwaitLun();
    case State::Unmask: return Unmask();
    case State::LogIn: return LogIn();
    case State::AwaitHostDisk: return AwaitHostDisk();
    case State::InitializeDisk: return InitializeDisk();
    case State::BringOnline: return BringOnline();
    case State::InspectDisk: return InspectDisk();
    case State::CreateVolume: return CreateVolume();
    case State::AwaitVolume: return AwaitVolume();
    case State::Format: return Format();
    case State::AwaitFormat: return AwaitFormat();
    case State::Done: return;
  }
  LogLine(L"!Invalid virtual disk machine state ", static_cast<int>(work.state));
  End(RC::Failure);
}

// Only AwaitHostDisk holds the busy marker, so every transition gives it up.
void CVDSTalvekMgmt::CreationMachine::Enter(State state) {
  work.state = state;
  work.stateEntered = work.lastAction = _time64(nullptr);
  if (management.busyOwner == &work) management.busyOwner = nullptr;
}

void CVDSTalvekMgmt::CreationMachine::RunAtOnce(State state) {
  Enter(state);
  Step();
}

void CVDSTalvekMgmt::CreationMachine::End(RC rc) {
  work.task.rc = rc;
  work.request.reset();  // a LUN that it made is no longer in doubt, and one that failed is none
  Enter(State::Done);
}

void CVDSTalvekMgmt::CreationMachine::RefreshDisk(const wchar_t* after) {
  bool changed = false;
  Failed(work.disk->Refresh(&changed), L"!Disk ", work.disk->id, L" not successfully refreshed after ", after);
}

// ---- The LUN

void CVDSTalvekMgmt::CreationMachine::AwaitLun() {
  RC rc = RC::Failure;
  if (auto* creation = dynamic_cast<VDS::CreateLunTask*>(work.pending.Get())) {
    const HRESULT hr = creation->Wait(work.lun);
    rc = ToRC(hr);
    Failed(hr, L"!Wait on VDS task for creating LUN failed, task ", Hex(&work.task));
  } else {
    LogLine(L"!No current VDS task in after creating LUN, task ", Hex(&work.task));
  }
  work.DropPending();
  if (rc != RC::Success) return End(rc);
  if (work.request) work.request->lun = work.lun->id;
  work.task.rc = rc;
  Enter(State::Unmask);  // first, so that the task can go on if memory runs out below
  if (!work.name.empty()) NameLun();
}

void CVDSTalvekMgmt::CreationMachine::NameLun() {
  const HRESULT hr = work.lun->SetFriendlyName(work.name);
  Event& event = events.emplace_back(EventType::VirtualDiskCreated);
  event.generation = ++management.generation;
  event.created.rc = ToRC(hr);
  event.created.context = work.context;
  CopyText(event.created.name, work.name);
  const Guard tree = service.Lock();
  management.FillVirtualDisk(*work.lun, nullptr, event.created.virtualDisk);
}

// ---- The wait for the host disk

void CVDSTalvekMgmt::CreationMachine::AwaitHostDisk() {
  if (!TakeBusyMarker()) return;
  const auto overdue = [&] { return SecondsSince(work.stateEntered) > params.diskWaitSeconds; };
  // A LUN that offers no IVdsDisk never says itself that it has surfaced: it has once the tree pairs a disk with it,
  // by that disk's IVdsLun or by identification.
  if (!work.lun->HasDisk() && !management.ShownDisk(*work.lun)) {
    if (!overdue()) return ReenumerateWhileWaiting();
    LogLine(L"Disk corresponding to LUN ", work.lun->id, L" not found in ", params.diskWaitSeconds, L" seconds");
  }
  if (!CatchUpWithVds()) return End(RC::Failure);

  // What VDS says now that the LUN has surfaced. The tree may have built it again, as another object.
  if (const Ref<VDS::Lun> lun = service.Find<VDS::Lun>(work.lun->id)) service.ReadWord(*lun);
  work.disk = management.ShownDisk(*work.lun);
  if (work.disk) {
    Peek([&] { return work.disk->NeedsWaking(); }) ? RunAtOnce(State::BringOnline) : DecideOnDisk();
  } else if (overdue()) {
    // Hosts match on this spelling.
    LogLine(L"!Unsuccessful finding corresonding disk for LUN ", work.lun->id, L" after unmasking");
    End(RC::DiskNotFound);
  }
}

// The wait is measured from the moment the task gets the marker. One that its host has forgotten must not keep the
// marker from the others for ever.
bool CVDSTalvekMgmt::CreationMachine::TakeBusyMarker() {
  const void*& owner = management.busyOwner;
  if (owner == &work) return true;
  if (owner && !management.IsForgottenTask(owner)) return false;
  owner = &work;
  work.stateEntered = _time64(nullptr);
  return true;
}

void CVDSTalvekMgmt::CreationMachine::ReenumerateWhileWaiting() {
  if (SecondsSince(work.lastAction) <= params.diskWaitReenumerateSeconds) return;
  const HRESULT hr = management.RescanIfDue(false);
  work.lastAction = _time64(nullptr);
  if (Failed(hr, L"Unsuccessful re-enumerating disks while waiting for corresponding disk for LUN ", work.lun->id))
    return End(RC::Failure);
  LogLine(L"Re-enumerated disks while waiting for corresponding disk for LUN ", work.lun->id);
}

bool CVDSTalvekMgmt::CreationMachine::CatchUpWithVds() {
  const VDS_OBJECT_ID& id = work.lun->id;
  bool changed = false;
  return !Failed(management.RescanIfDue(false), L"Unsuccessful re-enumerating disks after waiting for disk for LUN ",
                 id) &&
         !Failed(service.RefreshProperties(&changed), L"Unsuccessful refreshing VDS after waiting for disk for LUN ",
                 id);
}

// ---- The disk

// Failures are only logged: the next state finds out what the disk is good for.
void CVDSTalvekMgmt::CreationMachine::BringOnline() {
  if (!MayChangeDisk()) return;
  VDS::Disk& disk = *work.disk;
  // Read together: a notification about the first change must not hide that there was one.
  const auto [readOnly, offline] = Peek([&] { return std::pair(disk.IsReadOnly(), disk.IsOffline()); });
  if (readOnly && !Failed(disk.ClearReadOnly(), L"!Failed to make disk ", disk.id, L" read-write")) {
    LogLine(L"Successfully made disk ", disk.id, L" read-write");
  }
  if (offline && !Failed(disk.Online(), L"!Failed to bring disk ", disk.id, L" online")) {
    LogLine(L"Successfully brought disk ", disk.id, L" online");
    Sleep(kSettleAfterOnline);
  }
  if (readOnly || offline) RefreshDisk(L"making read-write and online");
  Enter(State::InspectDisk);
}

void CVDSTalvekMgmt::CreationMachine::InspectDisk() {
  DecideOnDisk();
  if (work.state == State::InitializeDisk) Step();
}

// The disk may hold somebody's data. Only GUID_NULL means that it has no volume; the tree may just not know it yet.
// The disk may have left and come back: what it holds is read from the disk of its id that the tree holds now.
void CVDSTalvekMgmt::CreationMachine::DecideOnDisk() {
  const Ref<VDS::Disk> current = service.Find<VDS::Disk>(work.disk->id);
  if (!current) return WaitForVds();
  work.disk = current;
  const auto [volumeId, inPack] =
      Peek([&] { return std::pair(work.disk->GetLargestVolumeId(), work.disk->IsInPack()); });
  if (volumeId == GUID_NULL) return Enter(inPack ? State::CreateVolume : State::InitializeDisk);

  work.volume = management.FindOrFetch<VDS::Volume>(volumeId);
  if (!work.volume) return End(RC::Failure);
  const VDS_FILE_SYSTEM_TYPE type = work.volume->GetFileSystemType();
  if (type == VDS_FST_RAW && work.mayFormatFoundVolume) return Enter(State::Format);
  // The task ends well only on a disk that is still its own.
  if (type != VDS_FST_RAW && type != VDS_FST_UNKNOWN) {
    if (MayChangeDisk()) End(RC::Success);
    return;
  }
  // A volume that cannot be read is neither safe to format nor a success.
  LogLine(L"!Volume ", volumeId, L" on disk ", work.disk->id, L" is not formatted: ",
          type == VDS_FST_RAW ? L"the disk showed no volume when the task was started" : L"its file system is unknown");
  End(RC::InvalidParameter);
}

// Before each step that changes the disk, and before a task ends well on it: what VDS says now, every read answered
// (CVDSTalvekMgmt::MayChange). Granted: work.disk is the disk as the tree holds it now. Refused: the task ends with 6.
// Unanswered: the step changes nothing and is tried again at the next update; reads that keep failing for longer
// than a task waits for its host disk end the task with 6.
bool CVDSTalvekMgmt::CreationMachine::MayChangeDisk() {
  if (!work.disk) return MayChangeVolume();
  using enum VDS::Service::Permission::Verdict;
  const VDS::Service::Permission permission =
      work.lun ? management.MayChange(work.lun->id, work.disk->id) : management.MayChangeLocal(work.disk->id);
  switch (permission.verdict) {
    case Granted:
      work.disk = permission.disk;
      work.unconfirmedSince.reset();
      return true;
    case Refused:
      LogLine(L"!Disk ", work.disk->id, L" is no longer the disk of ", work.lun ? L"LUN " : L"local disk ",
              work.lun ? work.lun->id : work.disk->id, L"; it is left as it is");
      break;
    case Unanswered: WaitForVds(); return false;
  }
  End(RC::InvalidParameter);
  return false;
}

// A volume that the host named by its id lies on disks of this host: each of them, as VDS lays the volume out now,
// must be a local disk by what VDS says now (CVDSTalvekMgmt::MayChangeLocal), as for a task on that disk.
bool CVDSTalvekMgmt::CreationMachine::MayChangeVolume() {
  using enum VDS::Service::Permission::Verdict;
  VDS::Volume& volume = *work.volume;
  std::vector<VDS_OBJECT_ID> disks;
  const HRESULT read = volume.ReadExtents();
  if (SUCCEEDED(read)) {
    Peek([&] {
      for (const VDS_DISK_EXTENT& extent : volume.extents)
        if (!std::ranges::count(disks, extent.diskId)) disks.push_back(extent.diskId);
    });
  }
  bool answered = SUCCEEDED(read) && !disks.empty();
  for (const VDS_OBJECT_ID& diskId : disks) {
    const VDS::Service::Permission permission = management.MayChangeLocal(diskId);
    if (permission.verdict == Refused) {
      LogLine(L"!Volume ", volume.id, L" is not formatted: disk ", diskId, L" under it is no local disk");
      End(RC::InvalidParameter);
      return false;
    }
    answered = answered && permission.verdict == Granted;
  }
  if (answered) {
    work.unconfirmedSince.reset();
    return true;
  }
  WaitForVds();
  return false;
}

// The step is tried again at the next update, for as long as a task waits for its host disk.
void CVDSTalvekMgmt::CreationMachine::WaitForVds() {
  if (!work.unconfirmedSince) work.unconfirmedSince = _time64(nullptr);
  if (SecondsSince(*work.unconfirmedSince) <= params.diskWaitSeconds) return;
  if (!work.disk) {
    LogLine(L"!The disks under volume ", work.volume->id, L" could not be confirmed as local disks in ",
            params.diskWaitSeconds, L" seconds; it is left as it is");
  } else {
    LogLine(L"!Disk ", work.disk->id, L" could not be confirmed as the disk of ", work.lun ? L"LUN " : L"local disk ",
            work.lun ? work.lun->id : work.disk->id, L" in ", params.diskWaitSeconds, L" seconds; it is left as it is");
  }
  End(RC::InvalidParameter);
}

// Under the tree lock, so that no rescan comes between the empty pack and its disk.
void CVDSTalvekMgmt::CreationMachine::InitializeDisk() {
  Guard tree = service.Lock();
  if (!MayChangeDisk()) return;
  // The disk that the tree holds now may be another object than the one inspected.
  if (work.disk->GetLargestVolumeId() != GUID_NULL || work.disk->IsInPack()) {
    tree.unlock();
    return DecideOnDisk();
  }
  const RC rc = AddToNewPack();
  RefreshDisk(L"initializing");
  tree.unlock();
  rc == RC::Success ? RunAtOnce(State::CreateVolume) : End(rc);
}

RC CVDSTalvekMgmt::CreationMachine::AddToNewPack() {
  VDS::Disk& disk = *work.disk;
  const Ref<VDS::SwProvider> provider = FindBasicProvider(service);
  if (!provider) {
    LogLine(L"!Couldn't find basic VDS software provider configuring disk ", disk.id);
    return RC::Failure;
  }
  Ref<VDS::Pack> pack;
  HRESULT hr = provider->CreatePack(pack);
  if (!Failed(hr, L"!Couldn't create a basic pack for disk ", disk.id)) {
    hr = pack->AddDisk(disk, disk.properties.ullSize <= kLargestMbrDisk ? VDS_PST_MBR : VDS_PST_GPT);
    Failed(hr, L"!Couldn't add disk ", disk.id, L" to pack ", pack->id);
  }
  return ToRC(hr);
}

// ---- The volume

void CVDSTalvekMgmt::CreationMachine::CreateVolume() {
  if (!MayChangeDisk()) return;
  const HRESULT hr = work.disk->CreateSimpleVolume(work.pending);
  const RC rc = ToRC(hr);
  if (Failed(hr, L"!Couldn't start creating a volume on disk ", work.disk->id)) return End(rc);
  work.task.rc = RC::TaskRunning;
  Enter(State::AwaitVolume);
}

void CVDSTalvekMgmt::CreationMachine::AwaitVolume() {
  RC rc = RC::Failure;
  if (auto* creation = dynamic_cast<VDS::CreateVolumeTask*>(work.pending.Get())) {
    const HRESULT hr = creation->Wait(work.volume);
    rc = ToRC(hr);
    work.createdVolume = !Failed(hr, L"!Wait on VDS task failed after creating volume on disk ", work.disk->id);
  } else {
    LogLine(L"!No current VDS task after creating volume on disk ", work.disk->id);
  }
  if (work.createdVolume) {
    LogLine(L"Volume ", work.volume->id, L" successfully created for ", work.lun ? L"LUN " : L"disk ",
            work.lun ? work.lun->id : work.disk->id);
  }
  work.DropPending();
  work.createdVolume ? Enter(State::Format) : End(rc);
  RefreshDisk(L"volume creation");
  if (work.createdVolume) Step();
}

void CVDSTalvekMgmt::CreationMachine::Format() {
  const auto waiting = work.unconfirmedSince;
  if (!work.createdVolume && !LiesOnItsDiskAlone()) return;
  if (!MayChangeDisk()) return;
  VDS::Volume& volume = *work.volume;
  VDS_FILE_SYSTEM_TYPE type = VDS_FST_UNKNOWN;
  HRESULT hr = volume.Mount(&type);
  if (Failed(hr, L"!Volume ", volume.id, L" not successfully mounted")) return End(ToRC(hr));
  // It was found RAW in an earlier call, and may have been formatted and filled since.
  if (!work.createdVolume && type != VDS_FST_RAW) {
    LogLine(L"!Volume ", volume.id, L" is not formatted: the task did not create it, and after mounting it is not RAW");
    return End(RC::InvalidParameter);
  }
  // Where it lies is asked again once it is mounted, the last moment before its data is written over. A wait for that
  // goes on from where the wait before it stood, so that it too ends within the bound.
  if (!work.createdVolume) {
    work.unconfirmedSince = waiting;
    if (!LiesOnItsDiskAlone() || !MayChangeDisk()) return;
  }

  hr = volume.Format(VDS_FST_NTFS, work.lun ? L"QJVirtualDisk" : L"QJLocalDisk", work.pending);
  if (Failed(hr, L"!Couldn't start formatting volume ", volume.id)) return End(ToRC(hr));
  work.task.rc = RC::TaskRunning;
  Enter(State::AwaitFormat);
}

// A volume that the task did not create holds what every disk under it holds: it is formatted only where VDS says now
// that it lies on the task's disk alone. One that VDS cannot describe now is asked again at the next update. A volume
// that the host named by its id has no disk of the task's to lie on; MayChangeVolume asks of the disks under it.
bool CVDSTalvekMgmt::CreationMachine::LiesOnItsDiskAlone() {
  if (!work.disk) return true;
  VDS::Volume& volume = *work.volume;
  if (Failed(volume.ReadExtents(), L"Extents of volume ", volume.id, L" not successfully read before formatting")) {
    WaitForVds();
    return false;
  }
  const bool alone = Peek([&] {
    return !volume.extents.empty() && std::ranges::all_of(volume.extents, [&](const VDS_DISK_EXTENT& extent) {
      return extent.diskId == work.disk->id;
    });
  });
  if (!alone) {
    LogLine(L"!Volume ", volume.id, L" is not formatted: it does not lie on disk ", work.disk->id, L" alone");
    End(RC::InvalidParameter);
  }
  return alone;
}

// A format that has ended well is the task's success only on a disk that is still its own.
void CVDSTalvekMgmt::CreationMachine::AwaitFormat() {
  if (work.pending) {
    VDS::Volume& volume = *work.volume;
    const HRESULT hr = work.pending->Wait();
    Failed(hr, L"!Wait after formatting volume ", volume.id, L" failed");
    work.DropPending();
    bool changed = false;
    Failed(volume.Refresh(&changed), L"!Volume ", volume.id, L" not successfully refreshed after formatting");
    if (FAILED(hr)) return End(ToRC(hr));
  }
  if (MayChangeDisk()) End(RC::Success);
}

}  // namespace Talvek
