// TalvekMgmt: discovers and configures storage through the Windows Virtual Disk Service (VDS).
//
// Threads    Initialise COM on every thread that calls the library. It starts no thread of its own, and its functions
//            may be called from several at once, Init, Deinit and SetDebugLogger excepted.
// Failures   Every function answers with an RC and throws nothing. A null handle gives InvalidHandle, before any other
//            argument is read. A null argument, an id that is not 16 bytes long, unknown or of the wrong kind, or a
//            task that this handle has not handed out or has already released, gives InvalidParameter.
// Ownership  Arguments stay the host's and are not kept. A record that the library returns is the host's until it goes
//            back, whole, to its Release function; never free or delete any part of it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <type_traits>

#if !defined(_WIN32)
#define TALVEK_API __attribute__((visibility("default")))
#elif defined(TalvekMgmt_EXPORTS)
#define TALVEK_API __declspec(dllexport)
#else
#define TALVEK_API __declspec(dllimport)
#endif

namespace Talvek {

// One UTF-16 code unit.
#ifdef _WIN32
using WChar = wchar_t;
#else
using WChar = char16_t;
#endif

// The text fields of the records hold at most 128 characters and a NUL; longer texts are cut.
inline constexpr std::size_t kTextCapacity = 129;

// ---- Values

enum class RC : std::uint32_t {
  Success = 0,
  UnknownException = 1,
  Failure = 2,  // the log says more
  NotSupported = 4,
  OperationDenied = 5,
  InvalidParameter = 6,
  OperationPending = 7,
  UnrecoverableError = 8,
  OutOfSync = 9,
  OutOfMemory = 10,
  InvalidHandle = 11,
  ObjectNotFound = 12,
  IOError = 13,
  Timeout = 14,
  VdsError42701 = 16,  // a name is not unique
  TaskRunning = 17,
  DiskNotFound = 18,  // a new LUN did not reach this host in time
  ServiceUnavailable = 19,
  NotEnoughSpace = 20,
};

enum class RAIDType : std::uint32_t {
  Unknown,
  Simple,
  Span,
  Stripe,
  Mirror,
  Parity,
  RAID5,
  RAID6,
  RAID10,
  RAID50,
  RAID60
};

enum class Condition : std::uint32_t { Unknown = 0, Normal = 1, Degraded = 100, Failed = 200 };

enum class BusType : std::uint32_t { Other, SATA, SAS };

enum class RedundancyState : std::uint32_t { Normal = 1, Rebuilding, RedundancyFailing, RedundancyLost };

enum class TaskKind : std::uint32_t { LunCreation = 1, LocalDiskConfiguration };

enum class EventType : std::uint32_t {
  ArrayArrived = 1,
  ArrayModified,
  ArrayDeparted,
  VirtualDiskArrived,
  VirtualDiskModified,
  VirtualDiskDeparted,
  PhysicalDiskArrived,
  PhysicalDiskModified,
  PhysicalDiskDeparted,
  VirtualDiskCreated,  // a task has created and named its LUN; the volume is yet to come
};

struct PhysicalDiskFlags {
  enum : std::uint32_t { InUse = 0x1, HotSpare = 0x2, Unconfigurable = 0x4 };
};

struct VirtualDiskFlags {
  enum : std::uint32_t {
    Formatted = 0x1,
    Unconfigurable = 0x2,  // the log gives the reason
    SystemDisk = 0x4,
    ReadOnly = 0x8,
    Encrypted = 0x10,
    NoMedia = 0x10000000,
    Removable = 0x20000000,
    ExternalBus = 0x40000000,
    LocalDisk = 0x80000000,
  };
};

struct ArrayCapabilities {
  enum : std::uint32_t {
    LunMasking = 0x1,
    DriveExtents = 0x2,
    // The array can create RAIDType r if it has the bit 1 << (r + 1).
    Simple = 0x4,
    Span = 0x8,
    Stripe = 0x10,
    Mirror = 0x20,
    Parity = 0x40,
    RAID5 = 0x80,
    RAID6 = 0x100,
    RAID10 = 0x200,
    RAID50 = 0x400,
    RAID60 = 0x800,
    SystemDisk = 0x100000,
    DynamicPack = 0x08000000,
    NoMedia = 0x10000000,
    Removable = 0x20000000,
    ExternalBus = 0x40000000,
    LocalDisk = 0x80000000,
  };
};

// ---- Records. Each begins with its size and its version, 1; a new one is otherwise all zero.
// A `generation` grows with every batch of changes, so of two records the one with the higher number is the newer.

// An id, or other bytes. The record that holds a bundle owns its bytes.
struct ByteBundle {
  std::uint64_t size;
  std::uint8_t* data;
};

namespace Detail {

template <class Record> void Clear(Record* record) {
  std::memset(static_cast<void*>(record), 0, sizeof(Record));
  record->size = sizeof(Record);
  record->version = 1;
}

// The bundle must be empty.
inline void Fill(ByteBundle& bundle, const void* bytes, std::uint64_t size) {
  if (size == 0) return;
  bundle = {size, new std::uint8_t[size]};
  std::memcpy(bundle.data, bytes, size);
}

// A member that keeps its record from being copied. It takes the place of reserved bytes.
template <std::size_t size> struct Uncopyable {
  Uncopyable() = default;
  Uncopyable(const Uncopyable&) = delete;
  Uncopyable& operator=(const Uncopyable&) = delete;
  std::uint8_t bytes[size];
};

}  // namespace Detail

struct InitParameters {
  InitParameters() { Detail::Clear(this); }

