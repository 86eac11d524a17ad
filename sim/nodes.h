// What a simulated machine is made of: plain data, made by the builders of Machine and then free to be edited.
//
// `props` is the record that VDS hands out. Its id and its string pointers stay empty here: they are filled in from
// the node's `id` and Text members for each answer.
#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/vds.h"

namespace Sim {

inline constexpr ULONGLONG kMiB = 1ULL << 20;
inline constexpr ULONGLONG kGiB = 1ULL << 30;
inline constexpr ULONGLONG kTiB = 1ULL << 40;

using Text = std::optional<std::wstring>;  // without a value, VDS answers with a null pointer
using Bytes = std::vector<BYTE>;

class Face;
struct Array;
struct Disk;
struct Drive;
struct Lun;
struct Pack;
struct Volume;

struct Node {
  virtual ~Node() = default;

  // Whether VDS reports the node. Children follow their parent.
  virtual bool Exists() const { return !gone && (!parent || parent->Exists()); }

  // Takes an interface from this node and from everything under it, now and later: array.Drop(IID_IVdsLunMpio).
  // A LUN and its disk answer for each other's interface, unless the LUN drops IVdsDisk or the disk IVdsLun.
  void Drop(const IID& iid) { dropped.push_back(iid); }
  bool Lacks(const IID& iid) const {
    return std::find(dropped.begin(), dropped.end(), iid) != dropped.end() || (parent && parent->Lacks(iid));
  }

  VDS_OBJECT_TYPE type = VDS_OT_UNKNOWN;
  VDS_OBJECT_ID id{};
  Node* parent = nullptr;
  bool gone = false;
  std::vector<IID> dropped;

  std::shared_ptr<Face> face;      // the COM object that stands for the node
  std::shared_ptr<Face> plexFace;  // and for the one plex of a LUN or a volume
};

template <VDS_OBJECT_TYPE objectType, class Record> struct NodeOf : Node {
  static constexpr VDS_OBJECT_TYPE kType = objectType;
  Record props{};
};

// What a device says about itself. A disk is paired with its LUN by this.
struct Identity {
  struct Identifier {
    VDS_STORAGE_IDENTIFIER_CODE_SET codeSet;
    VDS_STORAGE_IDENTIFIER_TYPE type;
    Bytes bytes;
  };
  struct Interconnect {
    VDS_INTERCONNECT_ADDRESS_TYPE type;
    Bytes port;
    Bytes address;
  };

  VDS_STORAGE_BUS_TYPE bus = VDSBusTypeUnknown;
  std::optional<std::string> vendor, product, revision, serial;
  std::vector<Identifier> identifiers;
  std::vector<Interconnect> interconnects;
};

// ---- This host's initiators

struct HbaPort : NodeOf<VDS_OT_HBAPORT, VDS_HBAPORT_PROP> {
  std::wstring PortName() const;  // as it stands in an unmasking list
};

struct InitiatorAdapter : NodeOf<VDS_OT_INIT_ADAPTER, VDS_ISCSI_INITIATOR_ADAPTER_PROP> {
  Text name;
};

// ---- Providers

struct Provider : NodeOf<VDS_OT_PROVIDER, VDS_PROVIDER_PROP> {
  Text name, version;
};

struct HwProvider : Provider {
  VDS_HWPROVIDER_TYPE kind = VDS_HWT_UNKNOWN;
  std::vector<Array*> arrays;
};

struct SwProvider : Provider {
  std::vector<Pack*> packs;
};

// ---- Arrays

struct Controller : NodeOf<VDS_OT_CONTROLLER, VDS_CONTROLLER_PROP> {
  Text name, identification;
};

// The share of one drive in one LUN. Both list it.
struct DriveExtent {
  Drive* drive;
  Lun* lun;
  ULONGLONG size;
};

struct Drive : NodeOf<VDS_OT_DRIVE, VDS_DRIVE_PROP2> {
  ULONGLONG FreeSpace() const;

