// The exported functions: argument checks, and the wall that no exception passes.
#include <functional>

#include "api/management.h"
#include "api/parameters.h"

namespace Talvek {
namespace {

// There is one copy of the parameters and one log function, so there can be only one handle.
std::atomic<bool> handleLives = false;

// The frame of every export that takes a handle. `operation` is a member of CTalvekMgmt, or takes one first.
// `valid` says whether the arguments pass their checks. A check that reads a record is a function, so that nothing
// is read for a null handle.
template <class Check, class Operation, class... Arguments>
RC Call(void* handle, const Check& valid, Operation operation, Arguments... arguments) noexcept {
  if (!handle) return RC::InvalidHandle;
  if constexpr (std::is_invocable_v<const Check&>) {
    if (!valid()) return RC::InvalidParameter;
  } else if (!valid) {
    return RC::InvalidParameter;
  }
  try {
    return std::invoke(operation, *static_cast<CTalvekMgmt*>(handle), arguments...);
  } catch (const std::bad_alloc&) {
    return RC::OutOfMemory;
  } catch (...) {
    return RC::UnknownException;
  }
}

template <class Record> bool IsValid(const Record* record) {
  return record && record->size >= sizeof(Record) && record->version == 1;
}

bool IsValid(const ByteBundle* arrayId, RAIDType type, const ByteBundle* const* drives, std::uint64_t count) {
  return arrayId && type != RAIDType::Unknown && (drives || count == 0);
}

template <class Record> RC Delete(CTalvekMgmt&, Record* record) {
  delete record;
  return RC::Success;
}

RC Start(const InitParameters& params, void** handle) noexcept {
  try {
    CopyInitParameters(params);
    *handle = static_cast<CTalvekMgmt*>(new CVDSTalvekMgmt(GlobalInitParameters));
    return RC::Success;
  } catch (RC rc) {
    return rc;
  } catch (const std::bad_alloc&) {
    return RC::OutOfMemory;
  } catch (...) {
    return RC::UnknownException;
  }
}

void MakeRoomForInit() {
  FreeInitParameters();
  handleLives = false;
}

// The interval counts from the end of the previous poll, in sleeps of one second so that `stop` is seen soon.
RC PollUntil(CTalvekMgmt& management, volatile bool* stop, unsigned int seconds) {
  if (seconds == 0) return management.Poll();
  const std::atomic_ref<bool> stopped(const_cast<bool&>(*stop));
  while (!stopped) {
    const std::int64_t due = _time64(nullptr) + seconds;
    while (!stopped && _time64(nullptr) < due) Sleep(1000);
    if (!stopped) management.Poll();
  }
  return RC::Success;
}

}  // namespace

RC SetDebugLogger(DebugLogger* logger) {
  if (!logger) return RC::InvalidParameter;
  const DebugLogger previous = HostLogger.exchange(*logger ? *logger : NullLogger);
  *logger = previous == NullLogger ? nullptr : previous;
  return RC::Success;
}

RC Init(const InitParameters& params, void** handle) {
  if (!handle) return RC::InvalidParameter;
  *handle = nullptr;
  if (!IsValid(&params)) return RC::InvalidParameter;
  if (handleLives.exchange(true)) return RC::OperationDenied;
  const RC rc = Start(params, handle);
  if (rc != RC::Success) MakeRoomForInit();
  return rc;
}

RC Deinit(void* handle, const DeinitParameters&) {
  if (!handle) return RC::InvalidHandle;
  delete static_cast<CTalvekMgmt*>(handle);
  MakeRoomForInit();
  return RC::Success;
}

RC GetConfig(void* handle, Configuration** out) { return Call(handle, out, &CTalvekMgmt::GetConfig, out); }

RC ReleaseConfig(void* handle, Configuration* config) { return Call(handle, config, Delete<Configuration>, config); }

RC GetPhysicalDiskName(void* handle, const ByteBundle* physicalDiskId, WChar* name) {
  return Call(handle, physicalDiskId && name, &CTalvekMgmt::GetPhysicalDiskName, physicalDiskId, name);
}

RC RegisterForEvents(void* handle, EventCallback callback) {
  return Call(handle, callback, &CTalvekMgmt::RegisterForEvents, callback);
}

RC UnregisterForEvents(void* handle, EventCallback callback) {
  return Call(handle, callback, &CTalvekMgmt::UnregisterForEvents, callback);
}

RC PollingThread(void* handle, volatile bool& stop, unsigned int seconds) {
  return Call(handle, true, PollUntil, &stop, seconds);
}

RC Refresh(void* handle) { return Call(handle, true, &CTalvekMgmt::Refresh); }

RC Reenumerate(void* handle) { return Call(handle, true, &CTalvekMgmt::Reenumerate); }

RC ReenumerateArray(void* handle, const ByteBundle* arrayId) {
  return Call(handle, arrayId, &CTalvekMgmt::ReenumerateArray, arrayId);
}

RC QuickCheck(void* handle) { return Call(handle, true, &CTalvekMgmt::QuickCheck); }

RC SetArrayName(void* handle, const ByteBundle* arrayId, const WChar* name) {
  return Call(handle, arrayId && name, &CTalvekMgmt::SetArrayName, arrayId, name);
}

RC SetVirtualDiskName(void* handle, const ByteBundle* virtualDiskId, const WChar* name) {
  return Call(handle, virtualDiskId && name, &CTalvekMgmt::SetVirtualDiskName, virtualDiskId, name);
}

RC SetVirtualDiskOSLabel(void* handle, const ByteBundle* virtualDiskId, const WChar* label) {
  return Call(handle, virtualDiskId && label, &CTalvekMgmt::SetVirtualDiskOSLabel, virtualDiskId, label);
}

RC SetHotspare(void* handle, const ByteBundle* physicalDiskId, bool on) {
  return Call(handle, physicalDiskId, &CTalvekMgmt::SetHotspare, physicalDiskId, on);
}

RC SetVirtualDiskBlinking(void* handle, const ByteBundle* virtualDiskId, bool on) {
  return Call(handle, virtualDiskId, &CTalvekMgmt::SetVirtualDiskBlinking, virtualDiskId, on);
}

RC GetMaxVirtalDiskSize(void* handle, const ByteBundle* arrayId, RAIDType type, const ByteBundle* const* drives,
                        std::uint64_t count, std::uint64_t& size) {
  return Call(handle, IsValid(arrayId, type, drives, count), [&](CTalvekMgmt& management) {
    return management.GetMaxVirtalDiskSize(arrayId, type, {drives, count}, &size);
  });
}

RC CreateVirtualDisk(void* handle, void* context, const ByteBundle* arrayId, RAIDType type,
                     const ByteBundle* const* drives, std::uint64_t count, std::uint64_t size, const WChar* name,
                     Task** out) {
  return Call(handle, IsValid(arrayId, type, drives, count) && out, [&](CTalvekMgmt& management) {
    return management.CreateVirtualDisk(context, arrayId, type, {drives, count}, size, name, out);
  });
}

RC ConfigureVirtualDisk(void* handle, const ByteBundle* virtualDiskId, Task** out) {
  return Call(handle, virtualDiskId && out, &CTalvekMgmt::ConfigureVirtualDisk, virtualDiskId, out);
}

// A task's record is checked by the operation, once it has found the task among those of the handle.
RC UpdateTaskProgress(void* handle, Task* task) { return Call(handle, true, &CTalvekMgmt::UpdateTaskProgress, task); }

RC Wait(void* handle, Task* task) { return Call(handle, true, &CTalvekMgmt::Wait, task); }

RC WaitOnCreate(void* handle, Task* task, VirtualDisk** out) {
  return Call(handle, out, &CTalvekMgmt::WaitOnCreate, task, out);
}

RC ReleaseVirtualDisk(void* handle, VirtualDisk* disk) {
  const auto valid = [disk] { return IsValid(disk); };
  return Call(handle, valid, Delete<VirtualDisk>, disk);
}

RC ReleaseTask(void* handle, Task* task) { return Call(handle, true, &CTalvekMgmt::ReleaseTask, task); }

}  // namespace Talvek
