#pragma once

#include <list>
#include <memory>
#include <unordered_map>

#include "api/convert.h"
#include "api/interface.h"
#include "api/log.h"
#include "platform/iscsi.h"
#include "vds/objects/hw_provider.h"
#include "vds/objects/sw_provider.h"

namespace Talvek {

using VDS::Guard;
using VDS::Hex;
using VDS::Ref;
using VDS::Text;

using Events = std::list<Event>;

// What a local volume's record says of the disk or pack that holds it.
struct Medium {
  static Medium Of(const VDS::Disk& disk);
  // Read-only also if the volume is.
  Medium With(const VDS::Volume& volume) const;

  VDS_OBJECT_ID arrayId;
  bool removable = false;
  bool externalBus = false;
  bool readOnly = false;
  bool noMedia = false;
};

// The management object. Lock order: the API lock, then the service's tree lock, then the re-enumeration time's.
class CVDSTalvekMgmt final : public CTalvekMgmt {
 public:
  // ---- Life (management.cpp)

  // Throws an RC when VDS cannot be loaded.
  explicit CVDSTalvekMgmt(const InitParameters& params);
  ~CVDSTalvekMgmt() override;

  // ---- polling.cpp
  RC Poll() override;
  RC Refresh() override;
  RC Reenumerate() override;
  RC ReenumerateArray(const ByteBundle* arrayId) override;
  RC QuickCheck() override;

  // ---- snapshot.cpp
  RC GetConfig(Configuration** out) override;

  // ---- events.cpp
  RC RegisterForEvents(EventCallback callback) override;
  RC UnregisterForEvents(EventCallback callback) override;

  // ---- settings.cpp
  RC SetArrayName(const ByteBundle* arrayId, const WChar* name) override;
  RC SetVirtualDiskName(const ByteBundle* virtualDiskId, const WChar* name) override;
  RC SetVirtualDiskOSLabel(const ByteBundle* virtualDiskId, const WChar* label) override;
  RC SetVirtualDiskBlinking(const ByteBundle* virtualDiskId, bool on) override;
  RC SetHotspare(const ByteBundle* physicalDiskId, bool on) override;
  RC GetPhysicalDiskName(const ByteBundle* physicalDiskId, WChar* name) override;

  // ---- tasks.cpp
  RC GetMaxVirtalDiskSize(const ByteBundle* arrayId, RAIDType type, DriveIds drives, std::uint64_t* size) override;
  RC CreateVirtualDisk(void* context, const ByteBundle* arrayId, RAIDType type, DriveIds drives, std::uint64_t size,
                       const WChar* name, Task** out) override;
  RC ConfigureVirtualDisk(const ByteBundle* virtualDiskId, Task** out) override;
  RC UpdateTaskProgress(Task* task) override;
  RC Wait(Task* task) override;
  RC WaitOnCreate(Task* task, VirtualDisk** out) override;
  RC ReleaseTask(Task* task) override;

 private:
  class NotificationCatcher;
  class CreationMachine;
  class NewTask;
  struct CVDSTask;
  struct Unconnected {};

  // Once this one has run, the destructor cleans up after a construction that fails.
  CVDSTalvekMgmt(const InitParameters& params, Unconnected);
  void LoadIscsiDiscovery();
  void WriteStartUpDump() const;

  // Calls action(object), or action(object, lock), under the API lock, if the id is that of a T.
  template <class T, class Action> RC With(const ByteBundle* bundle, const Action& action) {
    const std::optional<VDS_OBJECT_ID> id = ToId(bundle);
    if (!id) return RC::InvalidParameter;
    Guard lock(apiLock);
    const Ref<T> object = service->Find<T>(*id);
    if (!object) return RC::InvalidParameter;
    if constexpr (std::is_invocable_v<Action, T&, Guard&>) {
      return action(*object, lock);
    } else {
      return action(*object);
    }
  }

  // ---- polling.cpp

  // Re-enumerates, the providers too if `all`, unless the last time was too recent.
  HRESULT RescanIfDue(bool all);

  // The first line of a function whose caller holds the API lock and the tree lock: a build that checks locks stops
  // there if the calling thread does not hold both.
  void AssertLocked(Platform::SourcePlace caller = Platform::SourcePlace::current()) const {
    apiLock.AssertHeld("API lock", caller);
    service->AssertLocked(caller);
  }

  // ---- snapshot.cpp and local_disks.cpp. The caller holds the API lock and the tree lock; the record is empty.

