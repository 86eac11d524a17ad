// The road from a LUN that VDS is creating, or from a bare disk, to a formatted volume.
#pragma once

#include "api/management.h"

namespace Talvek {

enum class State {
  AwaitLun = 1,
  Unmask,
  LogIn,
  AwaitHostDisk,
  InitializeDisk,
  BringOnline,
  InspectDisk,
  CreateVolume,
  AwaitVolume,
  Format,
  AwaitFormat,
  Done,
};

// Not a failure of the task, so it shows only in the result of the calls at 100 percent.
inline constexpr auto kLoginNotPersistent = static_cast<RC>(0xFFFFFFFF);

// The state behind a host's Task record. It belongs to the API lock.
struct CVDSTalvekMgmt::CVDSTask {
  explicit CVDSTask(Task& task) : task(task) { task.state = this; }
  CVDSTask(const CVDSTask&) = delete;
  CVDSTask& operator=(const CVDSTask&) = delete;
  ~CVDSTask() {
    DropPending();
    task.state = nullptr;
  }

  // Whether the machine has stopped: it has ended, or the operation that it waits for has failed, which it will not
  // get past. Such a task changes nothing more.
  bool IsOver() const { return state == State::Done || (pending && pending->HasFailed()); }

  // An operation that has not been waited for is still linked to the objects that it affects.
  void DropPending() {
    if (pending) std::exchange(pending, {})->ReleaseObjects();
  }

  Task& task;
  void* context = nullptr;
  std::wstring name;
  State state = State::AwaitLun;
  RC deferredResult = RC::Success;

  Ref<VDS::Task> pending;
  Ref<VDS::Lun> lun;  // null for a local disk or volume
  Ref<VDS::Disk> disk;
  Ref<VDS::Volume> volume;
  bool createdVolume = false;
  bool mayFormatFoundVolume = true;  // false if the host believed the disk to be empty

  // A LUN that the task has asked an array for. Until VDS says which it is, any LUN of the array that arrives after
  // the request may be it. It guards until the task ends or is released (CVDSTalvekMgmt::IsGuarded).
  struct LunRequest {
    LunRequest(VDS::Service& service, const VDS_OBJECT_ID& array) : array(array), arrivals(service) {}
    VDS_OBJECT_ID array;
    VDS::Service::ArrivalWatch arrivals;
    std::optional<VDS_OBJECT_ID> lun;
  };
  std::optional<LunRequest> request;

  bool stepping = false;
  std::optional<std::int64_t> unconfirmedSince;  // since when VDS has not answered whether the disk is still its own
  std::int64_t stateEntered = _time64(nullptr);
  std::int64_t lastAction = stateEntered;   // the last re-enumeration while waiting for the host disk
  std::int64_t lastUpdated = stateEntered;  // the last call of the host
};

// One step of one task, under the API lock. Each state is the function of its name.
class CVDSTalvekMgmt::CreationMachine {
 public:
  CreationMachine(CVDSTalvekMgmt& management, CVDSTask& work, Events& events)
      : management(management), service(*management.service), params(management.params), work(work), events(events) {}

  void Step();

 private:
  // ---- creation_machine.cpp
  void AwaitLun();
  void AwaitHostDisk();
  void InitializeDisk();
  void BringOnline();
  void InspectDisk();
  void CreateVolume();
  void AwaitVolume();
  void Format();
  void AwaitFormat();

  void NameLun();
  bool MayChangeDisk();
  bool MayChangeVolume();
  bool LiesOnItsDiskAlone();
  void WaitForVds();
  bool TakeBusyMarker();
  void ReenumerateWhileWaiting();
  bool CatchUpWithVds();
  void DecideOnDisk();
  RC AddToNewPack();
  void RefreshDisk(const wchar_t* after);

  void Enter(State state);
  void RunAtOnce(State state);
  void End(RC rc);
  // Logs a failure, with the result behind the parts.
  template <class... Parts> static bool Failed(HRESULT hr, const Parts&... parts) {
    if (FAILED(hr)) LogLine(parts..., L", hr=0x", Hex(hr));
    return FAILED(hr);
  }

  // ---- unmasking.cpp
  void Unmask();
  void LogIn();

  bool UnmaskToPorts();
  std::wstring UnmaskToHbaPorts();
  bool UnmaskToInitiator();
  std::optional<VDS_OBJECT_ID> AwaitTarget();
  void LogInWithAdapters(const VDS_OBJECT_ID& targetId);
  bool IsLoginPersistent(const VDS::IscsiTarget& target) const;

  // Something of the tree, read under its lock and copied.
  template <class Read> auto Peek(const Read& read) const {
    const Guard tree = service.Lock();
    return read();
  }
  bool IsMultipath() const {
    return Peek([&] { return work.lun->mpioValid; });
  }

  CVDSTalvekMgmt& management;
  VDS::Service& service;
  const InitParameters& params;
  CVDSTask& work;
  Events& events;
};

}  // namespace Talvek
