// The machine's life, its books, and the builders with their defaults.
#include "sim/machine.h"

#include <stdexcept>

#include "sim/face.h"
#include "sim/system.h"
#include "sim/text.h"

namespace Sim {
namespace {

// What an array takes over from the kind of its provider. Only the interconnects and the bus reach
// the array; the name goes into that of the provider.
struct Fabric {
  VDS_HWPROVIDER_TYPE kind;
  const wchar_t* name;
  ULONG interconnects;
  VDS_STORAGE_BUS_TYPE bus;
};

// The first row is also the fallback of FabricOf. The hybrid row is the only one with two
// interconnects, so code that tests for iSCSI must choose between testing the flag, as AddArray
// does, and comparing the whole value, as Present does.
constexpr Fabric kFabrics[] = {
    {VDS_HWT_FIBRE_CHANNEL, L"Fibre Channel", VDS_ITF_FIBRE_CHANNEL, VDSBusTypeFibre},
    {VDS_HWT_SAS, L"SAS", VDS_ITF_SAS, VDSBusTypeSas},
    {VDS_HWT_ISCSI, L"iSCSI", VDS_ITF_ISCSI, VDSBusTypeiScsi},
    {VDS_HWT_PCI_RAID, L"PCI RAID", VDS_ITF_PCI_RAID, VDSBusTypeRAID},
    {VDS_HWT_HYBRID, L"Hybrid", VDS_ITF_FIBRE_CHANNEL | VDS_ITF_ISCSI, VDSBusTypeFibre},
};

// An array with either of these needs an HBA port on the host. PCI RAID has neither.
constexpr ULONG kPortInterconnects = VDS_ITF_FIBRE_CHANNEL | VDS_ITF_SAS;
constexpr ULONG kLunTypes = VDS_SF_SUPPORTS_SIMPLE_LUNS | VDS_SF_SUPPORTS_SPAN_LUNS | VDS_SF_SUPPORTS_STRIPE_LUNS |
                            VDS_SF_SUPPORTS_MIRROR_LUNS | VDS_SF_SUPPORTS_PARITY_LUNS;
constexpr ULONG kRaidTypes = VDS_SF_SUPPORTS_RAID5_LUNS | VDS_SF_SUPPORTS_RAID6_LUNS | VDS_SF_SUPPORTS_RAID10_LUNS |
                             VDS_SF_SUPPORTS_RAID50_LUNS | VDS_SF_SUPPORTS_RAID60_LUNS;
constexpr SHORT kSlotsPerBus = 16;
constexpr DWORD kRemovableMedia = 11;
constexpr DWORD kFixedMedia = 12;

const Fabric& FabricOf(VDS_HWPROVIDER_TYPE kind) {
  for (const Fabric& fabric : kFabrics) {
    if (fabric.kind == kind) return fabric;
  }
  // A kind without a row, such as VDS_HWT_UNKNOWN, is treated as Fibre Channel, so callers need no
  // check.
  return kFabrics[0];
}

// Every step of the scrambling can be undone, so no two numbers give the same id.
VDS_OBJECT_ID MakeId(std::uint32_t number, VDS_OBJECT_TYPE type, std::uint32_t seed) {
  // Seed 0 leaves the number as it is, so that ids count up in the order of building.
  if (seed != 0) {
    // The multiplier is odd and can therefore be inverted modulo 2^32. An even one would map
    // different numbers to the same id.
    number = (number ^ seed) * 0x9E3779B1U;
    number ^= number >> 15;
  }
  // Data1 alone tells the nodes of a machine apart. The hash of the index, the serial numbers and
  // the WWNs all rely on that.
  return {number, static_cast<std::uint16_t>(type), 0x4000, {0x80}};
}

// Puts Data1 into the last four bytes, highest first: prefix 0x21 and number 5 give 21 00 0A CE 00
// 00 00 05. The prefix keeps several names made from one id apart.
VDS_WWN MakeWwn(BYTE prefix, const Node& node) {
  const auto byte = [&](int shift) { return static_cast<BYTE>(node.id.Data1 >> shift); };
  return {{prefix, 0x00, 0x0A, 0xCE, byte(24), byte(16), byte(8), byte(0)}};
}

std::wstring SerialOf(const Node& node) { return L"SN" + Hex(node.id.Data1, 8); }

Identity MakeIdentity(const Node& node, const char* product, VDS_STORAGE_BUS_TYPE bus) {
  const VDS_WWN wwn = MakeWwn(0x50, node);
  const Bytes name(std::begin(wwn.rguchWwn), std::end(wwn.rguchWwn));
  return {bus,
          "Acme",
          product,
          "1.0",
          Ascii(SerialOf(node)),
          {{VDSStorageIdCodeSetBinary, VDSStorageIdTypeFCPHName, name}}};
}

template <class T> void AddOnce(std::vector<T>& items, const T& item) {
  if (!Contains(items, item)) items.push_back(item);
}

}  // namespace

// Takes no lock, so the caller must hold it once other threads can reach the machine. The node
// lives on the heap, so references and parent pointers stay valid when nodes_ grows.
template <class T> T& Machine::Add(Node* parent) {
  auto& node = static_cast<T&>(*nodes_.emplace_back(std::make_unique<T>()));
  node.type = T::kType;
  node.parent = parent;
  // The node is in nodes_ already, hence the - 1. Removing a node only flags it, so its number is
  // not given out again.
  node.id = MakeId(static_cast<std::uint32_t>(nodes_.size() - 1), T::kType, idSeed_);
  index_.emplace(node.id, &node);
  ++built_[T::kType];
  Attach(*this, node);
  return node;
}

// The sibling list holds a plain pointer; nodes_ owns the node.
template <class T> T& Machine::Add(Node& parent, std::vector<T*>& siblings) {
  return *siblings.emplace_back(&Add<T>(&parent));
}

// Each type of object counts from 1.
std::wstring Machine::Numbered(const wchar_t* prefix, const Node& newest) {
  // Add has counted the newest node already. Call this before another node of the same type is
  // built, or both get the same number.
  return prefix + std::to_wstring(built_[newest.type]);
}

// Members are initialised in the order of their declaration: the service has to exist before the
// providers that hang under it. Unscrambled, these three get the numbers 0, 1 and 2.
Machine::Machine(std::uint32_t idSeed)
    : idSeed_(idSeed),
      service(Add<Service>(nullptr)),
      basic(AddSwProvider(false)),
      dynamic(AddSwProvider(true)),
      factory_(MakeLoaderFactory(*this)),
      system_(System::Install(*this)) {
  service.props.ulFlags = VDS_SVF_SUPPORT_DYNAMIC | VDS_SVF_SUPPORT_GPT;
  // Comes last, because from here on COM can hand out the factory. If it fails, the throw skips
  // the destructor, and there is no registration to revoke.
  if (FAILED(CoRegisterClassObject(CLSID_VdsLoader, factory_.get(), CLSCTX_LOCAL_SERVER, REGCLS_MULTIPLEUSE,
                                   &registration_))) {
    throw std::runtime_error("The simulated service could not be registered. Is COM initialised?");
  }
}

Machine::~Machine() {
  CoRevokeClassObject(registration_);
  // The nodes and the other members still exist here, but would be gone by the time the Notifier
  // base is destroyed.
  StopNotifying();  // while a sink in flight still has a machine to call
}

// ---- Arrays

HbaPort& Machine::AddHbaPort() {
  const auto lock = Lock();
  HbaPort& port = Add(service, service.ports);
  port.props = {.wwnNode = MakeWwn(0x20, port),
                .wwnPort = MakeWwn(0x21, port),
                .type = VDS_HPT_NPORT,
                .status = VDS_HPS_ONLINE,
                .ulPortSpeed = VDS_HSF_4GBIT,
                .ulSupportedPortSpeed = VDS_HSF_2GBIT | VDS_HSF_4GBIT};
  return port;
}

InitiatorAdapter& Machine::AddInitiatorAdapter() {
  const auto lock = Lock();
  InitiatorAdapter& adapter = Add(service, service.adapters);
  adapter.name = Numbered(L"Acme iSCSI Initiator ", adapter);
  return adapter;
}

HwProvider& Machine::AddHwProvider(VDS_HWPROVIDER_TYPE kind) {
  const auto lock = Lock();
  // Listed by hand, because service.providers holds Provider pointers and the other Add wants a
  // list of exactly the new type.
  auto& provider = Add<HwProvider>(&service);
  service.providers.push_back(&provider);
  provider.kind = kind;
  provider.name = std::wstring(L"Acme ") + FabricOf(kind).name + L" Provider";
  provider.version = L"1.0";
  provider.props.type = VDS_PT_HARDWARE;
  return provider;
}

Array& Machine::AddArray(HwProvider& provider) {
  const auto lock = Lock();
  const Fabric& fabric = FabricOf(provider.kind);
  Array& array = Add(provider, provider.arrays);
  array.name = Numbered(L"Array ", array);
  array.identification = SerialOf(array);
  array.interconnects = fabric.interconnects;
  array.bus = fabric.bus;
  array.props = {.ulFlags = kLunTypes | VDS_SF_DRIVE_EXTENT_CAPABLE,
                 .ulSupportedRaidTypeFlags = kRaidTypes,
                 .status = VDS_SSS_ONLINE,
                 .health = VDS_H_HEALTHY,
                 .sNumberOfInternalBuses = 1,
                 .sMaxNumberOfSlotsEachBus = kSlotsPerBus,
                 .sMaxNumberOfControllers = 2,
                 .ulNumberOfEnclosures = 1};
  // Without the masking flag CanMask is false, and Present leaves the mask of such a LUN alone.
  if (fabric.kind == VDS_HWT_PCI_RAID) {
    array.Drop(IID_IVdsLunMpio);
  } else {
    array.props.ulFlags |= VDS_SF_LUN_MASKING_CAPABLE;
  }
  // On a new machine a Fibre Channel or SAS array brings a port, an iSCSI array an adapter, a
  // hybrid both and PCI RAID neither. Later arrays share what is there.
  if ((fabric.interconnects & kPortInterconnects) && service.ports.empty()) AddHbaPort();
  if (!(fabric.interconnects & VDS_ITF_ISCSI)) {
    array.Drop(IID_IVdsSubSystemIscsi);
    array.Drop(IID_IVdsLunIscsi);
  } else if (service.adapters.empty()) {
    AddInitiatorAdapter();
  }
  return array;
}

Controller& Machine::AddController(Array& array) {
  const auto lock = Lock();
  Controller& controller = Add(array, array.controllers);
  controller.name = Numbered(L"Controller ", controller);
  controller.identification = SerialOf(controller);
  controller.props = {.status = VDS_CS_ONLINE, .health = VDS_H_HEALTHY, .sNumberOfPorts = 2};
  return controller;
}

Drive& Machine::AddDrive(Array& array, ULONGLONG size) {
  const auto lock = Lock();
  // Read before Add lengthens the list. The 17th drive has place 16, which gives bus 1, slot 0 and
  // an array with two buses.
  const auto place = static_cast<int>(array.drives.size());
  const auto bus = static_cast<SHORT>(place / kSlotsPerBus);
  Drive& drive = Add(array, array.drives);
  drive.name = Numbered(L"Drive ", drive);
  drive.identification = SerialOf(drive);
  drive.props = {.ullSize = size,
                 .status = VDS_DRS_ONLINE,
                 .health = VDS_H_HEALTHY,
                 .sInternalBusNumber = bus,
                 .sSlotNumber = static_cast<SHORT>(place % kSlotsPerBus),
                 .busType = VDSBusTypeSas,
                 .ulSpindleSpeed = 10000};
  // Only ever raised, so a higher number set by hand survives.
  array.props.sNumberOfInternalBuses = std::max(array.props.sNumberOfInternalBuses, static_cast<SHORT>(bus + 1));
  return drive;
}

// The lock is taken anew for each drive, so another thread can see some of them before the rest. A
// count of zero or less gives an empty list.
Drives Machine::AddDrives(Array& array, int count, ULONGLONG size) {
  Drives drives;
  while (count-- > 0) drives.push_back(&AddDrive(array, size));
  return drives;
}

Lun& Machine::AddLun(Array& array, VDS_LUN_TYPE type, ULONGLONG size, const Drives& drives) {
  const auto lock = Lock();
  Lun& lun = Add(array, array.luns);
  lun.name = Numbered(L"LUN ", lun);
  lun.identification = SerialOf(lun);
  lun.mask = L"";
  lun.identity = MakeIdentity(lun, "Virtual Disk", array.bus);
  // The policy's identity replaces the whole one, bus included, so the array's bus has to be put
  // back afterwards.
  if (policy.lunIdentity) {
    lun.identity = *policy.lunIdentity;
    lun.identity.bus = array.bus;
  }
  lun.props = {.ullSize = size,
               .type = type,
               .status = VDS_LS_ONLINE,
               .health = VDS_H_HEALTHY,
               .TransitionState = VDS_TS_STABLE};
  // At least 1, as the division below must also work when there are no data drives.
  const ULONGLONG dataDrives = std::max(DataDrives(type, drives.size()), 1ULL);
  for (Drive* drive : drives) {
    // Rounded up, so that the shares cover the LUN: 100 bytes on three data drives take 34 from
    // each. The LUN and the drive hold separate copies of the extent, so a later edit has to
    // change both.
    drive->extents.push_back(lun.extents.emplace_back(DriveExtent{drive, &lun, (size + dataDrives - 1) / dataDrives}));
    drive->props.ulFlags |= VDS_DRF_ASSIGNED;
  }
  return lun;
}

Target& Machine::AddTarget(Array& array) {
  const auto lock = Lock();
  Target& target = Add(array, array.targets);
  target.iscsiName = Numbered(L"iqn.2001-04.example.acme:target", target);
  target.name = Numbered(L"Target ", target);
  return target;
}

void Machine::Associate(Lun& lun, Target& target) {
  const auto lock = Lock();
  // The LUN's list and the target's list mirror each other, so looking into one is enough as long
  // as edits keep them in step.
  if (Contains(lun.targets, &target)) return;
  lun.targets.push_back(&target);
  target.luns.push_back(&lun);
}

void Machine::LogIn(Target& target, bool persistent) {
  const auto lock = Lock();
  // Logging in again adds nothing. A later login that is not persistent does not take back an
  // earlier persistent one either.
  AddOnce(target.initiators, service.initiatorName.value_or(L""));
  if (persistent) AddOnce(host.persistentLogins, target.iscsiName.value_or(L""));
}

Disk& Machine::Present(Lun& lun) {
  const auto lock = Lock();
  Array& array = ArrayOf(lun);
  // Meant for iSCSI alone. A hybrid differs from this value and is unmasked to the HBA port
  // instead.
  if (array.interconnects == VDS_ITF_ISCSI) {
    // A target that the LUN has already is kept; otherwise it gets the array's first one, which is
    // built if there is none.
    if (lun.targets.empty()) Associate(lun, array.targets.empty() ? AddTarget(array) : *array.targets.front());
    LogIn(*lun.targets.front());
    lun.mask = service.initiatorName;
  } else if (const HbaPort* port = FirstExisting(service.ports); port && array.CanMask()) {
    lun.mask = port->PortName();
  }
  // Presenting a LUN twice gives the same disk.
  return lun.disk ? *lun.disk : AddDisk(lun);
}

// ---- Disks

Disk& Machine::AddDisk(ULONGLONG size, VDS_STORAGE_BUS_TYPE bus) {
  const auto lock = Lock();
  // An uninitialised disk hangs under the service, until Initialize moves it into a pack.
  Disk& disk = Add(service, service.unallocatedDisks);
  disk.address = Numbered(L"Port0Path0Target0Lun", disk);
  disk.name = Numbered(LR"(\\?\PhysicalDrive)", disk);
  disk.friendlyName = Numbered(L"Acme Disk ", disk);
  disk.adaptorName = L"Acme Storage Adapter";
  disk.devicePath = Numbered(LR"(\\?\scsi#disk&ven_acme&prod_disk&rev_1.0#)", disk) +
                    L"#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";  // the class of disk interfaces
  disk.identity = MakeIdentity(disk, "Disk", bus);
  disk.props = {.status = VDS_DS_ONLINE,
                .health = VDS_H_HEALTHY,
                .dwDeviceType = FILE_DEVICE_DISK,
                .dwMediaType = kFixedMedia,
                .ullSize = size,
                .ulBytesPerSector = 512,
                .ulSectorsPerTrack = 63,
                .ulTracksPerCylinder = 255,
                .BusType = bus};
  return disk;
}

Disk& Machine::AddDisk(Lun& lun) {
  const auto lock = Lock();
  Disk& disk = AddDisk(lun.props.ullSize, lun.identity.bus);
  // Replaces the disk's own identity by a copy of the LUN's, since the two are paired by it. Later
  // edits to one do not reach the other.
  disk.identity = lun.identity;
  disk.lun = &lun;
  lun.disk = &disk;
  return disk;
}

Disk& Machine::AddRemovableDisk(ULONGLONG size) {
  const auto lock = Lock();
  Disk& disk = AddDisk(size, VDSBusTypeUsb);
  disk.removable = true;
  disk.props.dwMediaType = kRemovableMedia;
  if (size == 0) {
    disk.props.status = VDS_DS_NO_MEDIA;
    // AddVolume also creates the pack. The volume gets one extent of size 0, which it needs:
    // Volume::Exists looks for an extent on a disk that is there and not offline.
    AddVolume(disk, VDS_FST_UNKNOWN).props.status = VDS_VS_NO_MEDIA;
  }
  return disk;
}

SwProvider& Machine::AddSwProvider(bool dynamicDisks) {
  const auto lock = Lock();
  auto& provider = Add<SwProvider>(&service);
  service.providers.push_back(&provider);
  provider.name = dynamicDisks ? L"Dynamic Provider" : L"Basic Provider";
  provider.version = L"1.0";
  provider.props.type = VDS_PT_SOFTWARE;
  // Initialize reads VDS_PF_DYNAMIC to mark the disks of the provider's packs as dynamic.
  provider.props.ulFlags = dynamicDisks ? VDS_PF_DYNAMIC | VDS_PF_SUPPORT_DYNAMIC : VDS_PF_ONE_DISK_ONLY_PER_PACK;
  return provider;
}

Pack& Machine::AddPack(SwProvider& provider) {
  const auto lock = Lock();
  Pack& pack = Add(provider, provider.packs);
  pack.name = Numbered(L"Pack ", pack);
  pack.props.status = VDS_PS_ONLINE;
  return pack;
}

Pack& Machine::Initialize(Disk& disk, VDS_PARTITION_STYLE style, Pack* pack) {
  const auto lock = Lock();
  // Also protects the erase below, which counts on finding the disk in the list of unallocated
  // ones.
  if (disk.pack) throw std::invalid_argument("The disk is initialised already");
  std::vector<Disk*>& unallocated = service.unallocatedDisks;
  // The base of a reverse iterator points one behind the element it stands for, hence the - 1.
  unallocated.erase(std::find(unallocated.rbegin(), unallocated.rend(), &disk).base() - 1);  // mostly the newest
  // The pack becomes the parent as well, so the disk goes and returns with it.
  disk.parent = disk.pack = pack ? pack : &AddPack(basic);
  disk.pack->disks.push_back(&disk);
  disk.props.PartitionStyle = style;
  disk.props.DiskGuid = style == VDS_PST_GPT ? disk.id : GUID{disk.id.Data1};  // an MBR signature is its first field
  if (static_cast<Provider*>(disk.pack->parent)->props.ulFlags & VDS_PF_DYNAMIC) disk.props.ulFlags |= VDS_DF_DYNAMIC;
  return *disk.pack;
}

Volume& Machine::AddVolume(Disk& disk, VDS_FILE_SYSTEM_TYPE fileSystem, Text label, ULONGLONG size) {
  const auto lock = Lock();
  // Comes first, as the volume needs the pack for its parent.
  Pack& pack = disk.pack ? *disk.pack : Initialize(disk);
  Volume& volume = Add(pack, pack.volumes);
  volume.name = Numbered(LR"(\\?\GLOBALROOT\Device\HarddiskVolume)", volume);
  volume.guidPath = LR"(\\?\Volume)" + GuidText(volume.id) + L'\\';
  volume.fileSystem = fileSystem;
  volume.label = std::move(label);
  volume.props = {.status = VDS_VS_ONLINE,
                  .health = VDS_H_HEALTHY,
                  .TransitionState = VDS_TS_STABLE,
                  .RecommendedFileSystemType = VDS_FST_NTFS};
  // Has to follow the assignment to props, which would wipe the size and type that Extend sets.
  Extend(volume, disk, size);
  return volume;
}

void Machine::Extend(Volume& volume, Disk& disk, ULONGLONG size) {
  const auto lock = Lock();
  if (!disk.pack) Initialize(disk, VDS_PST_GPT, static_cast<Pack*>(volume.parent));
  // The extent starts behind the last one in use: after a first volume of 10 GiB at 1 MiB, the
  // next begins at 10 GiB + 1 MiB.
  const DiskExtent extent{&disk, &volume, disk.FreeOffset(), size != 0 ? size : disk.FreeSpace()};
  // Decided before the new extent is listed: the first one makes a simple volume, any further one
  // a spanned volume, even on the same disk.
  volume.props.type = volume.extents.empty() ? VDS_VT_SIMPLE : VDS_VT_SPAN;
  volume.props.ullSize += extent.size;
  volume.extents.push_back(extent);
  disk.extents.push_back(extent);
}

// ---- The books

void Machine::SetGone(Node& node, bool gone) {
  const auto lock = Lock();
  // Lists and extents stay as they are, which is why Restore brings everything back. Meanwhile the
  // space of a LUN or volume that is gone counts as free, unless it lies in front of a disk's last
  // used extent.
  node.gone = gone;
}

void Machine::FailOperation(HRESULT result, std::string_view call) {
  const Backstage stage(*this);
  // A multimap, so asking twice for the same call leaves two entries, in the order they were made.
  doomedOperations_.emplace(call, result);
}

std::vector<JournalEntry> Machine::Journal() const {
  const auto lock = Lock();
  // A copy made under the lock, which the caller can walk through while further calls are entered.
  return journal_;
}

std::string Machine::Leaks() const {
  const auto lock = Lock();
  std::string leaks;
  for (const auto& node : nodes_) {
    // Either can be null. Nodes that are gone are looked at too.
    for (const Face* face : {node->face.get(), node->plexFace.get()}) {
      if (face && face->References() != 0)
        leaks += LeakLine(face->References(), "references to " + Ascii(GuidText(node->id)));
    }
  }
  return leaks + LeakLine(transientObjects_, "loaders, enumerators or operations") +
         LeakLine(static_cast<long long>(SinkCount()), "advised sinks") + system_->Leaks();
}

}  // namespace Sim