  bool IsAccepted(VDS_HWPROVIDER_TYPE type) const;
  bool IsSubsystemOfAcceptedProvider(const VDS_OBJECT_ID& subsystemId) const;
  bool IsLunOfAcceptedProvider(const VDS::Lun& lun) const;
  // Whether a LUN of an accepted provider, or one that has left, may be the disk's device (Service::LunsThatMayHave).
  bool MayBeLunsDevice(VDS::Disk& disk) const;
  bool ShowsLocalDisks() const { return params.providerMask >> 31; }
  static bool IsRealDisk(const VDS::Disk& disk);
  // Whether a task may prepare the disk as a local disk, on the facts that the tree holds: not while its IVdsLun has
  // not been read, since it may be any LUN's, nor while a LUN may be its device.
  bool MayBeLocal(VDS::Disk& disk) const { return service->HasAnswered(disk) && !MayBeLunsDevice(disk); }
  // One that the snapshot may list: neither an optical drive nor a file.
  bool IsLocalDisk(VDS::Disk& disk) const { return IsRealDisk(disk) && MayBeLocal(disk); }

  void FillProvider(const VDS::HwProvider& provider, Provider& record) const;
  void FillArray(const VDS::Subsystem& subsystem, Array& record) const;
  void FillPhysicalDisk(const VDS::Drive& drive, PhysicalDisk& record) const;
  void FillVirtualDisk(const VDS::Lun& lun, const VDS::Disk* disk, VirtualDisk& record) const;

  void FillLocalDisksProvider(Provider& record) const;
  void FillLocalDiskArray(const VDS::Disk& disk, Array& record) const;
  void AddRemovableMedia(const VDS::Disk& disk, Array& record) const;
  void AddFixedDisk(const VDS::Disk& disk, Array& record) const;
  void AddLocalVirtualDisk(const VDS::Disk& disk, VDS::Volume& volume, Array& record) const;
  void FillPackArray(const VDS::Pack& pack, Array& record) const;
  void FillLocalVirtualDisk(const Medium& medium, VDS::Volume& volume, VirtualDisk& record) const;
  static void FillLocalPhysicalDisk(const VDS::Disk& disk, PhysicalDisk& record);

  // ---- events.cpp

  void OnNotify(std::span<const VDS_NOTIFICATION> records);
  // Leaves `lock`, the API lock, waits for `pause` milliseconds and calls the callbacks.
  void FireEvents(const Events& events, Guard& lock, DWORD pause = 0);

  // The caller of these holds the API lock and the tree lock.
  void OnSubsystemNotification(VDS::Change change, const VDS_OBJECT_ID& id, Events& events);
  void OnDriveNotification(VDS::Change change, const VDS_OBJECT_ID& id, Events& events);
  void OnLunNotification(VDS::Change change, const VDS_OBJECT_ID& id, Events& events);
  void OnPackNotification(VDS::Change change, const VDS_OBJECT_ID& id, Events& events);
  void OnDiskNotification(VDS::Change change, const VDS_OBJECT_ID& id, Events& events);
  void OnLocalDiskNotification(VDS::Change change, VDS::Disk& disk, Events& events);
  // Tells the host of the LUN's virtual disk, if what it is shown of it differs from what it was told, or if
  // `mentioned` by a notification while it is shown.
  void TellVirtualDisk(const VDS_OBJECT_ID& lunId, bool mentioned, Events& events);
  void TellLocalDiskDeparture(const VDS::Disk& disk, Events& events);
  void MakeLocalDiskEvents(const VDS::Disk& disk, VDS::Change change, Events& made) const;
  // As the snapshot lists it among the local disks: no dynamic disk, nor one of a pack that is not online.
  bool IsListedAsLocalDisk(VDS::Disk& disk) const;
  // The same, but not one that is departing.
  bool IsShownAsLocalDisk(VDS::Disk& disk) const { return !disk.touched && IsListedAsLocalDisk(disk); }
  // After a batch, a rescan, a task's step or anything else that may change what the host is shown: whatever differs
  // from what it was told.
  void TellChanges(Events& events);
  // The same as a batch of its own, which takes the next generation if it tells anything.
  void TellChangesApart(Events& events);
  // The same, told at once: leaves `lock`, the API lock.
  void TellWhatChanged(Guard& lock) {
    Events events;
    TellChangesApart(events);
    FireEvents(events, lock);
  }
  // What the host is shown when it starts, which its first snapshot tells it.
  void RememberShown();
  // The disks in no pack and in the basic packs, which may be local disks.
  template <class Action> void ForEachDisk(const Action& action) const {
    for (const auto& [providerId, provider] : service->swProviders) {
      if (provider->IsDynamic()) continue;
      for (const auto& [packId, pack] : provider->packs) {
        for (const auto& [id, disk] : pack->disks) action(*disk);
      }
    }
    for (const auto& [id, disk] : service->unallocatedDisks) action(*disk);
  }
  void OnVolumeNotification(VDS::Change change, const VDS_OBJECT_ID& id, Events& events);
  template <class Record> Record& AddEvent(Events& events, VDS::Change change) const;

