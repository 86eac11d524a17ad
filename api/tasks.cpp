// Starting, following and releasing the host's tasks.
#include "api/creation_machine.h"
#include "api/filling.h"

namespace Talvek {
namespace {

// So the host sees the LUN's own progress, and then one percent for each phase.
std::uint32_t HighestPercent(State state) {
  if (state == State::AwaitLun) return 96;
  if (state < State::AwaitVolume) return 97;
  if (state == State::AwaitVolume) return 98;
  return state == State::Done ? 100 : 99;
}

// A local disk takes one simple volume, and only if it has none. The caller holds the tree lock.
bool CanTakeVolume(const VDS::Disk& disk, RAIDType type, DriveIds drives) {
  disk.service.AssertLocked();
  return drives.empty() && type == RAIDType::Simple && disk.GetLargestVolumeId() == GUID_NULL;
}

// For a disk that shows no volume. The caller holds the tree lock.
State FirstStateFor(const VDS::Disk& disk) {
  disk.service.AssertLocked();
  if (disk.NeedsWaking()) return State::BringOnline;
  return disk.IsInPack() ? State::CreateVolume : State::InitializeDisk;
}

}  // namespace

// A task that the host does not have yet. Unless it is handed out, it leaves nothing behind.
class CVDSTalvekMgmt::NewTask {
 public:
  NewTask(CVDSTalvekMgmt& management, TaskKind kind) : management(management) {
    record->kind = kind;
    record->rc = RC::TaskRunning;
    record->percent = kind == TaskKind::LunCreation ? 0 : 100;
    management.tasks.push_back(std::make_unique<CVDSTask>(*record));
  }
  NewTask(const NewTask&) = delete;
  NewTask& operator=(const NewTask&) = delete;
  ~NewTask() {
    if (record) management.ReleaseTask(record.release());
  }

  CVDSTask& Work() const { return *static_cast<CVDSTask*>(record->state); }
  Task* HandOut() { return record.release(); }

