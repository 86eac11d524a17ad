#include "vds/objects/disk.h"

#include "vds/objects/lun.h"
#include "vds/objects/pack.h"
#include "vds/text.h"

namespace VDS {
namespace {

constexpr Name kStatuses[] = {NAMED(VDS_DS_UNKNOWN),  NAMED(VDS_DS_ONLINE),  NAMED(VDS_DS_NOT_READY),
                              NAMED(VDS_DS_NO_MEDIA), NAMED(VDS_DS_OFFLINE), NAMED(VDS_DS_FAILED),
                              NAMED(VDS_DS_MISSING)};

constexpr Name kReserveModes[] = {NAMED(VDS_LRM_NONE), NAMED(VDS_LRM_EXCLUSIVE_RW), NAMED(VDS_LRM_EXCLUSIVE_RO),
                                  NAMED(VDS_LRM_SHARED_RO), NAMED(VDS_LRM_SHARED_RW)};

constexpr Name kDeviceTypes[] = {NAMED(FILE_DEVICE_CD_ROM), NAMED(FILE_DEVICE_DISK), NAMED(FILE_DEVICE_VIRTUAL_DISK),
                                 NAMED(FILE_DEVICE_MASS_STORAGE), NAMED(FILE_DEVICE_DVD)};

constexpr Name kMediaTypes[] = {{0, L"Unknown"},
                                {11, L"RemovableMedia"},
                                {12, L"FixedMedia"},
                                {51, L"CD_ROM"},
                                {52, L"CD_R"},
                                {53, L"CD_RW"},
                                {54, L"DVD_ROM"},
                                {55, L"DVD_R"},
                                {56, L"DVD_RW"},
                                {57, L"MO_3_RW"},
                                {58, L"MO_5_WO"},
                                {59, L"MO_5_RW"},
                                {60, L"MO_5_LIMDOW"},
                                {61, L"PC_5_WO"},
                                {62, L"PC_5_RW"},
                                {63, L"PD_5_RW"},
                                {64, L"ABL_5_WO"},
                                {65, L"PINNACLE_APEX_5_RW"},
                                {66, L"SONY_12_WO"},
                                {67, L"PHILIPS_12_WO"},
                                {68, L"HITACHI_12_WO"},
                                {69, L"CYGNET_12_WO"},
                                {70, L"KODAK_14_WO"},
                                {71, L"MO_NFR_525"},
                                {72, L"NIKON_12_RW"},
                                {73, L"IOMEGA_ZIP"},
                                {74, L"IOMEGA_JAZ"},
                                {75, L"SYQUEST_EZ135"},
                                {76, L"SYQUEST_EZFLYER"},
                                {77, L"SYQUEST_SYJET"},
                                {78, L"AVATAR_F2"},
                                {88, L"DVD_RAM"}};

constexpr Name kFlags[] = {NAMED(VDS_DF_AUDIO_CD),
                           NAMED(VDS_DF_HOTSPARE),
                           NAMED(VDS_DF_RESERVE_CAPABLE),
                           NAMED(VDS_DF_MASKED),
                           NAMED(VDS_DF_STYLE_CONVERTIBLE),
                           NAMED(VDS_DF_CLUSTERED),
                           NAMED(VDS_DF_READ_ONLY),
                           NAMED(VDS_DF_SYSTEM_DISK),
                           NAMED(VDS_DF_BOOT_DISK),
                           NAMED(VDS_DF_PAGEFILE_DISK),
                           NAMED(VDS_DF_HIBERNATIONFILE_DISK),
                           NAMED(VDS_DF_CRASHDUMP_DISK),
                           NAMED(VDS_DF_HAS_ARC_PATH),
                           NAMED(VDS_DF_DYNAMIC),
                           NAMED(VDS_DF_BOOT_FROM_DISK),
                           NAMED(VDS_DF_CURRENT_READ_ONLY)};

constexpr Name kPartitionStyles[] = {NAMED(VDS_PST_UNKNOWN), NAMED(VDS_PST_MBR), NAMED(VDS_PST_GPT)};

Tag TagUnder(const Object& parent) { return parent.tag == Tag::Service ? Tag::UnallocatedDisk : Tag::Disk; }

std::wstring NameOrNumber(DWORD value, Names names) {
  const wchar_t* name = NameOf(value, names, nullptr);
  return name ? name : Cat(L"UNEXPECTED(", value, L')');
}

std::wstring UniqueId(const VDS_DISK_PROP& disk) {
  if (disk.PartitionStyle == VDS_PST_MBR) return Cat(Hex(disk.dwSignature));
  return disk.PartitionStyle == VDS_PST_GPT ? Cat(disk.DiskGuid) : L"";
}

const wchar_t* YesNo(bool value) { return value ? L"yes" : L"no"; }

}  // namespace

Disk::Disk(const Object& parent, const VDS_DISK_PROP& fresh) : LiveNode(parent, fresh) {
  tag = TagUnder(parent);
  service.NoteArrival(*this);
}

Disk::~Disk() = default;

// ---- Its place in the tree

Ref<Object> Disk::FindParent(const Notice& notice, const DiskInterface& disk) {
  PackInterface pack;
  const HRESULT hr = disk.GetPack(pack);
  if (hr == VDS_E_DISK_NOT_INITIALIZED) return &notice.service;
  if (!HasParentInterface(notice, hr)) return {};
  const Ref<Object> found = LookUpParent(notice, pack);
  return found ? found.Get() : &notice.service;
}

// The other classes put the result before " in Notify".
void Disk::LogNoInterface(const Notice& notice, HRESULT hr, std::wstring_view name) {
  Log(L"Failed to get ", name, L" interface for disk ", notice.id, L" in Notify, hr=0x", Hex(hr));
}

void Disk::SetParent(Object& newParent) {
  service.AssertLocked();
  if (parent == &newParent) return;
  const Ref<Disk> self(this);
  parent->RemoveObject(this);  // filed under the old tag
  tag = TagUnder(newParent);
  AttachTo(newParent);
  service.NoteMove();  // paths to a device are taken in the order of their places
}

void Disk::Detach() noexcept {
  if (InTree()) service.NoteDeparture(*this);
  pairing.other = {};
  LiveNode::Detach();
}

Ref<Lun> Disk::GetLun() const {
  service.AssertLocked();
  const Ref<Lun>& lun = pairing.other;
  if (lun && !lun->InTree()) {
    if (Ref<Lun> successor = service.Find<Lun>(lun->id)) return successor;
  }
  return lun;
}

// ---- Refresh

HRESULT Disk::Refresh(bool* changed) {
  const Guard lock = service.Lock();
  if (!InTree()) return VDS_E_OBJECT_DELETED;  // it would come back in, over its successor
  DiskInterface disk;
  HRESULT hr = RefreshProperties(disk, changed);
  if (SUCCEEDED(hr)) hr = RefreshParent(disk, changed);
  if (SUCCEEDED(hr)) return RefreshDetails(disk, changed);
  OnUnread();
  return hr;
}

// Its word was not read: it may name another LUN now, also when VDS says once that it is gone.
void Disk::OnUnread() { service.DoubtWord(*this); }

HRESULT Disk::RefreshParent(const DiskInterface& disk, bool* changed) {
  Object* owner = &service;
  PackInterface pack;
  if (HRESULT hr = disk.GetPack(pack); SUCCEEDED(hr)) {
    Owned<VDS_PACK_PROP> packProperties;
    if (hr = pack.GetProperties(&packProperties); FAILED(hr)) return hr;
    owner = service.Find<Pack>(packProperties.id).Get();
  } else if (hr != VDS_E_DISK_NOT_INITIALIZED) {
    Log(L"Failed to get parent interface for disk ", id, L", hr=0x", Hex(hr), L" in Refresh");
    return hr;
  }
  if (!owner) {
    Log(L"New parent unknown for disk ", id, L" in Refesh");  // hosts match on this spelling
    return VDS_E_PACK_NOT_FOUND;
  }
  if (owner != parent) *changed = true;
  SetParent(*owner);
  return S_OK;
}

// Every step runs whatever became of the others. A pairing that the new facts change, or a word that changes, is a
// change of the disk.
HRESULT Disk::RefreshDetails(const DiskInterface& disk, bool* changed) {
  const Ref<Lun> before = service.GetLunForDisk(*this);
  std::optional<std::vector<Ref<Lun>>> named;
  const HRESULT identified = TakeIdentification(disk, changed, named);
  const HRESULT laidOut = RefreshExtents(disk, changed);
  RefreshRemovable(changed);
  if (service.ReadWord(*this) == S_OK) *changed = true;
  if (named) AskAgain(*named);
  if (service.GetLunForDisk(*this).Get() != before.Get()) *changed = true;
  return FAILED(identified) ? identified : laidOut;
}

HRESULT Disk::ReadIdentification() {
  const Guard lock = service.Lock();
  if (!InTree()) return VDS_E_OBJECT_DELETED;
  DiskInterface disk;
  if (const HRESULT hr = Open(disk); FAILED(hr)) return hr;
  bool changed = false;
  std::optional<std::vector<Ref<Lun>>> named;
  const HRESULT hr = TakeIdentification(disk, &changed, named);
  if (named) {
    service.ReadWord(*this);
    AskAgain(*named);
  }
  return hr;
}

// A disk that shows another device than before forgets what was said of it, which was said of the device that it
// showed until then: `named` gets the LUNs that said it, to be asked again once the disk's own word has been read.
HRESULT Disk::TakeIdentification(const DiskInterface& disk, bool* changed,
                                 std::optional<std::vector<Ref<Lun>>>& named) {
  LunInformation fresh;
  HRESULT identified = disk.GetIdentificationData(&fresh);
  if (FAILED(identified)) Log(L"Failed to get indentification data with disk ", id, L", hr=0x", Hex(identified));
  // A record of the same inquiry data that has lost every unique identifier that the disk had, also as it left the
  // tree under its id, says nothing of its device: it counts as a read that failed.
  const LunInformation& known = identification.m_version != kNotRead ? identification : identificationBefore;
  if (SUCCEEDED(identified) && NamesOneDevice(known) && !HasUniqueIdentifier(fresh) && SameInquiry(known, fresh)) {
    Log(L"Identification data of disk ", id, L" names no device; it is kept as it was");
    identified = E_FAIL;
  }
  // A read that failed says nothing new: a disk must not lose its LUN to one.
  bool stored = false;
  if (SUCCEEDED(identified)) {
    // The first device that it shows is the one that was named for it until now, and the same device under other
    // inquiry data, new firmware say, keeps what was said of it: they are asked what they say now.
    const LunInformation& before =
        identification.m_version != kNotRead ? identification : identificationBefore;  // as it left, if it came back
    const bool readBefore = before.m_version != kNotRead;
    // A record that says just what it said may be of that device, though it names none.
    const bool sameDevice = SameDeviceAnew(before, fresh) || (readBefore && LunInformationEqual(before, fresh));
    if (identification.Update(fresh, false, &stored)) {
      *changed = true;
      named = readBefore && !sameDevice ? service.ForgetWord(*this) : service.LunsThatSpokeOf(*this);
    } else if (!NamesOneDevice(identification) && HasUniqueIdentifier(fresh)) {
      // The first unique identifier that it reports: a LUN that carries another is not its own.
      identification = fresh;
      stored = true;
    }
  }
  if (SUCCEEDED(identified)) identificationBefore = LunInformation(kNotRead);
  if (stored) service.NoteIdentification(*this, identification);
  return identified;
}

// After the disk has shown another device: the LUNs that named it, those that it may show now, and, if none of them
// takes it, those that have no disk.
void Disk::AskAgain(const std::vector<Ref<Lun>>& named) {
  for (const Ref<Lun>& lun : named) service.ReadWord(*lun);
  service.AskLunsLike(*this);
  if (!service.GetLunForDisk(*this)) service.AskLunsWithoutDisk();
}

HRESULT Disk::RefreshExtents(const DiskInterface& disk, bool* changed) {
  TaskArray<VDS_DISK_EXTENT> all;
  const HRESULT hr = disk.QueryExtents(all);
  if (FAILED(hr)) return hr;
  DiskExtents kept;
  for (const VDS_DISK_EXTENT& extent : all) {
    if (CarriesVolume(extent)) kept.push_back(extent);
  }
  UpdateExtents(extents, std::move(kept), changed);
  return hr;
}

// VDS does not say; the device does, if it may be opened.
void Disk::RefreshRemovable(bool* changed) {
  if (!properties.pwszDevicePath) return;
  const File device = OpenShared(properties.pwszDevicePath, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
  STORAGE_PROPERTY_QUERY standardQuery{};
  STORAGE_DEVICE_DESCRIPTOR descriptor{};
  DWORD returned = 0;
  if (device && DeviceIoControl(device.get(), IOCTL_STORAGE_QUERY_PROPERTY, &standardQuery, sizeof standardQuery,
                                &descriptor, sizeof descriptor, &returned, nullptr)) {
    const bool now = descriptor.RemovableMedia;
    if (std::exchange(removable, now) != now) *changed = true;
  }
}

// ---- Questions

// A drive without media keeps its volume, on an extent of unknown type.
bool Disk::CarriesVolume(const VDS_DISK_EXTENT& extent) const {
  const bool emptyDrive = properties.dwDeviceType == FILE_DEVICE_DISK && HasNoMedia();
  return extent.volumeId != GUID_NULL &&
         (extent.type == VDS_DET_DATA || (extent.type == VDS_DET_UNKNOWN && emptyDrive));
}

VDS_OBJECT_ID Disk::GetLargestVolumeId() const {
  service.AssertLocked();
  const VDS_DISK_EXTENT* largest = nullptr;
  for (const VDS_DISK_EXTENT& extent : extents) {
    if (CarriesVolume(extent) && (!largest || extent.ullSize > largest->ullSize)) largest = &extent;
  }
  return largest ? largest->volumeId : GUID_NULL;
}

bool Disk::IsDynamic() const { return IsInPack() && static_cast<const Pack*>(parent)->IsDynamic(); }

bool Disk::HasRole(ULONG diskFlags, ULONG volumeFlag) const {
  service.AssertLocked();
  return (properties.ulFlags & diskFlags) || std::ranges::any_of(extents, [&](const VDS_DISK_EXTENT& extent) {
           const Ref<Volume> volume = service.Find<Volume>(extent.volumeId);
           return volume && (volume->properties.ulFlags & volumeFlag);
         });
}

std::optional<Disk::Space> Disk::QuerySpace() const {
  const Guard lock = service.Lock();
  DiskInterface disk;
  if (FAILED(Open(disk))) return std::nullopt;
  TaskArray<VDS_DISK_EXTENT> all;
  if (const HRESULT hr = disk.QueryExtents(all); FAILED(hr)) {
    Log(L"Failed to query extents with disk ", id, L", hr=0x", Hex(hr));
    return std::nullopt;
  }
  Space space;
  for (const VDS_DISK_EXTENT& extent : all) {
    if (extent.type == VDS_DET_FREE) space.largestFreeExtent = std::max(space.largestFreeExtent, extent.ullSize);
    space.hasVolume |= CarriesVolume(extent);
  }
  return space;
}

std::optional<VDS_STORAGE_BUS_TYPE> Disk::ReadBus() const {
  const Guard lock = service.Lock();
  Owned<VDS_DISK_PROP> fresh;
  if (FAILED(ReadFreshProperties(fresh))) return std::nullopt;
  return fresh.BusType;
}

// ---- Operations

HRESULT Disk::ClearReadOnly() const {
  const Guard lock = service.Lock();
  DiskInterface disk;
  const HRESULT hr = Open(disk);
  return SUCCEEDED(hr) ? disk.ClearFlags(VDS_DF_READ_ONLY) : hr;
}

HRESULT Disk::Online() const {
  const Guard lock = service.Lock();
  DiskOnlineInterface online;
  if (const HRESULT hr = Open(online); FAILED(hr)) return hr;
  return online.Online();
}

HRESULT Disk::CreateSimpleVolume(Ref<Task>& out) {
  const Guard lock = service.Lock();
  if (IsInPack()) return static_cast<Pack*>(parent)->CreateVolume(*this, out);
  Log(L"!Failed to create simple volume with disk ", id, L" because it is not in a pack");
  return VDS_E_DISK_NOT_INITIALIZED;
}

void Disk::Dump(std::wostream& out, const std::wstring& indent) const {
  const Lines line(out, indent);
  line(L"Disk ID: ", id);
  line(L"Name: ", properties.pwszName);
  line(L"Friendly Name: ", properties.pwszFriendlyName);
  line(L"Adaptor Name: ", properties.pwszAdaptorName);
  line(L"Device Path: ", properties.pwszDevicePath);
  line(L"Address: ", properties.pwszDiskAddress);
  line(L"Status: ", NameOf(properties.status, kStatuses));
  line(L"Reserve Mode: ", NameOf(properties.ReserveMode, kReserveModes));
  line(L"Health: ", properties.health);
  line(L"Device Type: ", NameOrNumber(properties.dwDeviceType, kDeviceTypes));
  line(L"Media Type: ", NameOrNumber(properties.dwMediaType, kMediaTypes));
  line(L"Size: ", FormatSize(properties.ullSize));
  line(L"Bytes per Sector: ", properties.ulBytesPerSector);
  line(L"Sectors per Track: ", properties.ulSectorsPerTrack);
  line(L"Tracks per Cylinder: ", properties.ulTracksPerCylinder);
  line.Flags(L"Disk Flags:", properties.ulFlags, kFlags);
  line(L"Bus Type: ", properties.BusType);
  line(L"Partition Style: ", NameOf(properties.PartitionStyle, kPartitionStyles));
  line(L"Unique ID: ", UniqueId(properties));
  DumpLunInformation(out, indent, identification);
  if (!Interconnects(identification).empty()) line.Empty();  // ends the open "Address" line
  line(L"Largest Volume: ", GetLargestVolumeId());
  line(L"Allocated: ", YesNo(IsInPack()));
  line(L"Dynamic: ", YesNo(IsDynamic()));
  line(L"Read/write: ", YesNo(!IsReadOnly()));
  line(L"Online: ", YesNo(!IsOffline()));
  line(L"Removable: ", YesNo(removable));
}

}  // namespace VDS
