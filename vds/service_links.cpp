// Which host disk shows which LUN of an array. A task initialises, partitions and formats the disk that is paired
// here with its LUN, so the whole decision stands in this file.
#include "vds/objects/disk.h"
#include "vds/objects/hw_provider.h"
#include "vds/objects/lun.h"
#include "vds/objects/subsystem.h"
#include "vds/objects/sw_provider.h"
#include "vds/service.h"

namespace VDS {
namespace {

// What the LUN's own interface says. `answered` is false only if the LUN offers no IVdsDisk; a LUN that cannot be
// asked (`unasked`), or a disk that cannot be read or found, is then no disk, never a reason to guess.
struct NamedDisk {
  bool answered = false;
  Ref<Disk> disk;
  bool unasked = false;
};

NamedDisk DiskNamedByVds(const Lun& lun) {
  DiskInterface diskInterface;
  if (const HRESULT hr = lun.GetDiskInterface(diskInterface); FAILED(hr)) {
    const bool unasked = hr != E_NOINTERFACE;
    return {unasked, {}, unasked};
  }
  Owned<VDS_DISK_PROP> properties;
  if (const HRESULT hr = diskInterface.GetProperties(&properties); FAILED(hr)) {
    Log(L"Failed to get disk properties for LUN ", lun.id, L", hr=0x", Hex(hr));
    return {true, {}};
  }
  const Ref<Object> object = lun.service.FindObject(properties.id);
  Disk* disk = dynamic_cast<Disk*>(object.Get());
  if (!object) Log(L"Couldn't find existing disk by ID for LUN ", lun.id);
  if (object && !disk) Log(L"ID of disk for LUN ", lun.id, L" is not for a Disk internally");
  return {true, disk};
}

// The id of the LUN that the disk's own interface names, whether the tree knows it or not. *unasked is set if the
// disk may name one but cannot be read.
std::optional<VDS_OBJECT_ID> LunIdNamedByVds(const Disk& disk, bool quiet, bool* unasked = nullptr) {
  LunInterface lunInterface;
  if (const HRESULT hr = disk.GetLunInterface(lunInterface); FAILED(hr)) {
    if (unasked) *unasked = hr != E_NOINTERFACE;
    return std::nullopt;
  }
  Owned<VDS_LUN_PROP> properties;
  if (const HRESULT hr = lunInterface.GetProperties(&properties); FAILED(hr)) {
    if (!quiet) Log(L"Couldn't get LUN properties for disk ", disk.id, L", hr=0x", Hex(hr));
    if (unasked) *unasked = true;
    return std::nullopt;
  }
  return properties.id;
}

Ref<Lun> LunOfId(const Disk& disk, const VDS_OBJECT_ID& id) {
  const Ref<Object> object = disk.service.FindObject(id);
  Lun* lun = dynamic_cast<Lun*>(object.Get());
  if (!object) Log(L"Couldn't find existing LUN by ID for disk ", disk.id);
  if (object && !lun) Log(L"ID of LUN for disk ", disk.id, L" is not for a Lun");
  return lun;
}

bool IsOtherLiveLun(const Ref<Lun>& other, const Lun& lun) { return other && other->id != lun.id && other->InTree(); }

// VDS's word outlasts the LUN's departure.
bool IsPairedElsewhere(Disk& disk, const Lun& lun) {
  const Ref<Lun> other = disk.GetLun();
  return other && other->id != lun.id && (other->InTree() || disk.IsPairedByVds());
}

// Whether the disk still names the LUN by its own interface, as it did when they were paired. A disk that cannot be
// asked now has said nothing new.
bool StillClaims(Disk& disk, const Lun& lun) {
  bool unasked = false;
  const std::optional<VDS_OBJECT_ID> named = LunIdNamedByVds(disk, true, &unasked);
  return unasked || (named && *named == lun.id);
}

// Whether `rival` is in the tree and its own interface names `disk`, or cannot say.
bool StillNames(const Ref<Lun>& rival, const Disk& disk) {
  if (!rival || !rival->InTree()) return false;
  const auto [answered, named, unasked] = DiskNamedByVds(*rival);
  return unasked || named.Get() == &disk;
}

// Drops the LUN's link, and the link back from its disk if identification made that.
void LetGo(Lun& lun) {
  if (const Ref<Disk> disk = lun.GetDisk(); disk && !disk->IsPairedByVds() && disk->GetLun().Get() == &lun)
    disk->SetLun(nullptr, Pairing::ByIdentification);
  lun.SetDisk(nullptr, Pairing::ByIdentification);
}

void SetLinked(bool* linked) {
  if (linked) *linked = true;
}

}  // namespace

// The host disk of `lun`, or null. A task may initialise, partition and format what this returns, so:
// 1. What VDS says wins. A LUN whose own interface answers takes the disk that it names, and no other: none if that
//    disk cannot be read, is not in the tree, or names another LUN itself, and none while another LUN names it too.
//    That pairing stands.
// 2. A LUN that offers no IVdsDisk takes the disk whose own interface names it, for as long as it does.
// 3. Otherwise only identification can pair them, and that is made anew at every call, as disks come and go. A disk
//    is a candidate if its record and the LUN's name one device (by a unique identifier: a serial number may be one
//    that an array gives all its LUNs), the identity rule finds the disk's in the LUN's, it matches no other LUN of
//    the tree, it is paired with no other LUN, and its own interface names no other LUN. Several candidates are
//    paths to the one device that the identifier names; the first is taken.
Ref<Disk> Service::GetDiskForLun(Lun& lun, bool* linked) {
  const Guard lock = Lock();
  if (!lun.InTree()) return {};
  Ref<Disk> previous = lun.GetDisk();
  if (previous && lun.GetPairing() == Pairing::ByLun && !disputedDisks.contains(previous->id)) return previous;

  auto [answered, disk, unasked] = DiskNamedByVds(lun);
  const auto keepsDisksWord = [&] {
    return previous && lun.GetPairing() == Pairing::ByDisk && StillClaims(*previous, lun);
  };
  if (unasked && keepsDisksWord()) return previous;
  Pairing how = Pairing::ByLun;
  if (answered) {
    if (disk && !MayTakeNamedDisk(*disk, lun)) disk = {};
  } else if (keepsDisksWord()) {
    disk = previous;
    how = Pairing::ByDisk;
  } else {
    disk = IdentifyDisk(lun);
    how = Pairing::ByIdentification;
  }

  const bool pairedBack = disk && disk->GetLun().Get() == &lun;
  if (disk.Get() == previous.Get() && (!disk || (lun.GetPairing() == how && pairedBack))) return disk;
  if (disk.Get() != previous.Get() || !pairedBack) SetLinked(linked);
  LetGo(lun);
  if (!disk) return disk;
  lun.SetDisk(disk.Get(), how);
  // The LUN's own word stands on both sides, so that neither asks again.
  if (how == Pairing::ByLun || !(pairedBack && disk->IsPairedByVds())) disk->SetLun(&lun, how);
  return disk;
}

// The disk's own word pairs it with a LUN, over any pairing by identification, for as long as it says so, and the LUN
// with it unless the LUN's own word pairs it with another. A pairing that the LUN's word made stands.
Ref<Lun> Service::GetLunForDisk(Disk& disk, bool* linked) {
  const Guard lock = Lock();
  Ref<Lun> previous = disk.GetLun();
  if (previous && disk.GetPairing() == Pairing::ByLun) return previous;

  bool unasked = false;
  const std::optional<VDS_OBJECT_ID> named = LunIdNamedByVds(disk, false, &unasked);
  if (unasked) return previous;                                                             // nothing new is known
  if (named && previous && *named == previous->id && !previous->InTree()) return previous;  // it is on its way back
  Ref<Lun> lun = named ? LunOfId(disk, *named) : nullptr;
  const bool endsOwnWord = previous && disk.GetPairing() == Pairing::ByDisk && lun.Get() != previous.Get();
  if (endsOwnWord || (lun && lun.Get() != previous.Get())) {
    if (previous && previous->GetPairing() != Pairing::ByLun && previous->GetDisk().Get() == &disk)
      previous->SetDisk(nullptr, Pairing::ByIdentification);
    if (endsOwnWord) disk.SetLun(nullptr, Pairing::ByIdentification);
    SetLinked(linked);
  }
  if (!lun) return disk.GetLun();  // paired by identification, or with nothing
  disk.SetLun(lun.Get(), Pairing::ByDisk);
  if (!lun->GetDisk() || lun->GetPairing() == Pairing::ByIdentification) {
    LetGo(*lun);
    lun->SetDisk(&disk, Pairing::ByDisk);
  }
  return lun;
}

// VDS names `disk` for `lun`. The disk's own word decides between LUNs that name it; without it, two LUNs that name one
// disk both lose it.
bool Service::MayTakeNamedDisk(Disk& disk, Lun& lun) {
  AssertLocked();
  bool unasked = false;
  const std::optional<VDS_OBJECT_ID> named = LunIdNamedByVds(disk, false, &unasked);
  if (unasked) return false;  // for now
  if (named && *named != lun.id) {
    Log(L"VDS names disk ", disk.id, L" for LUN ", lun.id, L" and LUN ", *named,
        L" for that disk; it is not taken for LUN ", lun.id);
    return false;
  }
  if (const auto dispute = disputedDisks.find(disk.id); dispute != disputedDisks.end()) {
    // It ends once no other LUN names the disk.
    const bool goesOn = std::ranges::any_of(dispute->second, [&](const VDS_OBJECT_ID& rival) {
      return rival != lun.id && StillNames(Find<Lun>(rival), disk);
    });
    if (goesOn) return false;
    disputedDisks.erase(dispute);
  }
  const Ref<Lun> owner = disk.GetLun();
  const bool otherLunNamesIt =
      IsOtherLiveLun(owner, lun) && owner->GetPairing() == Pairing::ByLun && owner->GetDisk().Get() == &disk;
  if (otherLunNamesIt) {
    if (named) {
      owner->SetDisk(nullptr, Pairing::ByIdentification);  // the disk names this one
    } else {
      Log(L"VDS names disk ", disk.id, L" for LUN ", lun.id, L" and for LUN ", owner->id, L"; neither takes it");
      disputedDisks[disk.id] = {lun.id, owner->id};
      owner->SetDisk(nullptr, Pairing::ByIdentification);
      disk.SetLun(nullptr, Pairing::ByIdentification);
    }
  }
  return !disputedDisks.contains(disk.id);
}

void Service::ForgetPairing(Disk& disk) {
  AssertLocked();
  disputedDisks.erase(disk.id);
  if (const Ref<Lun> lun = disk.GetLun(); lun && lun->GetDisk().Get() == &disk)
    lun->SetDisk(nullptr, Pairing::ByIdentification);
  disk.SetLun(nullptr, Pairing::ByIdentification);
}

std::uint64_t Service::FirstSeen(const VDS_OBJECT_ID& id) const {
  AssertLocked();
  const auto seen = firstSeen.find(id);
  return seen == firstSeen.end() ? 0 : seen->second;
}

void Service::PairAgain(Disk& disk, bool* changed) {
  AssertLocked();
  if (const Ref<Lun> current = disk.GetLun(); current && current->InTree()) GetDiskForLun(*current, changed);
  for (Lun* lun : AllLuns()) {
    if (lun->GetPairing() == Pairing::ByIdentification &&
        IsDiskOfLun(disk.GetLunInformation(), lun->GetLunInformation()))
      GetDiskForLun(*lun, changed);
  }
}

Ref<Disk> Service::IdentifyDisk(const Lun& lun) {
  AssertLocked();
  if (!MayShowAnyDisk(lun.GetLunInformation())) return {};
  for (Disk* disk : AllDisks()) {
    if (IsCandidate(*disk, lun)) return disk;
  }
  return {};
}

bool Service::IsCandidate(Disk& disk, const Lun& lun) const {
  AssertLocked();
  const LunInformation& shown = disk.GetLunInformation();
  if (!IsDiskOfLun(shown, lun.GetLunInformation()) || IsPairedElsewhere(disk, lun)) return false;
  const bool ofAnotherLun = std::ranges::any_of(AllLuns(), [&](const Lun* other) {
    return other->id != lun.id && IsDiskOfLun(shown, other->GetLunInformation());
  });
  if (ofAnotherLun) return false;
  bool unasked = false;
  const std::optional<VDS_OBJECT_ID> named = LunIdNamedByVds(disk, true, &unasked);
  return !unasked && (!named || *named == lun.id);
}

// Without this, every LUN that this host cannot see would be compared with every disk in every rescan.
bool Service::MayShowAnyDisk(const VDS_LUN_INFORMATION& information) {
  AssertLocked();
  if (!NamesOneDevice(information)) return false;
  if (!diskFingerprints) {
    std::unordered_set<std::size_t> fingerprints;
    for (const Disk* disk : AllDisks()) fingerprints.insert(Fingerprint(disk->GetLunInformation()));
    diskFingerprints = std::move(fingerprints);
  }
  return diskFingerprints->contains(Fingerprint(information));
}

std::vector<Disk*> Service::AllDisks() const {
  AssertLocked();
  std::vector<Disk*> disks;
  for (const auto& [id, disk] : unallocatedDisks) disks.push_back(disk.Get());
  for (const auto& [providerId, provider] : swProviders) {
    for (const auto& [packId, pack] : provider->packs) {
      for (const auto& [id, disk] : pack->disks) disks.push_back(disk.Get());
    }
  }
  std::ranges::sort(disks, GuidLess(), &Disk::id);
  return disks;
}

std::vector<Lun*> Service::AllLuns() const {
  AssertLocked();
  std::vector<Lun*> luns;
  for (const auto& [providerId, provider] : hwProviders) {
    for (const auto& [subsystemId, subsystem] : provider->subsystems) {
      for (const auto& [id, lun] : subsystem->luns) luns.push_back(lun.Get());
    }
  }
  return luns;
}

}  // namespace VDS
