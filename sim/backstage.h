// The machine as one call sees it: locked, and with the rules by which storage changes (rules_*.cpp).
// A rule refuses what VDS refuses; otherwise it makes the change, journals it under the call's name and notifies.
#pragma once

#include <span>

#include "sim/machine.h"

namespace Sim {

class Backstage;

// Work that a call has accepted and that takes effect later.
struct Operation {
  VDS_ASYNC_OUTPUT_TYPE type = VDS_ASYNCOUT_UNKNOWN;
  // Checks again, since the machine may have changed meanwhile, and names the LUN or volume that it made.
  std::function<HRESULT(Backstage& stage, Node*& made)> finish;
};

// How many of `count` drives hold data in a LUN of this type: 0 if it cannot be built from so many.
ULONGLONG DataDrives(VDS_LUN_TYPE type, std::size_t count);

HRESULT CheckReadable(const Volume& volume);

template <class Items, class Item> bool Contains(const Items& items, const Item& item) {
  return std::find(items.begin(), items.end(), item) != items.end();
}

template <class T> T* FirstExisting(const std::vector<T*>& nodes) {
  const auto found = std::find_if(nodes.begin(), nodes.end(), [](const T* node) { return node->Exists(); });
  return found == nodes.end() ? nullptr : *found;
}

class Backstage {
 public:
  explicit Backstage(Machine& machine, const char* call = "") : machine_(machine), call_(call), lock_(machine.Lock()) {}

  // ---- Arrays

  HRESULT MaxLunSize(Array& array, VDS_LUN_TYPE type, std::span<const VDS_OBJECT_ID> driveIds, ULONGLONG& size);
  HRESULT CreateLun(Array& array, VDS_LUN_TYPE type, ULONGLONG size, std::span<const VDS_OBJECT_ID> driveIds,
                    const std::wstring& mask, Operation& out);
  HRESULT SetMask(Lun& lun, const std::wstring& mask);
  HRESULT Login(const VDS_OBJECT_ID& targetId, VDS_ISCSI_LOGIN_TYPE type, Operation& out);
  HRESULT SetHotSpare(Drive& drive, ULONG flags, bool set);
  HRESULT Rename(Array& array, LPCWSTR name);
  HRESULT Rename(Lun& lun, LPCWSTR name);
  HRESULT Blink(Node& node, bool& light, VDS_MAINTENANCE_OPERATION operation, bool on);

  // ---- Disks

  Pack& CreatePack(SwProvider& provider);
  HRESULT AddDisk(Pack& pack, const VDS_OBJECT_ID& diskId, VDS_PARTITION_STYLE style);
  HRESULT CreateVolume(Pack& pack, VDS_VOLUME_TYPE type, std::span<const VDS_INPUT_DISK> disks, Operation& out);
  HRESULT ClearFlags(Disk& disk, ULONG flags);
  HRESULT Online(Disk& disk);
  HRESULT Mount(Volume& volume);
  // Refuses a forced format: the library never asks for one, and a call that did would fail visibly.
  HRESULT Format(Volume& volume, VDS_FILE_SYSTEM_TYPE type, const std::wstring& label, ULONG unit, bool force,
                 bool quick, Operation& out);
  HRESULT SetLabel(Volume& volume, std::wstring_view label);

  // ---- The machine's books

  // What FailOperation has in store for the operation that this call starts, or S_OK.
  HRESULT TakeDoom();
  static std::atomic<int>& Loads(Machine& machine) { return machine.loads_; }
  static std::atomic<int>& TransientObjects(Machine& machine) { return machine.transientObjects_; }

 private:
  template <class T> T* FindExisting(const VDS_OBJECT_ID& id) const {
    T* node = machine_.Find<T>(id);
    return node && node->Exists() ? node : nullptr;
  }
  HRESULT Commit(const Node& changed, const Batch& notices);
  void Later(double seconds, void (Backstage::*step)(Lun&), Lun& lun);

  HRESULT ChooseDrives(Array& array, std::span<const VDS_OBJECT_ID> ids, Drives& drives) const;
  template <class T> HRESULT RenameAmong(const std::vector<T*>& siblings, T& node, LPCWSTR name);
  bool OfferedOverIscsi(const Lun& lun) const;
  bool ReachesHost(const Lun& lun) const;
  void FollowMask(Lun& lun);
  void AssignTarget(Lun& lun);
  void UpdateDisk(Lun& lun);

  const Inside inside_;
  Machine& machine_;
  const char* call_;
  std::unique_lock<std::recursive_mutex> lock_;
};

}  // namespace Sim
