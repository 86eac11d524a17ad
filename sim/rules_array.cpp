// How arrays make LUNs, and how a LUN comes to be a disk of this host.
#include <climits>

#include "sim/backstage.h"

namespace Sim {
namespace {

// The figures from which DataDrives works out how many drives' worth of data a level holds. Fields
// left out of a row keep their defaults: one group, no parity, one copy.
struct RaidLevel {
  VDS_LUN_TYPE type;
  std::size_t fewestDrives;
  std::size_t groups = 1;        // equal sets of drives, striped or mirrored together
  std::size_t parityDrives = 0;  // in each group
  std::size_t copies = 1;
};

constexpr RaidLevel kRaidLevels[] = {
    {VDS_LT_DEFAULT, 1},
    {VDS_LT_NON_FAULT_TOLERANT, 1},
    {VDS_LT_FAULT_TOLERANT, 2, 1, 1},
    {VDS_LT_SIMPLE, 1},
    {VDS_LT_SPAN, 1},
    {VDS_LT_STRIPE, 2},
    {VDS_LT_MIRROR, 2, 2, 0, 2},
    {VDS_LT_PARITY, 3, 1, 1},
    {VDS_LT_RAID3, 3, 1, 1},
    {VDS_LT_RAID4, 3, 1, 1},
    {VDS_LT_RAID5, 3, 1, 1},
    {VDS_LT_RAID6, 4, 1, 2},
    {VDS_LT_RAID01, 4, 2, 0, 2},
    {VDS_LT_RAID10, 4, 2, 0, 2},
    {VDS_LT_RAID30, 6, 2, 1},
    {VDS_LT_RAID50, 6, 2, 1},
    {VDS_LT_RAID51, 6, 2, 1, 2},
    {VDS_LT_RAID60, 8, 2, 2},
    {VDS_LT_RAID61, 8, 2, 2, 2},
};

const RaidLevel* FindLevel(VDS_LUN_TYPE type) {
  for (const RaidLevel& level : kRaidLevels) {
    if (level.type == type) return &level;
  }
  return nullptr;
}

// Status and health come first, so a failed hot spare is reported as failed and not as denied.
HRESULT CheckUsable(const Drive& drive) {
  if (drive.props.status != VDS_DRS_ONLINE || drive.props.health == VDS_H_FAILED) return VDS_E_OBJECT_STATUS_FAILED;
  return drive.props.ulFlags & VDS_DRF_HOTSPARE ? VDS_E_OPERATION_DENIED : S_OK;
}

// Every drive gives the same share, so the fullest one sets the limit.
HRESULT Capacity(VDS_LUN_TYPE type, const Drives& drives, ULONGLONG& size) {
  // Tested apart from the drive count, because DataDrives returns zero for an unknown type as well
  // as for an unfit count.
  if (!FindLevel(type)) return VDS_E_NOT_SUPPORTED;
  const ULONGLONG dataDrives = DataDrives(type, drives.size());
  // Catches an empty list too, since every level needs at least one drive. Without this, share
  // would keep its starting value of ULLONG_MAX.
  if (dataDrives == 0) return E_INVALIDARG;
  ULONGLONG share = ULLONG_MAX;
  for (const Drive* drive : drives) {
    if (!drive->Exists()) return VDS_E_OBJECT_DELETED;
    if (const HRESULT hr = CheckUsable(*drive); FAILED(hr)) return hr;
    share = std::min(share, drive->FreeSpace());
  }
  // RAID 5 on three drives with 100, 80 and 120 GB free has two data drives and a share of 80 GB,
  // which makes 160 GB.
  size = share * dataDrives;
  return S_OK;
}

// Trouble with the drives is reported before a size of zero. A size equal to the capacity fits.
HRESULT CheckFits(VDS_LUN_TYPE type, const Drives& drives, ULONGLONG size) {
  ULONGLONG capacity = 0;
  if (const HRESULT hr = Capacity(type, drives, capacity); FAILED(hr)) return hr;
  if (size == 0) return E_INVALIDARG;
  return size > capacity ? VDS_E_NOT_ENOUGH_SPACE : S_OK;
}

// The added semicolons make only whole entries match: in "ab;abc" the name "b" is not listed, as
// ";b;" does not occur. An empty name has to be refused first, or it would match an empty mask,
// where both sides become ";;". Case counts.
bool Lists(const std::wstring& mask, const std::wstring& name) {
  return !name.empty() && (L';' + mask + L';').find(L';' + name + L';') != std::wstring::npos;
}

// An array that cannot mask shows its LUNs to everyone, whatever the mask says. The mask "*"
// admits even an empty name, and a LUN without a mask counts as listing nobody.
bool UnmaskedTo(const Lun& lun, const std::wstring& name) {
  return !ArrayOf(lun).CanMask() || lun.mask == L"*" || Lists(lun.mask.value_or(L""), name);
}

}  // namespace

// Zero means that the level cannot be built from this many drives. Six drives as RAID 50 give 6 -
// 2 * 1 = 4, and as RAID 51 half of that, 2. Five drives as RAID 10 give 0, because they do not
// split into two equal groups.
ULONGLONG DataDrives(VDS_LUN_TYPE type, std::size_t count) {
  const RaidLevel* level = FindLevel(type);
  if (!level || count < level->fewestDrives || count % level->groups != 0) return 0;
  // The table holds only a minimum, so the upper limit of one drive is kept here.
  if (type == VDS_LT_SIMPLE && count > 1) return 0;
  return (count - level->groups * level->parityDrives) / level->copies;
}

// ---- Making LUNs

// Without a list, the array takes every drive that can serve.
HRESULT Backstage::ChooseDrives(Array& array, std::span<const VDS_OBJECT_ID> ids, Drives& drives) const {
  for (const VDS_OBJECT_ID& id : ids) {
    auto* drive = FindExisting<Drive>(id);
    // A drive of another array is reported as not found, just like an unknown id.
    if (!drive || drive->parent != &array) return VDS_E_OBJECT_NOT_FOUND;
    // A drive listed twice would be counted as two shares of the same free space.
    if (Contains(drives, drive)) return E_INVALIDARG;
    drives.push_back(drive);
  }
  // Listed drives are not tested for use here. Capacity does that and returns the reason, whereas
  // the automatic choice below passes over unfit drives silently.
  if (!ids.empty()) return S_OK;
  for (Drive* drive : array.drives) {
    if (drive->Exists() && SUCCEEDED(CheckUsable(*drive)) && drive->FreeSpace() > 0) drives.push_back(drive);
  }
  return S_OK;
}

HRESULT Backstage::MaxLunSize(Array& array, VDS_LUN_TYPE type, std::span<const VDS_OBJECT_ID> driveIds,
                              ULONGLONG& size) {
  Drives drives;
  const HRESULT hr = ChooseDrives(array, driveIds, drives);
  return FAILED(hr) ? hr : Capacity(type, drives, size);
}

HRESULT Backstage::CreateLun(Array& array, VDS_LUN_TYPE type, ULONGLONG size, std::span<const VDS_OBJECT_ID> driveIds,
                             const std::wstring& mask, Operation& out) {
  Drives drives;
  if (const HRESULT hr = ChooseDrives(array, driveIds, drives); FAILED(hr)) return hr;
  out.type = VDS_ASYNCOUT_CREATELUN;
  // Runs later, so it checks the size again: the drives may have filled up, failed or been deleted
  // since the request. It copies the drive pointers, size and mask but refers to the array, which
  // must outlive the operation.
  out.finish = [&array, type, size, drives, mask](Backstage& stage, Node*& made) {
    if (const HRESULT hr = CheckFits(type, drives, size); FAILED(hr)) return hr;
    Lun& lun = stage.machine_.AddLun(array, type, size, drives);
    // Has to be set before FollowMask, which decides by the mask whether the host gets to see the
    // LUN.
    lun.mask = mask;
    made = &lun;
    Batch notices{Arrived(lun)};
    for (const Drive* drive : drives) notices.push_back(Changed(*drive));
    stage.Commit(lun, notices);
    stage.FollowMask(lun);
    return S_OK;
  };
  // Gives the caller an immediate refusal; nothing has been made at this point.
  return CheckFits(type, drives, size);
}

// ---- From the array to this host

HRESULT Backstage::SetMask(Lun& lun, const std::wstring& mask) {
  const Array& array = ArrayOf(lun);
  if (!array.CanMask()) return VDS_E_NOT_SUPPORTED;
  // All names are tested before the mask is replaced, so a refused call leaves the old one in
  // force.
  for (const std::wstring& refused : array.refusedNames) {
    if (Lists(mask, refused)) return E_INVALIDARG;
  }
  lun.mask = mask;
  Commit(lun, {Changed(lun)});
  FollowMask(lun);
  return S_OK;
}

HRESULT Backstage::Login(const VDS_OBJECT_ID& targetId, VDS_ISCSI_LOGIN_TYPE type, Operation& out) {
  auto* target = FindExisting<Target>(targetId);
  if (!target) return VDS_E_OBJECT_NOT_FOUND;
  out.type = VDS_ASYNCOUT_LOGINTOTARGET;
  out.finish = [target, type](Backstage& stage, Node*&) {
    // The target may have been deleted between the request and its completion.
    if (!target->Exists()) return VDS_E_OBJECT_DELETED;
    stage.machine_.LogIn(*target, type != VDS_ILT_MANUAL);
    stage.Commit(*target, {Changed(*target)});
    // The login can bring every LUN of this target within reach. It must be recorded first,
    // because ReachesHost looks for the host's name among the target's initiators.
    for (Lun* lun : target->luns) stage.FollowMask(*lun);
    return S_OK;
  };
  return S_OK;
}

// Looks at interconnect and mask only, not at targets or logins. A host without an initiator name
// passes only if the array cannot mask or the mask is "*".
bool Backstage::OfferedOverIscsi(const Lun& lun) const {
  return (ArrayOf(lun).interconnects & VDS_ITF_ISCSI) && UnmaskedTo(lun, machine_.service.initiatorName.value_or(L""));
}

// There are two ways to the host. Over anything but iSCSI, an array without masking or one
// unmasked port is enough. Over iSCSI, the LUN must be offered and also belong to a target that
// this host is logged in to. An array with both kinds of interconnect gets the second test when
// the first fails.
bool Backstage::ReachesHost(const Lun& lun) const {
  const Service& service = machine_.service;
  const Array& array = ArrayOf(lun);
  const auto throughPort = [&](const HbaPort* port) { return port->Exists() && UnmaskedTo(lun, port->PortName()); };
  const auto loggedIn = [&](const Target* target) {
    return target->Exists() && Contains(target->initiators, service.initiatorName);
  };
  if (array.interconnects & ~VDS_ITF_ISCSI) {
    if (!array.CanMask() || std::any_of(service.ports.begin(), service.ports.end(), throughPort)) return true;
  }
  return OfferedOverIscsi(lun) && std::any_of(lun.targets.begin(), lun.targets.end(), loggedIn);
}

// Starts whatever follows from the LUN's mask, targets and logins as they are now.
void Backstage::FollowMask(Lun& lun) {
  // AssignTarget calls back here once the LUN has its target, so the disk is then looked at again.
  if (OfferedOverIscsi(lun) && !FirstExisting(lun.targets)) {
    Later(machine_.policy.targetDelay, &Backstage::AssignTarget, lun);
  }
  const bool shown = lun.disk && !lun.disk->gone;
  // Only a difference between what should be and what is gets scheduled. UpdateDisk compares
  // again, because either may change during the delay.
  if (ReachesHost(lun) != shown) Later(machine_.policy.diskDelay, &Backstage::UpdateDisk, lun);
}

void Backstage::AssignTarget(Lun& lun) {
  Array& array = ArrayOf(lun);
  // Repeated calls of FollowMask can schedule this more than once; a later run finds the target in
  // place and stops.
  if (!lun.Exists() || FirstExisting(lun.targets) || array.targetChoice == TargetChoice::None) return;
  // With TargetChoice::Existing, a new target is still made when the array has none.
  Target* target = array.targetChoice == TargetChoice::Existing ? FirstExisting(array.targets) : nullptr;
  const bool isNew = !target;
  if (isNew) target = &machine_.AddTarget(array);
  machine_.Associate(lun, *target);
  machine_.Notify({isNew ? Arrived(*target) : Changed(*target)});
  machine_.Notify({Changed(lun)});
  FollowMask(lun);
}

void Backstage::UpdateDisk(Lun& lun) {
  const Policy& policy = machine_.policy;
  const bool reached = lun.Exists() && ReachesHost(lun);
  const bool shown = lun.disk && !lun.disk->gone;
  // The policy holds back arrivals only; a disk that is out of reach still departs.
  if (reached == shown || (reached && !policy.disksShowUp)) return;
  // The disk is made once and kept when it goes, so a LUN that comes back has its old disk, and
  // the policy for new disks is not applied again.
  if (!lun.disk) {
    VDS_DISK_PROP& props = machine_.AddDisk(lun).props;
    if (policy.newDisksOffline) props.status = VDS_DS_OFFLINE;
    if (policy.newDisksReadOnly) props.ulFlags |= VDS_DF_READ_ONLY | VDS_DF_CURRENT_READ_ONLY;
  }
  lun.disk->gone = !reached;
  const auto notice = reached ? Arrived : Departed;
  Batch notices{notice(*lun.disk)};
  for (const DiskExtent& extent : lun.disk->extents) {
    // Asked after gone has changed: an arrival names the volumes that exist now, a departure those
    // that do not.
    if (extent.volume->Exists() == reached) notices.push_back(notice(*extent.volume));
  }
  machine_.Notify(notices);
}

// ---- Settings

HRESULT Backstage::SetHotSpare(Drive& drive, ULONG flags, bool set) {
  if (flags != VDS_DRF_HOTSPARE) return E_INVALIDARG;
  // A drive can become a spare only while all of it is free. Clearing the flag has no such
  // condition.
  if (set && drive.FreeSpace() != drive.props.ullSize) return VDS_E_OPERATION_DENIED;
  drive.props.ulFlags = set ? drive.props.ulFlags | flags : drive.props.ulFlags & ~flags;
  return Commit(drive, {Changed(drive)});
}

template <class T> HRESULT Backstage::RenameAmong(const std::vector<T*>& siblings, T& node, LPCWSTR name) {
  if (!name) return E_INVALIDARG;
  for (const T* sibling : siblings) {
    // The node itself is skipped, so giving it the name it already has succeeds. Names of deleted
    // siblings are free again.
    if (sibling != &node && sibling->Exists() && sibling->name == name) return VDS_E_NAME_NOT_UNIQUE;
  }
  node.name = name;
  return Commit(node, {Changed(node)});
}

// An array's name must be unique within its provider, a LUN's only within its array.
HRESULT Backstage::Rename(Array& array, LPCWSTR name) {
  return RenameAmong(static_cast<HwProvider*>(array.parent)->arrays, array, name);
}

HRESULT Backstage::Rename(Lun& lun, LPCWSTR name) { return RenameAmong(ArrayOf(lun).luns, lun, name); }

HRESULT Backstage::Blink(Node& node, bool& light, VDS_MAINTENANCE_OPERATION operation, bool on) {
  if (operation != BlinkLight) return VDS_E_NOT_SUPPORTED;
  light = on;
  // The batch is empty: switching a light is committed without any notice.
  return Commit(node, {});
}

}  // namespace Sim
