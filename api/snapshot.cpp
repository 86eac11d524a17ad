// The records of hardware providers, their arrays, drives and LUNs.
#include "api/filling.h"
#include "api/management.h"

namespace Talvek {
namespace {

using Can = ArrayCapabilities;

// One row of the table: the array has `capability` if `flag` is set in the property that `field`
// points to. The member pointer lets a single loop test two different flag words.
struct Capability {
  ULONG VDS_SUB_SYSTEM_PROP2::*field;
  ULONG flag;
  std::uint32_t capability;
};

// The numbered RAID levels have a flag word of their own, so a row must pair its flag with the
// right word: the same bit may mean something else in the other.
constexpr auto kFlags = &VDS_SUB_SYSTEM_PROP2::ulFlags;
constexpr auto kRaidFlags = &VDS_SUB_SYSTEM_PROP2::ulSupportedRaidTypeFlags;

constexpr Capability kCapabilities[] = {
    {kFlags, VDS_SF_LUN_MASKING_CAPABLE, Can::LunMasking},  {kFlags, VDS_SF_DRIVE_EXTENT_CAPABLE, Can::DriveExtents},
    {kFlags, VDS_SF_SUPPORTS_SIMPLE_LUNS, Can::Simple},     {kFlags, VDS_SF_SUPPORTS_SPAN_LUNS, Can::Span},
    {kFlags, VDS_SF_SUPPORTS_STRIPE_LUNS, Can::Stripe},     {kFlags, VDS_SF_SUPPORTS_MIRROR_LUNS, Can::Mirror},
    {kFlags, VDS_SF_SUPPORTS_PARITY_LUNS, Can::Parity},     {kRaidFlags, VDS_SF_SUPPORTS_RAID5_LUNS, Can::RAID5},
    {kRaidFlags, VDS_SF_SUPPORTS_RAID6_LUNS, Can::RAID6},   {kRaidFlags, VDS_SF_SUPPORTS_RAID10_LUNS, Can::RAID10},
    {kRaidFlags, VDS_SF_SUPPORTS_RAID50_LUNS, Can::RAID50}, {kRaidFlags, VDS_SF_SUPPORTS_RAID60_LUNS, Can::RAID60},
};

std::uint32_t CapabilitiesOf(const VDS::Subsystem& subsystem) {
  std::uint32_t capabilities = 0;
  for (const Capability& row : kCapabilities) {
    if (subsystem.properties.*row.field & row.flag) capabilities |= row.capability;
  }
  // An iSCSI array that does not set up targets by itself could not present a new LUN. Only these five bits say so.
  const bool needsTargetSetUp = !(subsystem.properties.ulFlags & VDS_SF_SUPPORTS_SIMPLE_TARGET_CONFIG);
  // An equality, not a bit test: an array that offers another interconnect beside iSCSI keeps its
  // bits.
  if (needsTargetSetUp && subsystem.supportedInterconnects == VDS_ITF_ISCSI) {
    // The numbered RAID levels stay: an array with Simple, Mirror and RAID5 comes out with RAID5
    // alone of the three.
    capabilities &= ~(Can::Simple | Can::Span | Can::Stripe | Can::Mirror | Can::Parity);
  }
  return capabilities;
}

RedundancyState RedundancyOf(VDS_HEALTH health) {
  switch (health) {
    case VDS_H_REBUILDING: return RedundancyState::Rebuilding;
    case VDS_H_FAILED_REDUNDANCY: return RedundancyState::RedundancyLost;
    case VDS_H_FAILED_REDUNDANCY_FAILING: return RedundancyState::RedundancyFailing;
    // Any other health, even VDS_H_FAILED, counts as Normal here; the record's health field is
    // filled separately from the same value.
    default: return RedundancyState::Normal;
  }
}

BusType BusOf(VDS_STORAGE_BUS_TYPE type) {
  return type == VDSBusTypeSata ? BusType::SATA : type == VDSBusTypeSas ? BusType::SAS : BusType::Other;
}

// 0 for the types that do not name one device.
int RankOf(VDS_STORAGE_IDENTIFIER_TYPE type) {
  return type == VDSStorageIdTypeFCPHName         ? 3
         : type == VDSStorageIdTypeEUI64          ? 2
         : type == VDSStorageIdTypeScsiNameString ? 1
                                                  : 0;
}

// The best type, then the longest, then the lowest: the same choice in whatever order the device lists them.
std::span<const BYTE> DeviceIdentifierOf(const VDS_LUN_INFORMATION& information) {
  std::span<const BYTE> best;
  // Starting at rank 1 with no bytes shuts out the types of rank 0, however long: (0, 16) is less
  // than (1, 0). If nothing qualifies, the result is empty.
  int bestRank = 1;
  for (const VDS_STORAGE_IDENTIFIER& identifier : VDS::Identifiers(information)) {
    const std::span<const BYTE> bytes = VDS::Bytes(identifier);
    const int rank = RankOf(identifier.m_Type);
    // The rank is compared before the length, so an EUI-64 of 8 bytes, (2, 8), beats a name string
    // of 40, (1, 40). Only equal pairs go on to the comparison of the bytes.
    const auto order = std::pair(rank, bytes.size()) <=> std::pair(bestRank, best.size());
    if (std::is_gt(order) || (std::is_eq(order) && std::ranges::lexicographical_compare(bytes, best))) {
      best = bytes;
      bestRank = rank;
    }
  }
  // Points into the bytes that `information` refers to, and must not outlive them.
  return best;
}

// What only the host's disk can tell about a virtual disk.
void FillFromHostDisk(const VDS::Disk& disk, const Verdict& verdict) {
  VirtualDisk& record = verdict.record;
  record.freeSize = FreeSpaceOf(disk);
  // These checks do not exclude one another: a read-only system disk is given both flags.
  if (disk.IsReadOnly()) verdict.Unconfigurable(L"it is read-only", VirtualDiskFlags::ReadOnly);
  if (disk.IsSystem() || disk.IsBoot()) verdict.Unconfigurable(L"it is a system disk", VirtualDiskFlags::SystemDisk);

  const Ref<VDS::Volume> volume = disk.service.Find<VDS::Volume>(disk.GetLargestVolumeId());
  // The volume can be read-only although its disk is not, so both are asked.
  if (volume && volume->properties.ulFlags & VDS_VF_READONLY)
    verdict.Unconfigurable(L"it is read-only", VirtualDiskFlags::ReadOnly);
  if (disk.IsDynamic()) {
    verdict.Unconfigurable(L"it is a dynamic disk");
  } else if (disk.IsInPack() && volume) {
    // Reached only for a disk that is not dynamic, is in a pack and has a known largest volume. In
    // other cases osPath is not written, and no file system is judged.
    CopyText(record.osPath, volume->GetOsVolumeName());
    if (volume->GetOsVolumeName().empty()) {
      verdict.Unconfigurable(L"we don't have OS device path");
    } else {
      verdict.OnFileSystem(volume->GetFileSystemType());
    }
  }
  verdict.OnCondition();

  const std::span<const BYTE> identifier = DeviceIdentifierOf(disk.GetLunInformation());
  Detail::Fill(record.deviceIdentifier, identifier.data(), identifier.size());
}

}  // namespace

// The mask has one bit for each type: with a mask of 6, types 1 and 2 are accepted and type 0 is
// not. The "& 31" keeps the shift below 32. ShowsLocalDisks reads bit 31 for the local disks.
bool CVDSTalvekMgmt::IsAccepted(VDS_HWPROVIDER_TYPE type) const { return params.providerMask >> (type & 31) & 1; }

bool CVDSTalvekMgmt::IsSubsystemOfAcceptedProvider(const VDS_OBJECT_ID& subsystemId) const {
  AssertLocked();
  const Ref<VDS::Subsystem> subsystem = service->Find<VDS::Subsystem>(subsystemId);
  // A subsystem that is no longer in the tree, or whose parent is not a hardware provider, counts
  // as not accepted. IsLunOfAcceptedProvider inherits this answer, as it goes by the LUN's
  // subsystem id.
  const auto* provider = subsystem ? dynamic_cast<const VDS::HwProvider*>(subsystem->GetParent()) : nullptr;
  return provider && IsAccepted(provider->type);
}

bool CVDSTalvekMgmt::IsLunOfAcceptedProvider(const VDS::Lun& lun) const {
  AssertLocked();
  return IsSubsystemOfAcceptedProvider(lun.GetSubsystemId());
}

bool CVDSTalvekMgmt::MayBeLunsDevice(VDS::Disk& disk) const {
  AssertLocked();
  // The LUN that it is shown for settles it, and most disks have one.
  if (const Ref<VDS::Lun> lun = service->GetLunForDisk(disk);
      lun && lun->InTree() && !lun->touched && IsLunOfAcceptedProvider(*lun))
    return true;
  // Without a settled pairing, a single possible claim is enough, whether from a LUN in `luns` or
  // from a provider type in `kept`.
  const VDS::Service::Claims claims = service->LunsThatMayHave(disk);
  // An absent type counts as accepted. Doubt thus makes the disk a possible LUN's, and MayBeLocal
  // then keeps it from being listed or prepared as a local disk.
  const auto accepted = [this](const std::optional<VDS_HWPROVIDER_TYPE>& type) { return !type || IsAccepted(*type); };
  return std::ranges::any_of(claims.kept, accepted) ||
         std::ranges::any_of(claims.luns, [this](const Ref<VDS::Lun>& lun) { return IsLunOfAcceptedProvider(*lun); });
}

// A batch whose records were all dropped may still have changed what the host is shown: that is told first.
RC CVDSTalvekMgmt::GetConfig(Configuration** out) {
  {
    // Has a scope of its own because TellWhatChanged leaves this lock to call the host's
    // callbacks. The snapshot below takes the lock anew, and so reads the state as it is after
    // them.
    Guard told(apiLock);
    if (service->Facts() != toldAtFacts) TellWhatChanged(told);
  }
  const Guard lock(apiLock);
  *out = nullptr;
  // Kept here until it is complete, so that *out stays null if filling a record throws.
  auto config = std::make_unique<Configuration>();
  // The API lock comes first, then the tree lock. The Fill functions assert that both are held,
  // and the tree must not change between sizing an array of records and filling it.
  const Guard tree = service->Lock();
  // Room for the accepted hardware providers and one more for the local disks. It is an upper
  // bound: providerCount grows only with the records filled, so those of refused providers stay
  // unused at the end.
  config->providers = NewRecords<Provider>(service->hwProviders.size() + 1);
  for (const auto& [id, provider] : service->hwProviders) {
    if (IsAccepted(provider->type)) FillProvider(*provider, config->providers[config->providerCount++]);
  }
  if (ShowsLocalDisks()) FillLocalDisksProvider(config->providers[config->providerCount++]);
  *out = config.release();
  return RC::Success;
}

// The records nest from here: a provider fills its arrays, and an array its virtual and physical
// disks. They carry the same generation, since the API lock is held for the whole snapshot.
void CVDSTalvekMgmt::FillProvider(const VDS::HwProvider& provider, Provider& record) const {
  AssertLocked();
  record.generation = generation;
  CopyId(record.id, provider.id);
  CopyText(record.name, Text(provider.properties.pwszName));
  CopyText(record.versionText, Text(provider.properties.pwszVersion));
  std::memcpy(record.versionGuid, &provider.properties.guidVersionId, sizeof record.versionGuid);
  record.arrays = NewRecords<Array>(provider.subsystems.size());
  for (const auto& [id, subsystem] : provider.subsystems) FillArray(*subsystem, record.arrays[record.arrayCount++]);
}

void CVDSTalvekMgmt::FillArray(const VDS::Subsystem& subsystem, Array& record) const {
  AssertLocked();
  const VDS_SUB_SYSTEM_PROP2& properties = subsystem.properties;
  record.generation = generation;
  CopyId(record.id, subsystem.id);
  CopyId(record.providerId, subsystem.GetParentId());
  CopyText(record.name, Text(properties.pwszFriendlyName));
  CopyText(record.identification, Text(properties.pwszIdentification));
  record.capabilities = CapabilitiesOf(subsystem);
  record.status = kArrayStatus(properties.status);
  record.health = kArrayHealth(properties.health);
  record.slotsPerBus = properties.sMaxNumberOfSlotsEachBus;

  // Sized for the LUNs of the subsystem, though some may be skipped below; virtualDiskCount says
  // how many records are in use.
  record.virtualDisks = NewRecords<VirtualDisk>(subsystem.luns.size());
  for (const auto& [id, lun] : subsystem.luns) {
    // Also null while a live task keeps the disk from this LUN. The call is quiet by default, so
    // snapshots do not log such refusals.
    const Ref<VDS::Disk> disk = ShownDisk(*lun);
    if (!disk) continue;  // some other host's
    VirtualDisk& virtualDisk = record.virtualDisks[record.virtualDiskCount++];
    FillVirtualDisk(*lun, disk.Get(), virtualDisk);
    // The flag comes from the host's disk by way of FillVirtualDisk, so this test has to follow
    // that call. One system disk is enough to mark the whole array.
    if (virtualDisk.flags & VirtualDiskFlags::SystemDisk) record.capabilities |= Can::SystemDisk;
  }

  // Unlike the LUNs, drives are listed without a filter, so the count ends equal to the size.
  record.physicalDisks = NewRecords<PhysicalDisk>(subsystem.drives.size());
  for (const auto& [id, drive] : subsystem.drives)
    FillPhysicalDisk(*drive, record.physicalDisks[record.physicalDiskCount++]);
}

void CVDSTalvekMgmt::FillPhysicalDisk(const VDS::Drive& drive, PhysicalDisk& record) const {
  AssertLocked();
  const VDS_DRIVE_PROP2& properties = drive.properties;
  record.generation = generation;
  CopyId(record.id, drive.id);
  CopyId(record.arrayId, drive.GetParentId());
  CopyText(record.name, Text(properties.pwszIdentification));  // GetPhysicalDiskName has the friendly name
  record.enclosure = drive.GetEnclosureNumber();
  record.slot = properties.sSlotNumber;
  record.diskSize = properties.ullSize;
  record.largestFreeExtent = drive.GetLargestFreeExtentSize();
  record.status = kPhysicalDiskStatus(properties.status);
  record.health = kPhysicalDiskHealth(properties.health);
  // This field and the next hold 2 for yes and 1 for no, never 0.
  record.notReady = properties.status == VDS_DRS_NOT_READY ? 2 : 1;
  record.rebuilding = properties.health == VDS_H_REBUILDING ? 2 : 1;
  record.busType = BusOf(properties.busType);

  // A hot spare counts as in use even if no extent lies on it.
  if (drive.IsHotSpare()) record.flags |= PhysicalDiskFlags::InUse | PhysicalDiskFlags::HotSpare;
  if (drive.GetUsedExtentCount() > 0) record.flags |= PhysicalDiskFlags::InUse;
  // Judges the record, not the drive, so the fields above must be filled in first.
  if (IsInBadCondition(record)) {
    record.flags |= PhysicalDiskFlags::Unconfigurable;
    LogLine(L"Physical disk ", drive.id, L" is unconfigurable because of its status");
  }
}

// `disk` may be null, although FillArray skips such LUNs. The record then holds what the LUN
// itself tells and is marked unconfigurable.
void CVDSTalvekMgmt::FillVirtualDisk(const VDS::Lun& lun, const VDS::Disk* disk, VirtualDisk& record) const {
  AssertLocked();
  const VDS_LUN_PROP& properties = lun.properties;
  record.generation = generation;
  CopyId(record.id, lun.id);
  CopyId(record.arrayId, lun.GetSubsystemId());
  CopyText(record.name, Text(properties.pwszFriendlyName));
  CopyText(record.identification, Text(properties.pwszIdentification));
  record.status = kVirtualDiskStatus(properties.status);
  record.health = kVirtualDiskHealth(properties.health);
  record.redundancyState = RedundancyOf(properties.health);
  record.raidType = FromVdsLunType(properties.type);
  record.diskSize = properties.ullSize;

  // Refers to `record` rather than copying it, so the flags that the verdict sets and the fields
  // that FillFromHostDisk writes land in the caller's record.
  const Verdict verdict{L"Virtual disk ", lun.id, record};
  disk ? FillFromHostDisk(*disk, verdict) : verdict.Unconfigurable(L"we don't have the corresponding VDS disk");

  // One entry for each extent, not for each drive: a drive that contributes two extents is listed
  // twice.
  record.members = NewRecords<ByteBundle>(lun.extents.size());
  for (const VDS_DRIVE_EXTENT& extent : lun.extents) CopyId(record.members[record.memberCount++], extent.id);
}

}  // namespace Talvek