  // ---- tasks.cpp

  struct Progress {
    enum Phase { Over, Running, InsideStep };  // the last for a callback's call on the task whose step has caused it
    RC rc;
    Phase phase = Over;
  };
  // Finds the task anew, under the API lock.
  Progress Update(Task* task);

  // The caller of these holds the API lock; those that are given it leave it.
  // The private state of a task that this handle has handed out and not taken back, if its record passes the checks.
  CVDSTask* FindTask(const Task* task) const;
  // Whether the busy marker's owner is a task that its host has not updated for longer than a task waits for its host
  // disk. Such a task yields the marker to a poll or to another task: the host may never release it.
  bool IsForgottenTask(const void* owner) const;
  // Whether a live task of this handle other than `except` works on the disk; logs it if so.
  bool IsBeingConfigured(const VDS_OBJECT_ID& diskId, const CVDSTask* except) const;

  std::optional<std::vector<Ref<VDS::Drive>>> FindDrives(DriveIds ids) const;
  RC CreateOnDisk(VDS::Disk& disk, RAIDType type, DriveIds drives, Task** out, Guard& lock);
  bool PlanConfiguration(VDS::Object& object, CVDSTask& work);
  RC StartLocalTask(NewTask& fresh, Task** out, Guard& lock);
  static RC QueryPending(CVDSTask& work, std::uint32_t* percent);
  void AfterStep(const CVDSTask& work, Events& events, Guard& lock);
  bool FillLocalResult(VDS::Volume& volume, VirtualDisk& record) const;

  // ---- creation_machine.cpp. The caller holds the API lock.

  // One step. A failure goes into the task's own result code.
  void RunVirtualDiskMachine(CVDSTask& work, Events& events);

  // The disk that the host is shown for `lun`, or null: its pairing, unless a live task of this handle has asked for
  // that LUN, or may have, and the disk was here before the request, which is logged unless `quiet`. A LUN that has
  // left the tree may be back.
  Ref<VDS::Disk> ShownDisk(VDS::Lun& lun, bool quiet = true) const;
  // Whether a live task of this handle keeps `disk` from `lun`, as above. Logs a refusal unless `quiet`.
  bool IsGuarded(const VDS::Lun& lun, const VDS::Disk& disk, bool quiet) const;
  // Whether a task or a setting may change `diskId` as the disk of `lunId`, on what VDS says now, and the guards.
  VDS::Service::Permission MayChange(const VDS_OBJECT_ID& lunId, const VDS_OBJECT_ID& diskId) const;
  // The same for a local disk: one that VDS says now is no LUN's of an accepted provider.
  VDS::Service::Permission MayChangeLocal(const VDS_OBJECT_ID& diskId) const;

  // The object of class T that VDS knows by this id, even if its notification has not come yet. The caller must not
  // hold the tree lock.
  template <class T> Ref<T> FindOrFetch(const VDS_OBJECT_ID& id) {
    if (!service->Find<T>(id)) service->ProcessEvent(T::kKind.events->Arrival(id));
    return service->Find<T>(id);
  }

  // Set by the constructor, and only read from then on.
  const std::wstring hostName;
  VDS::LogFunction previousLogFunction = nullptr;
  std::unique_ptr<VDS::Service> service;
  const void* adviseCookie = nullptr;
  HMODULE iscsiDiscoveryLibrary = nullptr;
  ReportIScsiPersistentLoginsFunction reportPersistentLogins = nullptr;

  VDS::CriticalSection apiLock;
  std::shared_ptr<const std::vector<EventCallback>> eventCallbacks = std::make_shared<std::vector<EventCallback>>();
  std::vector<std::unique_ptr<CVDSTask>> tasks;
  std::uint32_t generation = 0;
  // What the host was last told of each virtual disk of an array, by LUN id, and of each local disk, by disk id: the
  // objects as they were shown, so that a departure is told as it stood.
  struct Told {
    Ref<VDS::Lun> lun;
    Ref<VDS::Disk> disk;
  };
  std::unordered_map<VDS_OBJECT_ID, Told, VDS::GuidHash> toldVirtualDisks;
  std::unordered_map<VDS_OBJECT_ID, Ref<VDS::Disk>, VDS::GuidHash> toldLocalDisks;
  std::uint64_t toldAtFacts = 0;  // the service's facts when everything was last compared
  // The running poll, or the task that waits for its host disk: they take turns.
  const void* busyOwner = nullptr;

  VDS::CriticalSection reenumerateTimeLock;
  std::int64_t lastReenumerateTime = 0;
};

}  // namespace Talvek