  std::uint64_t size;
  std::uint32_t version;
  std::uint32_t reserved;
  const WChar* dumpDirectory;     // where Init writes "InitVDS.log", in UTF-8; null for no dump
  const WChar* lunUnmaskingList;  // for new LUNs on Fibre Channel or SAS; null or empty for this host's HBA ports
  const WChar* reservedText;
  const WChar* hostName;  // begins the identification of local disks; null or empty for the computer's name
  // The providers to show. Bit 0 unknown, 1 PCI RAID, 2 Fibre Channel, 3 iSCSI, 4 SAS, 5 hybrid, 31 "Local Disks".
  std::uint32_t providerMask;
  std::uint32_t options;                     // bit 0: log a trace of every VDS call, until the library is unloaded
  std::uint16_t diskWaitSeconds;             // for the host disk of a new LUN; 0 means 285
  std::uint16_t diskWaitReenumerateSeconds;  // between re-enumerations during that wait; 0 means 60
  std::uint16_t iscsiTargetWaitRounds;       // of one second, for a new LUN's iSCSI target; 0 means 10
  std::uint16_t minReenumerateSeconds;       // between any two re-enumerations; 0 means 60
  std::uint8_t reservedTail[968];
};

struct DeinitParameters {
  DeinitParameters() { Detail::Clear(this); }

  std::uint64_t size;
  std::uint32_t version;
  std::uint32_t reserved;
};

// A drive of an array, or a local disk.
struct PhysicalDisk {
  PhysicalDisk() { Detail::Clear(this); }
  ~PhysicalDisk() {
    delete[] id.data;
    delete[] arrayId.data;
  }

  std::uint64_t size;
  std::uint32_t version;
  std::uint32_t generation;
  ByteBundle id;  // a local disk's has 17 bytes, and no function takes it: use its arrayId
  ByteBundle arrayId;
  std::uint32_t enclosure;
  std::int32_t slot;
  std::uint64_t diskSize;
  std::uint64_t largestFreeExtent;
  std::uint32_t flags;  // PhysicalDiskFlags
  Condition status;
  Condition health;
  BusType busType;
  WChar name[kTextCapacity];
  std::uint32_t notReady;    // 2 for yes, 1 for no
  std::uint32_t rebuilding;  // 2 for yes, 1 for no
  Detail::Uncopyable<28> reserved;
};

// A LUN that this host sees as a disk, or a local volume. The only record that can be copied; a copy is the host's
// own, frees itself, and has generation 0.
struct VirtualDisk {
  VirtualDisk() { Detail::Clear(this); }
  VirtualDisk(const VirtualDisk& source) : VirtualDisk() { CopyFrom(source); }
  VirtualDisk& operator=(const VirtualDisk& source) {
    if (this == &source) return *this;
    Free();
    Detail::Clear(this);
    CopyFrom(source);
    return *this;
  }
  ~VirtualDisk() { Free(); }

  std::uint64_t size;
  std::uint32_t version;
  std::uint32_t generation;
  ByteBundle id;
  ByteBundle arrayId;
  std::uint32_t flags;  // VirtualDiskFlags
  Condition status;
  Condition health;
  RAIDType raidType;
  std::uint32_t memberCount;
  ByteBundle* members;  // for each extent, the id of the drive that holds it
  WChar name[kTextCapacity];
  WChar identification[kTextCapacity];
  WChar osPath[kTextCapacity];  // "\\?\Volume{...}", or empty
  std::uint64_t diskSize;
  ByteBundle deviceIdentifier;
  RedundancyState redundancyState;
  std::uint32_t reserved;
  std::uint64_t freeSize;
  std::uint64_t reservedTail[2];