 private:
  CVDSTalvekMgmt& management;
  std::unique_ptr<Task> record = std::make_unique<Task>();
};

// ---- Starting

// Nothing unless every id is that of a drive.
std::optional<std::vector<Ref<VDS::Drive>>> CVDSTalvekMgmt::FindDrives(DriveIds ids) const {
  std::vector<Ref<VDS::Drive>> drives;
  for (const ByteBundle* bundle : ids) {
    const std::optional<VDS_OBJECT_ID> id = ToId(bundle);
    if (!id || !drives.emplace_back(service->Find<VDS::Drive>(*id))) return std::nullopt;
  }
  return drives;
}

RC CVDSTalvekMgmt::GetMaxVirtalDiskSize(const ByteBundle* arrayId, RAIDType type, DriveIds drives,
                                        std::uint64_t* size) {
  return With<VDS::Object>(arrayId, [&](VDS::Object& object) {
    const Guard tree = service->Lock();
    if (const auto* disk = dynamic_cast<VDS::Disk*>(&object); disk && CanTakeVolume(*disk, type, drives)) {
      *size = FreeSpaceOf(*disk);
      return RC::Success;
    }
    const auto* array = dynamic_cast<VDS::Subsystem*>(&object);
    const auto members = FindDrives(drives);
    if (!array || !members) return RC::InvalidParameter;
    ULONGLONG largest = *size;
    const HRESULT hr = array->QueryMaxLunCreateSize(ToVdsLunType(type), *members, &largest);
    *size = largest;
    return ToRC(hr);
  });
}

RC CVDSTalvekMgmt::CreateVirtualDisk(void* context, const ByteBundle* arrayId, RAIDType type, DriveIds drives,
                                     std::uint64_t size, const WChar* name, Task** out) {
  return With<VDS::Object>(arrayId, [&](VDS::Object& object, Guard& lock) {
    if (auto* disk = dynamic_cast<VDS::Disk*>(&object)) return CreateOnDisk(*disk, type, drives, out, lock);
    auto* array = dynamic_cast<VDS::Subsystem*>(&object);
    const auto members = FindDrives(drives);
    if (!array || !members) return RC::InvalidParameter;

    NewTask fresh(*this, TaskKind::LunCreation);
    CVDSTask& work = fresh.Work();
    work.context = context;
    work.name = FromHost(name);
    {
      const Guard tree = service->Lock();
      work.request.emplace(*service, array->id);
    }
    const RC rc = ToRC(array->CreateLun(ToVdsLunType(type), size, *members, work.pending));
    if (rc == RC::Success) *out = fresh.HandOut();  // else VDS has not begun it, and the task goes
    return rc;
  });
}

RC CVDSTalvekMgmt::CreateOnDisk(VDS::Disk& disk, RAIDType type, DriveIds drives, Task** out, Guard& lock) {
  Guard tree = service->Lock();
  // Not a disk that may be a LUN's: by the rule that its task follows.
  if (!MayBeLocal(disk) || !CanTakeVolume(disk, type, drives) || IsBeingConfigured(disk.id, nullptr))
    return RC::InvalidParameter;
  NewTask fresh(*this, TaskKind::LocalDiskConfiguration);
  CVDSTask& work = fresh.Work();
  work.disk = &disk;
  work.state = FirstStateFor(disk);
  // An offline disk hides its volumes from the test above, and a foreign file system reads as RAW.
  work.mayFormatFoundVolume = false;
  tree.unlock();
  return StartLocalTask(fresh, out, lock);
}

RC CVDSTalvekMgmt::ConfigureVirtualDisk(const ByteBundle* virtualDiskId, Task** out) {
  if (ToId(virtualDiskId)) *out = nullptr;
  return With<VDS::Object>(virtualDiskId, [&](VDS::Object& object, Guard& lock) {
    NewTask fresh(*this, TaskKind::LocalDiskConfiguration);
    if (PlanConfiguration(object, fresh.Work())) return StartLocalTask(fresh, out, lock);
    TellWhatChanged(lock);  // the reads of the plan may have changed what is shown
    return RC::InvalidParameter;
  });
}

// Sets the task's objects and first state. False if the object is no LUN or volume that is waiting to be formatted.
bool CVDSTalvekMgmt::PlanConfiguration(VDS::Object& object, CVDSTask& work) {
  work.lun = dynamic_cast<VDS::Lun*>(&object);
  work.volume = dynamic_cast<VDS::Volume*>(&object);
  if (work.lun) {
    Guard tree = service->Lock();
    // What VDS says now, of the LUN and of the disks that may show it; each step that changes the disk asks again.
    service->ReadWordsAround(*work.lun);
    work.disk = ShownDisk(*work.lun, false);
    if (!work.disk || work.disk->IsDynamic() || IsBeingConfigured(work.disk->id, &work)) return false;
    const VDS_OBJECT_ID volumeId = work.disk->GetLargestVolumeId();
    work.state = FirstStateFor(*work.disk);
    if (work.state == State::BringOnline || volumeId == GUID_NULL) return true;
    tree.unlock();
    work.volume = FindOrFetch<VDS::Volume>(volumeId);
  }
  work.state = State::Format;
  return work.volume && work.volume->GetFileSystemType() == VDS_FST_RAW;
}

RC CVDSTalvekMgmt::StartLocalTask(NewTask& fresh, Task** out, Guard& lock) {
  CVDSTask& work = fresh.Work();
  Events events;
  RunVirtualDiskMachine(work, events);
  *out = fresh.HandOut();
  AfterStep(work, events, lock);
  return RC::Success;
}

// ---- Following

// A disk that has just come online gets a second, without the lock, for its notifications to come through.
void CVDSTalvekMgmt::AfterStep(const CVDSTask& work, Events& events, Guard& lock) {
  if (events.empty()) {
    TellChangesApart(events);
  } else {
    TellChanges(events);  // with the step's own events
  }
  FireEvents(events, lock, work.state == State::InspectDisk ? 1000 : 0);
}

RC CVDSTalvekMgmt::UpdateTaskProgress(Task* task) { return Update(task).rc; }

CVDSTalvekMgmt::Progress CVDSTalvekMgmt::Update(Task* task) {
  Guard lock(apiLock);
  CVDSTask* const found = FindTask(task);
  if (!found) return {RC::InvalidParameter};
  CVDSTask& work = *found;
  if (work.stepping) return {RC::Success, Progress::InsideStep};
  work.lastUpdated = _time64(nullptr);

  std::uint32_t percent = 100;
  const RC rc = work.pending ? QueryPending(work, &percent) : RC::Success;
  Events events;
  if (rc == RC::Success && percent == 100) RunVirtualDiskMachine(work, events);
  // Each operation of VDS starts again from 0, and reports 0 if it cannot estimate, but the host's percent never goes
  // back. Only the 100 of a local task that has just started is no progress: the first update takes it to the cap.
  task->percent = std::min(std::max(task->percent, percent), HighestPercent(work.state));
  const bool done = rc == RC::Success && task->percent == 100;
  const Progress progress{done ? work.deferredResult : rc,
                          rc == RC::Success && !done ? Progress::Running : Progress::Over};
  AfterStep(work, events, lock);
  return progress;
}

// *percent is 100 if the operation has ended. Only VDS_E_OPERATION_PENDING says that it runs, whatever percent comes
// with another result. A query that fails itself gives 0: nothing is known.
RC CVDSTalvekMgmt::QueryPending(CVDSTask& work, std::uint32_t* percent) {
  ULONG reported = 0;
  const HRESULT hr = work.pending->QueryStatus(&reported);
  if (SUCCEEDED(hr)) {
    *percent = 100;
    return RC::Success;
  }
  const bool running = hr == VDS_E_OPERATION_PENDING;
  *percent = static_cast<std::uint32_t>(std::clamp<LONG>(static_cast<LONG>(reported), 0, running ? 99 : 100));
  if (running) return RC::Success;
  const RC rc = ToRC(hr);
  if (work.pending->HasFailed()) {
    if (work.task.rc == RC::TaskRunning) work.task.rc = rc;
    work.request.reset();  // the task is over: a LUN that VDS failed to create is none
  }
  return rc;
}

// It sleeps without the API lock, which a poll or another task needs before it can give up the busy marker. Each
// update finds the task anew: it may have been released meanwhile.
RC CVDSTalvekMgmt::Wait(Task* task) {
  for (;; Sleep(1000)) {
    const Progress progress = Update(task);
    if (progress.phase == Progress::InsideStep) return RC::OperationPending;  // that step cannot end before this call
    if (progress.phase == Progress::Over) return progress.rc;
  }
}

RC CVDSTalvekMgmt::WaitOnCreate(Task* task, VirtualDisk** out) {
  const RC rc = Wait(task);
  if (rc != RC::Success && rc != kLoginNotPersistent) return rc;
  const Guard lock(apiLock);
  const CVDSTask* const work = FindTask(task);
  if (!work) return RC::InvalidParameter;
  if (task->rc != RC::Success) return rc;

  auto record = std::make_unique<VirtualDisk>();
  ++generation;
  const Guard tree = service->Lock();
  if (work->lun) {
    FillVirtualDisk(*work->lun, work->disk.Get(), *record);
  } else if (!FillLocalResult(*work->volume, *record)) {
    return RC::Failure;
  }
  *out = record.release();
  return rc;
}

// False if the tree does not say where the volume lies. The caller also holds the tree lock.
bool CVDSTalvekMgmt::FillLocalResult(VDS::Volume& volume, VirtualDisk& record) const {
  const Ref<VDS::Pack> pack = service->Find<VDS::Pack>(volume.GetPackId());
  if (!pack) return false;
  Medium medium{pack->id};
  if (!pack->IsDynamic()) {
    if (volume.extents.empty()) return false;
    const Ref<VDS::Disk> disk = volume.GetFirstDisk();
    medium = disk ? Medium::Of(*disk) : Medium{volume.extents.front().diskId};
  }
  FillLocalVirtualDisk(medium, volume, record);
  return true;
}

// Frees the record too.
RC CVDSTalvekMgmt::ReleaseTask(Task* task) {
  Guard lock(apiLock);
  const CVDSTask* const work = FindTask(task);
  if (!work) return RC::InvalidParameter;
  if (busyOwner == work) busyOwner = nullptr;
  std::erase_if(tasks, [work](const std::unique_ptr<CVDSTask>& live) { return live.get() == work; });
  delete task;
  TellWhatChanged(lock);  // a LUN that its guard kept from a disk may be shown now
  return RC::Success;
}

// A record that is not one of them may have been freed, so it is read only once it has been found.
CVDSTalvekMgmt::CVDSTask* CVDSTalvekMgmt::FindTask(const Task* task) const {
  const auto live = std::ranges::find(tasks, task, [](const std::unique_ptr<CVDSTask>& work) { return &work->task; });
  if (live == tasks.end() || task->state != live->get()) return nullptr;
  return task->size >= sizeof(Task) && task->version == 1 ? live->get() : nullptr;
}

// Two tasks on one disk would both find its new volume RAW, and the second would format what the host has written to it
// since the first. A task that has stopped, well or not, changes nothing more.
bool CVDSTalvekMgmt::IsBeingConfigured(const VDS_OBJECT_ID& diskId, const CVDSTask* except) const {
  const bool busy = std::ranges::any_of(tasks, [&](const std::unique_ptr<CVDSTask>& work) {
    return work.get() != except && !work->IsOver() && work->disk && work->disk->id == diskId;
  });
  if (busy) LogLine(L"!Disk ", diskId, L" is being configured by another task");
  return busy;
}

bool CVDSTalvekMgmt::IsForgottenTask(const void* owner) const {
  return std::ranges::any_of(tasks, [&](const std::unique_ptr<CVDSTask>& work) {
    return work.get() == owner && _time64(nullptr) - work->lastUpdated > params.diskWaitSeconds;
  });
}

}  // namespace Talvek