  Text name, identification;
  std::vector<DriveExtent> extents;
  bool blinking = false;
};
using Drives = std::vector<Drive*>;

struct Target : NodeOf<VDS_OT_TARGET, VDS_ISCSI_TARGET_PROP> {
  Text iscsiName, name;
  std::vector<Lun*> luns;
  std::vector<std::wstring> initiators;  // those that are logged in
};

struct Lun : NodeOf<VDS_OT_LUN, VDS_LUN_PROP> {
  Text name, identification;
  Text mask;  // the unmasking list
  Identity identity;
  std::vector<DriveExtent> extents;
  std::vector<Target*> targets;
  Disk* disk = nullptr;  // what this host sees of it
  bool blinking = false;
};

// Which target an iSCSI array gives to a LUN that is unmasked to an initiator.
enum class TargetChoice { New, Existing, None };

struct Array : NodeOf<VDS_OT_SUB_SYSTEM, VDS_SUB_SYSTEM_PROP2> {
  bool CanMask() const { return props.ulFlags & VDS_SF_LUN_MASKING_CAPABLE; }

  Text name, identification;
  ULONG interconnects = 0;  // VDS_ITF_*
  VDS_STORAGE_BUS_TYPE bus = VDSBusTypeUnknown;
  std::vector<std::wstring> refusedNames;  // an unmasking list with one of these ports or initiators is refused
  TargetChoice targetChoice = TargetChoice::New;
  std::vector<Controller*> controllers;
  Drives drives;
  std::vector<Lun*> luns;
  std::vector<Target*> targets;
};

// Of a controller, drive, LUN or target.
inline Array& ArrayOf(const Node& member) { return static_cast<Array&>(*member.parent); }

// ---- Packs, disks and volumes

// The share of one disk in one volume. Both list it.
struct DiskExtent {
  Disk* disk;
  Volume* volume;
  ULONGLONG offset;
  ULONGLONG size;
};

struct Disk : NodeOf<VDS_OT_DISK, VDS_DISK_PROP> {
  bool Offline() const { return props.status == VDS_DS_OFFLINE; }
  bool ReadOnly() const { return props.ulFlags & (VDS_DF_READ_ONLY | VDS_DF_CURRENT_READ_ONLY); }
  ULONGLONG FreeOffset() const;
  ULONGLONG FreeSpace() const;

  Text address, name, friendlyName, adaptorName, devicePath;
  Identity identity;
  bool removable = false;
  Pack* pack = nullptr;  // null until the disk is initialised
  Lun* lun = nullptr;
  std::vector<DiskExtent> extents;
};

struct Volume : NodeOf<VDS_OT_VOLUME, VDS_VOLUME_PROP> {
  bool Exists() const override;  // only while one of its disks is there and not offline

  Text name;              // \\?\GLOBALROOT\Device\HarddiskVolume1
  std::wstring guidPath;  // \\?\Volume{...}\ or, for a volume without one, empty
  std::vector<std::wstring> accessPaths;
  VDS_FILE_SYSTEM_TYPE fileSystem = VDS_FST_RAW;
  Text label;
  ULONG allocationUnit = 4096;
  ULONGLONG usedBytes = 0;
  bool quickFormatted = false;
  bool mounted = true;
  bool ramDisk = false;
  std::vector<DiskExtent> extents;
};

struct Pack : NodeOf<VDS_OT_PACK, VDS_PACK_PROP> {
  Text name;
  std::vector<Disk*> disks;
  std::vector<Volume*> volumes;
};

// ---- The root

struct Service : NodeOf<VDS_OT_UNKNOWN, VDS_SERVICE_PROP> {
  Text version = L"1.1";
  Text initiatorName = L"iqn.2001-04.example.acme:simhost";
  std::vector<HbaPort*> ports;
  std::vector<InitiatorAdapter*> adapters;
  std::vector<Provider*> providers;
  std::vector<Disk*> unallocatedDisks;
};

}  // namespace Sim
