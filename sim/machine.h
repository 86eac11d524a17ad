// A simulated storage machine behind the VDS interfaces. While one exists, CoCreateInstance(CLSID_VdsLoader) leads to
// it, and on Linux it answers the Win32 calls too. There is one at a time, and COM must be initialised first.
//
//   Sim::Machine machine;
//   auto& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
//   auto& lun = machine.AddLun(array, VDS_LT_RAID5, 100 * Sim::kGiB, machine.AddDrives(array, 4));
//   auto& volume = machine.AddVolume(machine.Present(lun), VDS_FST_NTFS, L"Data");
//   ...
//   volume.label = L"Archive";
//   machine.Notify({Sim::FileSystemChanged(volume)});
//   machine.Settle();
//
// Nodes (sim/nodes.h) live as long as the machine. Builders and edits tell nobody; calls through VDS notify by
// themselves. See the base classes for failing calls, notifications and time.
#pragma once

#include <unordered_map>

#include "sim/clock.h"
#include "sim/faults.h"
#include "sim/inside.h"
#include "sim/nodes.h"
#include "sim/notifier.h"

namespace Sim {

// How the machine goes about its work. Delays are virtual seconds; on Windows everything happens at once.
struct Policy {
  double targetDelay = 2;  // from unmasking a LUN to an iSCSI initiator until it has a target
  double diskDelay = 3;    // from a LUN reaching this host until its disk shows up
  bool disksShowUp = true;
  bool newDisksOffline = false;
  bool newDisksReadOnly = false;
  ULONG operationSteps = 2;  // QueryStatus calls that find an operation pending, at a rising percentage
  ULONG stepsAtFull = 0;     // further ones that find it pending at 100 %
  // What every new LUN and its disk say of themselves, with the array's bus, instead of a serial number and a name of
  // their own. Some arrays give all their LUNs the same.
  std::optional<Identity> lunIdentity;
  bool estimates = true;  // false: every QueryStatus reports 0 %, also once the operation has ended
};

// Ways in which every answer goes wrong while the machine itself stays as it is.
struct Quirks {
  bool nullStrings = false;
  bool longStrings = false;  // padded to 1500 characters
  bool nullArrays = false;   // with a count that is not zero
  bool nullEntries = false;  // one at the front of each array of strings
  bool wildEnums = false;    // statuses, healths and types that are in no list
  bool overcountedLogins = false;
  bool unterminatedLogins = false;
};

// The operating system around VDS. Only on Linux do the Win32 calls see it.
struct Host {
  std::wstring computerName = L"SIMHOST";
  std::vector<std::wstring> otherDosDevices{L"C:", L"NUL"};  // listed ahead of the volumes
  std::vector<std::wstring> persistentLogins;                // target names
  bool hasIscsiLibrary = true;
  std::optional<DWORD> iscsiLibrarySearch;  // the flags with which ISCSIDSC.DLL was last asked for
};

// One call that changed storage. The node is what it changed: for CreateLun and CreatePack the new object, for
// AddDisk and CreateVolume the disk, for LoginToTarget the target. An operation is entered when it has succeeded.
struct JournalEntry {
  std::string_view call;
  VDS_OBJECT_ID node;
  bool operator==(const JournalEntry&) const = default;
};

class System;

class Machine : public Faults, public Notifier, public Clock {
 public:
  // Starts with the service and the two software providers. Ids count up in the order of building, as
  // {<number>-<object type>-4000-8000-000000000000}; a seed other than 0 scrambles their order.
  explicit Machine(std::uint32_t idSeed = 0);
  ~Machine();

  // To be held for reading or editing nodes and the data members below while another thread may be calling VDS, which
  // it may after any notification. Recursive; the builders take it themselves. Never call the library or Settle with
  // it.
  [[nodiscard]] std::unique_lock<std::recursive_mutex> Lock() const { return std::unique_lock(mutex_); }

  // ---- Arrays

  HbaPort& AddHbaPort();
  InitiatorAdapter& AddInitiatorAdapter();
  HwProvider& AddHwProvider(VDS_HWPROVIDER_TYPE kind);
  // Also gives the host its first HBA port or initiator adapter, if the array needs one. PCI RAID cannot mask; a
  // hybrid has Fibre Channel and iSCSI.
  Array& AddArray(HwProvider& provider);
  Array& AddArray(VDS_HWPROVIDER_TYPE kind = VDS_HWT_FIBRE_CHANNEL) { return AddArray(AddHwProvider(kind)); }
  Controller& AddController(Array& array);
  Drive& AddDrive(Array& array, ULONGLONG size = 500 * kGiB);
  Drives AddDrives(Array& array, int count, ULONGLONG size = 500 * kGiB);
  // Masked from everyone. Unlike CreateLun, it refuses nothing.
  Lun& AddLun(Array& array, VDS_LUN_TYPE type, ULONGLONG size, const Drives& drives);
  Target& AddTarget(Array& array);
  void Associate(Lun& lun, Target& target);
  void LogIn(Target& target, bool persistent = true);
  // Unmasks the LUN to this host (over iSCSI, with a login to the array's first target). The disk is uninitialised.
  Disk& Present(Lun& lun);

