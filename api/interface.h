#pragma once

#include <span>

#include "TalvekMgmt.h"

namespace Talvek {

using DriveIds = std::span<const ByteBundle* const>;

// What a handle points to. Each operation stands behind the export of its name, which has ruled out a null handle and
// null arguments and turns exceptions into result codes. A task is checked by its operation, which finds it first.
class CTalvekMgmt {
 public:
  explicit CTalvekMgmt(const InitParameters& params) : params(params) { SetDebug(params.options); }
  CTalvekMgmt(const CTalvekMgmt&) = delete;
  CTalvekMgmt& operator=(const CTalvekMgmt&) = delete;
  virtual ~CTalvekMgmt() = default;

  // Bit 0 turns tracing on; nothing turns it off.
  static void SetDebug(std::uint32_t flags);

  virtual RC Poll() = 0;
  virtual RC GetConfig(Configuration** out) = 0;
  virtual RC ReenumerateArray(const ByteBundle* arrayId) = 0;
  virtual RC Reenumerate() = 0;
  virtual RC Refresh() = 0;
  virtual RC RegisterForEvents(EventCallback callback) = 0;
  virtual RC UnregisterForEvents(EventCallback callback) = 0;
  virtual RC GetMaxVirtalDiskSize(const ByteBundle* arrayId, RAIDType type, DriveIds drives, std::uint64_t* size) = 0;
  virtual RC CreateVirtualDisk(void* context, const ByteBundle* arrayId, RAIDType type, DriveIds drives,
                               std::uint64_t size, const WChar* name, Task** out) = 0;
  virtual RC ConfigureVirtualDisk(const ByteBundle* virtualDiskId, Task** out) = 0;
  virtual RC UpdateTaskProgress(Task* task) = 0;
  virtual RC WaitOnCreate(Task* task, VirtualDisk** out) = 0;
  virtual RC Wait(Task* task) = 0;
  virtual RC ReleaseTask(Task* task) = 0;  // frees the record too
  virtual RC SetArrayName(const ByteBundle* arrayId, const WChar* name) = 0;
  virtual RC SetVirtualDiskName(const ByteBundle* virtualDiskId, const WChar* name) = 0;
  virtual RC SetHotspare(const ByteBundle* physicalDiskId, bool on) = 0;
  virtual RC GetPhysicalDiskName(const ByteBundle* physicalDiskId, WChar* name) = 0;
  virtual RC SetVirtualDiskBlinking(const ByteBundle* virtualDiskId, bool on) = 0;
  virtual RC SetVirtualDiskOSLabel(const ByteBundle* virtualDiskId, const WChar* label) = 0;
  virtual RC QuickCheck() = 0;

 protected:
  const InitParameters& params;  // with the defaults filled in
};

}  // namespace Talvek