 private:
  void Free() const {
    for (std::uint32_t i = 0; i < memberCount; ++i) delete[] members[i].data;
    delete[] members;
    delete[] deviceIdentifier.data;
    delete[] id.data;
    delete[] arrayId.data;
  }

  // Starts from an empty record, which can be freed at every point.
  void CopyFrom(const VirtualDisk& source) {
    Detail::Fill(id, source.id.data, source.id.size);
    Detail::Fill(arrayId, source.arrayId.data, source.arrayId.size);
    Detail::Fill(deviceIdentifier, source.deviceIdentifier.data, source.deviceIdentifier.size);
    members = new ByteBundle[source.memberCount]();
    for (; memberCount < source.memberCount; ++memberCount) {
      Detail::Fill(members[memberCount], source.members[memberCount].data, source.members[memberCount].size);
    }
    flags = source.flags;
    status = source.status;
    health = source.health;
    raidType = source.raidType;
    std::copy_n(source.name, kTextCapacity, name);
    std::copy_n(source.identification, kTextCapacity, identification);
    std::copy_n(source.osPath, kTextCapacity, osPath);
    diskSize = source.diskSize;
    redundancyState = source.redundancyState;
    reserved = source.reserved;
    freeSize = source.freeSize;
    std::copy_n(source.reservedTail, 2, reservedTail);
  }
};

// A storage array or, under the "Local Disks" provider, one local disk or one dynamic pack.
struct Array {
  Array() { Detail::Clear(this); }
  ~Array() {
    delete[] virtualDisks;
    delete[] physicalDisks;
    delete[] id.data;
    delete[] providerId.data;
  }

  std::uint64_t size;
  std::uint32_t version;
  std::uint32_t generation;
  ByteBundle id;
  ByteBundle providerId;
  std::uint32_t physicalDiskCount;
  std::uint32_t virtualDiskCount;
  PhysicalDisk* physicalDisks;
  VirtualDisk* virtualDisks;
  WChar name[kTextCapacity];
  WChar identification[kTextCapacity];
  std::uint32_t capabilities;  // ArrayCapabilities
  Condition status;
  Condition health;
  std::int32_t slotsPerBus;
  Detail::Uncopyable<36> reserved;
};

struct Provider {
  Provider() { Detail::Clear(this); }
  ~Provider() {
    delete[] arrays;
    delete[] id.data;
  }

  std::uint64_t size;
  std::uint32_t version;
  std::uint32_t generation;
  ByteBundle id;
  std::uint32_t arrayCount;
  Array* arrays;
  WChar name[kTextCapacity];
  WChar versionText[kTextCapacity];
  std::uint8_t versionGuid[16];
  Detail::Uncopyable<36> reserved;
};

struct Configuration {
  Configuration() { Detail::Clear(this); }
  ~Configuration() { delete[] providers; }

  std::uint64_t size;
  std::uint32_t version;
  std::uint32_t reserved;
  std::uint32_t providerCount;
  Provider* providers;  // "Local Disks", if asked for, comes last
  Detail::Uncopyable<32> reservedTail;
};

// A creation or a preparation under way. The library writes to it in every task call.
//
// IT HAS SUCCEEDED ONLY WHEN, AFTER AN UPDATE OR A WAIT, `percent` IS 100 AND `rc` IS Success.
// Neither tells alone: `rc` is also Success for a while in mid-creation, and `percent` is also 100 when a local task
// has just started and when a task has failed. Nor does the result of the call tell: it only says that the call worked.
struct Task {
  Task() { Detail::Clear(this); }

  std::uint64_t size;
  std::uint32_t version;
  std::uint32_t reserved;
  void* state;  // the library's
  TaskKind kind;
  RC rc;
  std::uint32_t percent;
  Detail::Uncopyable<36> reservedTail;
};

struct Event {
  struct Creation {
    void* context;  // as given to CreateVirtualDisk
    RC rc;          // of naming the LUN; a failure does not end the task
    VirtualDisk virtualDisk;
    WChar name[kTextCapacity];  // as asked for
  };