  // ---- Disks

  // Online and uninitialised. For other states set props.status to VDS_DS_OFFLINE, or VDS_DF_READ_ONLY in
  // props.ulFlags.
  Disk& AddDisk(ULONGLONG size = 100 * kGiB, VDS_STORAGE_BUS_TYPE bus = VDSBusTypeSata);
  // The disk of a LUN, whatever its mask says.
  Disk& AddDisk(Lun& lun);
  // On USB. Without media (size 0) it comes with a pack and the empty volume that such a drive shows.
  Disk& AddRemovableDisk(ULONGLONG size = 16 * kGiB);
  SwProvider& AddSwProvider(bool dynamicDisks);
  Pack& AddPack(SwProvider& provider);
  // Puts an uninitialised disk into the given pack, or else into a new basic one.
  Pack& Initialize(Disk& disk, VDS_PARTITION_STYLE style = VDS_PST_GPT, Pack* pack = nullptr);
  // Mounted. It initialises the disk if need be. Size 0 takes all the free space.
  Volume& AddVolume(Disk& disk, VDS_FILE_SYSTEM_TYPE fileSystem = VDS_FST_NTFS, Text label = L"", ULONGLONG size = 0);
  // Spans the volume onto a further disk, which joins its pack if need be.
  void Extend(Volume& volume, Disk& disk, ULONGLONG size = 0);

  // ---- Coming and going

  // Children go and return with their parent, and volumes with their disks. A LUN and its disk are independent.
  void Remove(Node& node) { SetGone(node, true); }
  void Restore(Node& node) { SetGone(node, false); }

  // The next operation to start, or the next that the named call starts, ends with this result and has no effect.
  void FailOperation(HRESULT result, std::string_view call = {});

  // ---- What happened

  // Null for an unknown id or another class. Finds nodes that are gone too.
  template <class T = Node> T* Find(const VDS_OBJECT_ID& id) const {
    const auto lock = Lock();
    const auto found = index_.find(id);
    return found == index_.end() ? nullptr : dynamic_cast<T*>(found->second);
  }
  // In the order of building, with those that are gone.
  template <class T = Node> std::vector<T*> All() const {
    const auto lock = Lock();
    std::vector<T*> all;
    for (const auto& node : nodes_) {
      if (auto* match = dynamic_cast<T*>(node.get())) all.push_back(match);
    }
    return all;
  }
  std::vector<JournalEntry> Journal() const;
  int Loads() const { return loads_; }  // successful LoadService calls
  // Empty when all is given back. Otherwise one line each for COM references, sinks and, on Linux, task memory and
  // handles that have been taken since the machine was built.
  std::string Leaks() const;

 private:
  struct IdHash {
    std::size_t operator()(const VDS_OBJECT_ID& id) const { return id.Data1; }
  };

  // Declared ahead of the references below, whose nodes they hold.
  mutable std::recursive_mutex mutex_;
  std::uint32_t idSeed_;
  std::vector<std::unique_ptr<Node>> nodes_;
  std::unordered_map<VDS_OBJECT_ID, Node*, IdHash> index_;
  std::unordered_map<VDS_OBJECT_TYPE, int> built_;

 public:
  Policy policy;
  Quirks quirks;
  Host host;
  Service& service;
  SwProvider& basic;
  SwProvider& dynamic;

 private:
  friend class Backstage;

  template <class T> T& Add(Node* parent);
  template <class T> T& Add(Node& parent, std::vector<T*>& siblings);
  std::wstring Numbered(const wchar_t* prefix, const Node& newest);
  void SetGone(Node& node, bool gone);

  std::vector<JournalEntry> journal_;
  std::multimap<std::string, HRESULT, std::less<>> doomedOperations_;
  std::atomic<int> loads_ = 0;
  std::atomic<int> transientObjects_ = 0;  // loaders, enumerators and operations
  std::shared_ptr<IClassFactory> factory_;
  DWORD registration_ = 0;
  std::unique_ptr<System> system_;
};

}  // namespace Sim
