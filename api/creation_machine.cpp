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

// The last guard, whatever the pairing says: a LUN that a live task of this handle has asked for cannot show a disk
// that the tree held before the request. A LUN that has left the tree may be back, as another object.
Ref<VDS::Disk> CVDSTalvekMgmt::DiskToChange(VDS::Lun& lun, bool quiet, VDS::Disk* path) const {
  const Guard tree = service->Lock();
  const Ref<VDS::Lun> current = lun.InTree() ? Ref<VDS::Lun>(&lun) : service->Find<VDS::Lun>(lun.id);
  Ref<VDS::Disk> disk;
  if (current) disk = path ? service->PathOf(*current, *path) : service->GetDiskForLun(*current);
  if (!disk) return disk;
  for (const std::unique_ptr<CVDSTask>& work : tasks) {
    if (!work->request) continue;
    const CVDSTask::LunRequest& request = *work->request;
    const bool mayBeIt = request.lun ? *request.lun == lun.id
                                     : request.array == lun.GetSubsystemId() && request.arrivals.SawArrive(lun.id);
    if (!mayBeIt || request.arrivals.SawArrive(disk->id)) continue;
    if (!quiet)
      LogLine(L"!Disk ", disk->id, L" is not taken for LUN ", lun.id, L": it was on this host before the LUN");
    return {};
  }
  return disk;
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
  if (!work.lun->HasDisk()) {
    if (!overdue()) return ReenumerateWhileWaiting();
    LogLine(L"Disk corresponding to LUN ", work.lun->id, L" not found in ", params.diskWaitSeconds, L" seconds");
  }
  if (!CatchUpWithVds()) return End(RC::Failure);

  // What VDS says now that the LUN has surfaced. The tree may have built it again, as another object.
  if (const Ref<VDS::Lun> lun = service.Find<VDS::Lun>(work.lun->id)) service.ReadWord(*lun);
  work.disk = management.DiskToChange(*work.lun);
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
void CVDSTalvekMgmt::CreationMachine::DecideOnDisk() {
  const auto [volumeId, inPack] =
      Peek([&] { return std::pair(work.disk->GetLargestVolumeId(), work.disk->IsInPack()); });
  if (volumeId == GUID_NULL) return Enter(inPack ? State::CreateVolume : State::InitializeDisk);

  work.volume = management.FindOrFetch<VDS::Volume>(volumeId);
  if (!work.volume) return End(RC::Failure);
  const VDS_FILE_SYSTEM_TYPE type = work.volume->GetFileSystemType();
  if (type == VDS_FST_RAW && work.mayFormatFoundVolume) return Enter(State::Format);
  // The task ends well only on a disk that is still its own.
  if (type != VDS_FST_RAW && type != VDS_FST_UNKNOWN) {
    if (StillOwnsDisk()) End(RC::Success);
    return;
  }
  // A volume that cannot be read is neither safe to format nor a success.
  LogLine(L"!Volume ", volumeId, L" on disk ", work.disk->id, L" is not formatted: ",
          type == VDS_FST_RAW ? L"the disk showed no volume when the task was started" : L"its file system is unknown");
  End(RC::InvalidParameter);
}

// The pairing may have changed since the disk was found, so every step that changes the disk reads VDS's word on both
// sides again. A call that fails says nothing new.
bool CVDSTalvekMgmt::CreationMachine::StillOwnsDisk() {
  if (!work.lun) return true;
  Ref<VDS::Disk> now;
  {
    const Guard tree = service.Lock();
    // Either may have left the tree and be back, as another object.
    if (const Ref<VDS::Lun> lun = service.Find<VDS::Lun>(work.lun->id)) service.ReadWordsAround(*lun);
    if (const Ref<VDS::Disk> disk = service.Find<VDS::Disk>(work.disk->id)) {
      service.ReadWord(*disk);
      now = management.DiskToChange(*work.lun, true, disk.Get());
    }
  }
  if (now) {
    work.disk = std::move(now);
    return true;
  }
  LogLine(L"!Disk ", work.disk->id, L" is no longer the disk of LUN ", work.lun->id, L"; it is left as it is");
  End(RC::InvalidParameter);
  return false;
}

// Under the tree lock, so that no rescan comes between the empty pack and its disk.
void CVDSTalvekMgmt::CreationMachine::InitializeDisk() {
  Guard tree = service.Lock();
  if (!StillOwnsDisk()) return;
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
  if (!StillOwnsDisk()) return;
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
  if (!StillOwnsDisk()) return;
  VDS::Volume& volume = *work.volume;
  VDS_FILE_SYSTEM_TYPE type = VDS_FST_UNKNOWN;
  HRESULT hr = volume.Mount(&type);
  if (Failed(hr, L"!Volume ", volume.id, L" not successfully mounted")) return End(ToRC(hr));
  // It was found RAW in an earlier call, and may have been formatted and filled since.
  if (!work.createdVolume && type != VDS_FST_RAW) {
    LogLine(L"!Volume ", volume.id, L" is not formatted: the task did not create it, and after mounting it is not RAW");
    return End(RC::InvalidParameter);
  }

  hr = volume.Format(VDS_FST_NTFS, work.lun ? L"QJVirtualDisk" : L"QJLocalDisk", work.pending);
  if (Failed(hr, L"!Couldn't start formatting volume ", volume.id)) return End(ToRC(hr));
  work.task.rc = RC::TaskRunning;
  Enter(State::AwaitFormat);
}

void CVDSTalvekMgmt::CreationMachine::AwaitFormat() {
  VDS::Volume& volume = *work.volume;
  const HRESULT hr = work.pending->Wait();
  End(ToRC(hr));
  Failed(hr, L"!Wait after formatting volume ", volume.id, L" failed");
  work.DropPending();
  bool changed = false;
  Failed(volume.Refresh(&changed), L"!Volume ", volume.id, L" not successfully refreshed after formatting");
}

}  // namespace Talvek