  explicit Event(EventType type) {
    Detail::Clear(this);
    size = 64;  // not the record's size, but hosts rely on it
    kind = type;
    VisitPayload([](auto& payload) { new (&payload) std::remove_reference_t<decltype(payload)>; });
  }
  ~Event() {
    VisitPayload([](auto& payload) { std::destroy_at(&payload); });
  }

  std::uint64_t size;
  std::uint32_t version;
  std::uint32_t generation;
  EventType kind;
  union {  // `kind` says which
    Array array;
    VirtualDisk virtualDisk;
    PhysicalDisk physicalDisk;
    Creation created;
    Detail::Uncopyable<1312> reserved;
  };

 private:
  template <class Visit> void VisitPayload(Visit visit) {
    if (kind >= EventType::ArrayArrived && kind <= EventType::ArrayDeparted) visit(array);
    if (kind >= EventType::VirtualDiskArrived && kind <= EventType::VirtualDiskDeparted) visit(virtualDisk);
    if (kind >= EventType::PhysicalDiskArrived && kind <= EventType::PhysicalDiskDeparted) visit(physicalDisk);
    if (kind == EventType::VirtualDiskCreated) visit(created.virtualDisk);
  }
};

// ---- Callbacks

// Gets one text, valid during the call. An error begins with "!". It is called on any thread, on several at once, and
// with the library's locks held: it must not call the library.
using DebugLogger = void (*)(const WChar* line);

// Gets one event, valid during the call. It is called on VDS's notification thread, on the polling thread, or on the
// thread of a call that has caused the event; on several at once. It may call any function except Deinit, Wait,
// WaitOnCreate and a looping PollingThread. It must not wait for another thread that calls the library.
// An exception that it throws is logged, and delivery goes on.
using EventCallback = void (*)(const Event& event);

// ---- Start and end

// Installs *logger (null for silence) and leaves the previous logger in its place. Needs no Init.
TALVEK_API RC SetDebugLogger(DebugLogger* logger);

// Connects to VDS and reads the whole storage. NotSupported where there is no VDS; OperationDenied while another
// handle lives. On failure *handle is null.
TALVEK_API RC Init(const InitParameters& params, void** handle);

// First stop and join the polling thread, release every record and task, and let every other call return. Deinit waits
// for an event callback that is under way; none comes after it.
TALVEK_API RC Deinit(void* handle, const DeinitParameters& params);

// ---- Looking

// A snapshot of what the library knows now. Give it back to ReleaseConfig.
TALVEK_API RC GetConfig(void* handle, Configuration** out);
TALVEK_API RC ReleaseConfig(void* handle, Configuration* config);

// The drive's friendly name; `name` has room for kTextCapacity characters.
TALVEK_API RC GetPhysicalDiskName(void* handle, const ByteBundle* physicalDiskId, WChar* name);

// Each callback gets a whole batch of events before the next is called. A callback can be registered only once.
TALVEK_API RC RegisterForEvents(void* handle, EventCallback callback);
// A batch that is being delivered still reaches the callback.
TALVEK_API RC UnregisterForEvents(void* handle, EventCallback callback);

// ---- Keeping up with changes that VDS does not announce

// Run it on a thread of the host's: polls every `seconds`, and returns within about a second of `stop` becoming true.
// With 0 seconds it polls once and returns that poll's result. Events come on the calling thread.
TALVEK_API RC PollingThread(void* handle, volatile bool& stop, unsigned int seconds);

// Reads everything anew. Events come on the calling thread, before it returns.
TALVEK_API RC Refresh(void* handle);

// Asks VDS to search for hardware; what it finds comes as events. Does nothing within minReenumerateSeconds of the
// last.
TALVEK_API RC Reenumerate(void* handle);
// The same for one array, at any time.
TALVEK_API RC ReenumerateArray(void* handle, const ByteBundle* arrayId);

// Whether VDS and its hardware providers still answer.
TALVEK_API RC QuickCheck(void* handle);

// ---- Settings. The events that one causes may come on the calling thread, before it returns.

TALVEK_API RC SetArrayName(void* handle, const ByteBundle* arrayId, const WChar* name);
TALVEK_API RC SetVirtualDiskName(void* handle, const ByteBundle* virtualDiskId, const WChar* name);
// The label of a local volume, or of the largest volume of a LUN.
TALVEK_API RC SetVirtualDiskOSLabel(void* handle, const ByteBundle* virtualDiskId, const WChar* label);
TALVEK_API RC SetHotspare(void* handle, const ByteBundle* physicalDiskId, bool on);
// Blinks its drives where the array cannot blink the virtual disk itself.
TALVEK_API RC SetVirtualDiskBlinking(void* handle, const ByteBundle* virtualDiskId, bool on);

// ---- Creating. A task advances only inside the calls on it, and its events come on the calling thread.

// The largest size that CreateVirtualDisk would take with these arguments. The spelling stays: hosts link to it.
TALVEK_API RC GetMaxVirtalDiskSize(void* handle, const ByteBundle* arrayId, RAIDType type,
                                   const ByteBundle* const* drives, std::uint64_t count, std::uint64_t& size);

// On an array: starts a task that creates a LUN of `size` bytes from `count` drives, presents it to this host and
// formats it as NTFS, labelled "QJVirtualDisk". With a `name`, the LUN gets it and a VirtualDiskCreated event carries
// `context`. The task changes only a disk that reached this host after this call; without one it ends with
// DiskNotFound.
// On a local disk (its array's id, RAIDType::Simple, no drives): gives a disk without a volume one that fills its
// largest free extent, labelled "QJLocalDisk". It never formats a volume that it has not created.
// On success give *out back to ReleaseTask.
TALVEK_API RC CreateVirtualDisk(void* handle, void* context, const ByteBundle* arrayId, RAIDType type,
                                const ByteBundle* const* drives, std::uint64_t count, std::uint64_t size,
                                const WChar* name, Task** out);

// Starts a task that does what an existing virtual disk still needs. THIS FORMATS A RAW VOLUME, and any file system
// that Windows cannot read is RAW. On success give *out back to ReleaseTask.
TALVEK_API RC ConfigureVirtualDisk(void* handle, const ByteBundle* virtualDiskId, Task** out);

// Takes the task one step on, if it can; a step may take seconds. Stop at 100 percent or when a call fails.
// From the first update on, the percent never falls: it is at most 96 while the array creates the LUN, 97 while the
// disk is prepared, 98 while the volume is created, 99 while it is formatted, and 100 at the end.
// At 100 percent the result is 0xFFFFFFFF in place of Success if the disk depends on an iSCSI login that will not
// survive a restart.
TALVEK_API RC UpdateTaskProgress(void* handle, Task* task);

// Updates the task once a second until it ends or an update fails, and returns the last update's result.
// IT RETURNS Success FOR A TASK THAT HAS FAILED: the outcome is in task->rc.
TALVEK_API RC Wait(void* handle, Task* task);

// Wait, and then the new virtual disk, to give back to ReleaseVirtualDisk.
// IT RETURNS Success FOR A TASK THAT HAS FAILED, and then does not write *out: the outcome is in task->rc.
TALVEK_API RC WaitOnCreate(void* handle, Task* task, VirtualDisk** out);
TALVEK_API RC ReleaseVirtualDisk(void* handle, VirtualDisk* disk);

// Frees a task in any state; what it has done stays, and an operation that VDS has begun goes on. Never release a task
// while a call on it is under way, not even from a callback inside that call. A task that this handle does not know,
// such as one kept past Deinit, gives InvalidParameter and is not freed.
TALVEK_API RC ReleaseTask(void* handle, Task* task);

// ---- The layouts are a binary interface.

#define TALVEK_AT(Record, field, offset) (offsetof(Record, field) == (offset))
static_assert(sizeof(WChar) == 2);
static_assert(sizeof(ByteBundle) == 16 && TALVEK_AT(ByteBundle, size, 0) && TALVEK_AT(ByteBundle, data, 8));
static_assert(sizeof(InitParameters) == 1032 && TALVEK_AT(InitParameters, version, 8) &&
              TALVEK_AT(InitParameters, dumpDirectory, 16) && TALVEK_AT(InitParameters, lunUnmaskingList, 24) &&
              TALVEK_AT(InitParameters, reservedText, 32) && TALVEK_AT(InitParameters, hostName, 40) &&
              TALVEK_AT(InitParameters, providerMask, 48) && TALVEK_AT(InitParameters, options, 52) &&
              TALVEK_AT(InitParameters, diskWaitSeconds, 56) &&
              TALVEK_AT(InitParameters, diskWaitReenumerateSeconds, 58) &&
              TALVEK_AT(InitParameters, iscsiTargetWaitRounds, 60) &&
              TALVEK_AT(InitParameters, minReenumerateSeconds, 62));
static_assert(sizeof(Configuration) == 64 && TALVEK_AT(Configuration, version, 8) &&
              TALVEK_AT(Configuration, providerCount, 16) && TALVEK_AT(Configuration, providers, 24));
static_assert(sizeof(Provider) == 616 && TALVEK_AT(Provider, version, 8) && TALVEK_AT(Provider, generation, 12) &&
              TALVEK_AT(Provider, id, 16) && TALVEK_AT(Provider, arrayCount, 32) && TALVEK_AT(Provider, arrays, 40) &&
              TALVEK_AT(Provider, name, 48) && TALVEK_AT(Provider, versionText, 306) &&
              TALVEK_AT(Provider, versionGuid, 564));
static_assert(sizeof(Array) == 640 && TALVEK_AT(Array, version, 8) && TALVEK_AT(Array, generation, 12) &&
              TALVEK_AT(Array, id, 16) && TALVEK_AT(Array, providerId, 32) && TALVEK_AT(Array, physicalDiskCount, 48) &&
              TALVEK_AT(Array, virtualDiskCount, 52) && TALVEK_AT(Array, physicalDisks, 56) &&
              TALVEK_AT(Array, virtualDisks, 64) && TALVEK_AT(Array, name, 72) &&
              TALVEK_AT(Array, identification, 330) && TALVEK_AT(Array, capabilities, 588) &&
              TALVEK_AT(Array, status, 592) && TALVEK_AT(Array, health, 596) && TALVEK_AT(Array, slotsPerBus, 600));
static_assert(sizeof(PhysicalDisk) == 384 && TALVEK_AT(PhysicalDisk, version, 8) &&
              TALVEK_AT(PhysicalDisk, generation, 12) && TALVEK_AT(PhysicalDisk, id, 16) &&
              TALVEK_AT(PhysicalDisk, arrayId, 32) && TALVEK_AT(PhysicalDisk, enclosure, 48) &&
              TALVEK_AT(PhysicalDisk, slot, 52) && TALVEK_AT(PhysicalDisk, diskSize, 56) &&
              TALVEK_AT(PhysicalDisk, largestFreeExtent, 64) && TALVEK_AT(PhysicalDisk, flags, 72) &&
              TALVEK_AT(PhysicalDisk, status, 76) && TALVEK_AT(PhysicalDisk, health, 80) &&
              TALVEK_AT(PhysicalDisk, busType, 84) && TALVEK_AT(PhysicalDisk, name, 88) &&
              TALVEK_AT(PhysicalDisk, notReady, 348) && TALVEK_AT(PhysicalDisk, rebuilding, 352));
static_assert(sizeof(VirtualDisk) == 912 && TALVEK_AT(VirtualDisk, version, 8) &&
              TALVEK_AT(VirtualDisk, generation, 12) && TALVEK_AT(VirtualDisk, id, 16) &&
              TALVEK_AT(VirtualDisk, arrayId, 32) && TALVEK_AT(VirtualDisk, flags, 48) &&
              TALVEK_AT(VirtualDisk, status, 52) && TALVEK_AT(VirtualDisk, health, 56) &&
              TALVEK_AT(VirtualDisk, raidType, 60) && TALVEK_AT(VirtualDisk, memberCount, 64) &&
              TALVEK_AT(VirtualDisk, members, 72) && TALVEK_AT(VirtualDisk, name, 80) &&
              TALVEK_AT(VirtualDisk, identification, 338) && TALVEK_AT(VirtualDisk, osPath, 596) &&
              TALVEK_AT(VirtualDisk, diskSize, 856) && TALVEK_AT(VirtualDisk, deviceIdentifier, 864) &&
              TALVEK_AT(VirtualDisk, redundancyState, 880) && TALVEK_AT(VirtualDisk, freeSize, 888));
static_assert(sizeof(Task) == 72 && TALVEK_AT(Task, version, 8) && TALVEK_AT(Task, state, 16) &&
              TALVEK_AT(Task, kind, 24) && TALVEK_AT(Task, rc, 28) && TALVEK_AT(Task, percent, 32));
static_assert(sizeof(Event) == 1336 && TALVEK_AT(Event, version, 8) && TALVEK_AT(Event, generation, 12) &&
              TALVEK_AT(Event, kind, 16) && TALVEK_AT(Event, array, 24) && TALVEK_AT(Event, virtualDisk, 24) &&
              TALVEK_AT(Event, physicalDisk, 24) && TALVEK_AT(Event, created.context, 24) &&
              TALVEK_AT(Event, created.rc, 32) && TALVEK_AT(Event, created.virtualDisk, 40) &&
              TALVEK_AT(Event, created.name, 952));
#undef TALVEK_AT

}  // namespace Talvek
