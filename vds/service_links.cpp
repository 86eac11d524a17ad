// Which host disk shows which LUN of an array. A task initialises, partitions and formats the disk that is paired
// here with its LUN, so the whole decision stands in this file.
//
// The decision rests on facts that the tree keeps: the identification of each LUN and disk, and what the own
// interface of each last said of the other (its word). Refreshes read them, and a task reads the words again before
// it changes a disk; a call that fails leaves them as they were. Whenever a fact changes, or a LUN or disk arrives or
// leaves, the service counts a new state of the facts, and each pairing is decided again the next time that it is
// asked for. In between, the pairing answers, and nothing here asks VDS but the reading of a word.
#include "vds/objects/disk.h"
#include "vds/objects/hw_provider.h"
#include "vds/objects/lun.h"
#include "vds/objects/subsystem.h"
#include "vds/objects/sw_provider.h"
#include "vds/service.h"

namespace VDS {

// If memory runs out, the id is under no key.
template <class Key, class Hash> void KeyedIds<Key, Hash>::Set(const VDS_OBJECT_ID& id, std::optional<Key> key) {
  Erase(id);
  if (!key) return;
  std::vector<VDS_OBJECT_ID>& ids = idsUnder[*key];
  try {
    ids.push_back(id);
    keyOf.emplace(id, *key);
  } catch (...) {
    std::erase(ids, id);
    if (ids.empty()) idsUnder.erase(*key);
    throw;
  }
}

template <class Key, class Hash> void KeyedIds<Key, Hash>::Erase(const VDS_OBJECT_ID& id) {
  const auto found = keyOf.find(id);
  if (found == keyOf.end()) return;
  if (const auto under = idsUnder.find(found->second); under != idsUnder.end()) {
    std::erase(under->second, id);
    if (under->second.empty()) idsUnder.erase(under);
  }
  keyOf.erase(found);
}

template <class Key, class Hash> const std::vector<VDS_OBJECT_ID>& KeyedIds<Key, Hash>::Under(const Key& key) const {
  static const std::vector<VDS_OBJECT_ID> kNone;
  const auto under = idsUnder.find(key);
  return under == idsUnder.end() ? kNone : under->second;
}

template class KeyedIds<VDS_OBJECT_ID, GuidHash>;
template class KeyedIds<std::size_t>;

namespace {

using Says = VdsWord::Says;

// How each side reads its word, and logs what it cannot make of it.
template <class Self> struct Asking;

template <> struct Asking<Lun> {
  using Face = DiskInterface;
  using Properties = VDS_DISK_PROP;
  using Other = Disk;
  static constexpr VDS_OBJECT_TYPE kOtherType = VDS_OT_DISK;
  static HRESULT Open(const Lun& lun, Face& face) { return lun.GetDiskInterface(face); }
  static void LogUnreadable(const Lun& lun, HRESULT hr) {
    Log(L"Failed to get disk properties for LUN ", lun.id, L", hr=0x", Hex(hr));
  }
  static void LogUnknown(const Lun& lun, bool ofAnotherClass) {
    if (ofAnotherClass) return Log(L"ID of disk for LUN ", lun.id, L" is not for a Disk internally");
    Log(L"Couldn't find existing disk by ID for LUN ", lun.id);
  }
};

template <> struct Asking<Disk> {
  using Face = LunInterface;
  using Properties = VDS_LUN_PROP;
  using Other = Lun;
  static constexpr VDS_OBJECT_TYPE kOtherType = VDS_OT_LUN;
  static HRESULT Open(const Disk& disk, Face& face) { return disk.GetLunInterface(face); }
  static void LogUnreadable(const Disk& disk, HRESULT hr) {
    Log(L"Couldn't get LUN properties for disk ", disk.id, L", hr=0x", Hex(hr));
  }
  static void LogUnknown(const Disk& disk, bool ofAnotherClass) {
    if (ofAnotherClass) return Log(L"ID of LUN for disk ", disk.id, L" is not for a Lun");
    Log(L"Couldn't find existing LUN by ID for disk ", disk.id);
  }
};

// The order in which paths to one device are taken: the disks in no pack first, then those in the packs of each
// software provider, each group by id.
bool ComesFirst(const Disk* a, const Disk* b) {
  const GuidLess less;
  if (a->IsInPack() != b->IsInPack()) return !a->IsInPack();
  if (a->IsInPack()) {
    const Object& packOfA = *a->GetParent();
    const Object& packOfB = *b->GetParent();
    if (packOfA.GetParentId() != packOfB.GetParentId()) return less(packOfA.GetParentId(), packOfB.GetParentId());
    if (packOfA.id != packOfB.id) return less(packOfA.id, packOfB.id);
  }
  return less(a->id, b->id);
}

}  // namespace

// The host disk of `lun`, or null. A task may initialise, partition and format what this returns, so:
// 1. What VDS says wins. A LUN whose own interface names a disk takes that disk and no other: none if the disk is not
//    in the tree, cannot say whose it is, names another LUN itself (known to the tree or not), or is named by another
//    LUN too while it names neither.
// 2. A LUN that offers no IVdsDisk takes a disk whose own interface names it, if no other LUN names that disk.
// 3. Only then identification: a disk is a candidate if it offers no IVdsLun, it and the LUN name one device by a
//    unique identifier (a serial number may be one that an array gives all its LUNs), the identity rule finds the
//    disk's record in the LUN's, no other LUN of the tree matches it, and no other LUN names it. While a disk that
//    the identity rule finds offers an IVdsLun that cannot be read, identification decides nothing for the LUN.
// 4. A LUN that has never answered, or whose IVdsDisk cannot be read, takes nothing: a failed look-up is no "offers no
//    IVdsDisk".
// Several disks that pass are paths to one device, and the first in order is taken. A pairing may rest on a word that
// a later read failed to confirm; a new one is made only when both sides answered their latest read.
Ref<Disk> Service::GetDiskForLun(Lun& lun) {
  const Guard lock = Lock();
  if (!lun.InTree()) return {};
  PairingState<Disk>& state = lun.pairing;
  // One that has departed is told with the pairing as it stood: the facts of its batch may have moved on.
  if (state.decided != facts && !lun.touched) {
    const std::vector<Disk*> paths = PathsOf(lun, state.other.Get());
    Ref<Disk> chosen = paths.empty() ? nullptr : *std::ranges::min_element(paths, ComesFirst);
    // The disk's side remembers the LUN that took it last, should the LUN leave first.
    if (chosen) chosen->pairing.other = &lun;
    state.other = std::move(chosen);
    state.lastId = state.other ? state.other->id : GUID_NULL;
    state.decided = facts;
  }
  return lun.GetDisk();
}

Ref<Disk> Service::PathOf(Lun& lun, Disk& disk) {
  const Guard lock = Lock();
  if (!lun.InTree() || !disk.InTree()) return {};
  return std::ranges::count(PathsOf(lun, &disk), &disk) ? &disk : nullptr;
}

// The disks that pass the first rule that gives any: so identification is asked only where VDS's word gives none.
// `had` is the disk that the LUN has, or had.
std::vector<Disk*> Service::PathsOf(Lun& lun, const Disk* had) {
  AssertLocked();
  const VdsWord& said = lun.pairing.word;
  const auto mayPair = [&](const Disk& disk) {
    return (had && had->id == disk.id) || (!said.lastAskFailed && !disk.pairing.word.lastAskFailed);
  };
  if (said.says == Says::Nothing || said.says == Says::Unreadable) return {};

  if (said.says == Says::Names) {
    const Ref<Disk> disk = Find<Disk>(said.named);
    if (!disk || !mayPair(*disk)) return {};
    const VdsWord& answer = disk->pairing.word;
    if (answer.says == Says::Nothing || answer.says == Says::Unreadable) return {};
    if (answer.says == Says::Names && answer.named != lun.id) {
      Log(L"VDS names disk ", disk->id, L" for LUN ", lun.id, L" and LUN ", answer.named,
          L" for that disk; it is not taken for LUN ", lun.id);
      return {};
    }
    if (const auto rival = OtherLunNaming(*disk, lun); rival && !answer.Names(lun.id)) {
      Log(L"VDS names disk ", disk->id, L" for LUN ", lun.id, L" and for LUN ", *rival, L"; neither takes it");
      return {};
    }
    return {disk.Get()};
  }

  // A disk that names the LUN settles which rule decides, even while a failed read keeps it from pairing now.
  std::vector<Disk*> claimants = DisksUnder(namedBy.Under(lun.id));
  std::erase_if(claimants, [&](const Disk* disk) { return OtherLunNaming(*disk, lun).has_value(); });
  if (!claimants.empty()) {
    std::erase_if(claimants, [&](const Disk* disk) { return !mayPair(*disk); });
    return claimants;
  }

  const LunInformation& shown = lun.GetLunInformation();
  if (!NamesOneDevice(shown)) return {};
  std::vector<Disk*> paths = Matching<Disk>(shown);
  // One of them whose IVdsLun cannot be read may be the disk that VDS names for this LUN, or for another.
  if (std::ranges::any_of(paths, [](const Disk* disk) { return disk->pairing.word.says == Says::Unreadable; }))
    return {};
  std::erase_if(paths, [&](const Disk* disk) {
    return disk->pairing.word.says != Says::NoInterface || !mayPair(*disk) || OtherLunNaming(*disk, lun) ||
           AnotherLunMatches(*disk, lun);
  });
  return paths;
}

// The LUN whose pairing is this disk; or else the LUN of the tree that the disk's own interface names, though that
// LUN's own word names another disk (so the disk is not taken for a local one); or else the LUN that it had, if that
// has left and none of its id is back.
Ref<Lun> Service::GetLunForDisk(Disk& disk) {
  const Guard lock = Lock();
  PairingState<Lun>& state = disk.pairing;
  if (!disk.InTree() || disk.touched || state.decided == facts) return disk.GetLun();
  const VdsWord& said = state.word;
  Ref<Lun> lun;
  const auto pairsWithIt = [&](const VDS_OBJECT_ID& id) {
    lun = Find<Lun>(id);
    return lun && GetDiskForLun(*lun).Get() == &disk;
  };
  const LunInformation& shown = disk.GetLunInformation();
  const bool paired =
      std::ranges::any_of(namedBy.Under(disk.id), pairsWithIt) ||
      (said.says == Says::Names && pairsWithIt(said.named)) ||
      // Every LUN of its inquiry data: one that departs is told as it stood, on identification that may have changed.
      (NamesOneDevice(shown) && std::ranges::any_of(byFingerprint.Under(Fingerprint(shown)), pairsWithIt));
  if (!paired) {
    // A departed LUN counts only if this disk was still its own when it left.
    const bool departed =
        state.other && !state.other->InTree() && !Find<Lun>(state.other->id) && state.other->pairing.lastId == disk.id;
    lun = said.says == Says::Names ? Find<Lun>(said.named) : nullptr;
    if (!lun && departed) lun = state.other;
  }
  state.other = lun;
  state.decided = facts;
  return lun;
}

void Service::ReadWord(Lun& lun) { ReadWordOf(lun, true); }
void Service::ReadWord(Disk& disk) { ReadWordOf(disk, true); }

// Unless `own`, the read is a question that the object's pairing does not need, and a failure of it counts for nothing.
template <class Self> void Service::ReadWordOf(Self& self, bool own) {
  const Guard lock = Lock();
  if (!self.InTree()) return;
  AskOnce(self, own);
  // A disk that cannot say whose it is is asked again before any task changes a disk.
  if constexpr (std::is_same_v<Self, Disk>) {
    const Says says = self.pairing.word.says;
    if (says == Says::Nothing || says == Says::Unreadable) {
      unsettled.insert(self.id);
    } else {
      unsettled.erase(self.id);
    }
  }
}

template <class Self> void Service::AskOnce(Self& self, bool own) {
  using Ask = Asking<Self>;
  typename Ask::Face face;
  const HRESULT opened = Ask::Open(self, face);
  HRESULT hr = opened;
  if (hr == E_NOINTERFACE) {
    TakeWord(self, {.says = Says::NoInterface}, Ask::kOtherType);
    return;
  }
  Owned<typename Ask::Properties> properties;
  if (SUCCEEDED(hr)) {
    hr = face.GetProperties(&properties);
    if (FAILED(hr)) Ask::LogUnreadable(self, hr);
  }
  if (FAILED(hr)) {
    // An interface that is offered names somebody, though it cannot be read; what it named before, it may still.
    if (SUCCEEDED(opened) && self.pairing.word.says != Says::Names)
      TakeWord(self, {.says = Says::Unreadable}, Ask::kOtherType);
    if (own) AskFailed(self.pairing.word);
    return;
  }
  if (!TakeWord(self, {.says = Says::Names, .named = properties.id}, Ask::kOtherType)) return;
  // What the other says of it is part of the facts that the new word brings.
  const Ref<Object> named = FindObject(properties.id);
  if (auto* other = dynamic_cast<typename Ask::Other*>(named.Get())) return ReadWord(*other);
  Ask::LogUnknown(self, static_cast<bool>(named));
}

// Returns whether the word has changed.
template <class Self> bool Service::TakeWord(Self& self, const VdsWord& fresh, VDS_OBJECT_TYPE otherType) {
  VdsWord& word = self.pairing.word;
  if (word.SaysTheSame(fresh)) {
    if (std::exchange(word.lastAskFailed, false)) ++facts;
    return false;
  }
  // An interface that has gone may only mean that the object which it named has left VDS. Its departure is on its
  // way, and is told with the pairing as it stood.
  if (fresh.says == Says::NoInterface && word.says == Says::Names && FindObject(word.named)) {
    UnknownInterface named;
    if (FAILED(GetObject(word.named, otherType, named))) return false;
  }
  word = fresh;
  namedBy.Set(self.id, fresh.says == Says::Names ? std::optional(fresh.named) : std::nullopt);
  ++facts;
  return true;
}

void Service::AskLunsLike(const Disk& disk) {
  AssertLocked();
  // Held, since each is asked of VDS in turn.
  const std::vector<Lun*> found = Matching<Lun>(disk.GetLunInformation());
  for (const Ref<Lun>& lun : std::vector<Ref<Lun>>(found.begin(), found.end())) ReadWordOf(*lun, false);
}

void Service::ReadWordsAround(Lun& lun) {
  const Guard lock = Lock();
  ReadWord(lun);
  std::vector<VDS_OBJECT_ID> ids(unsettled.begin(), unsettled.end());
  for (const Disk* disk : Matching<Disk>(lun.GetLunInformation())) ids.push_back(disk->id);
  for (const VDS_OBJECT_ID& id : ids) {
    if (const Ref<Disk> disk = Find<Disk>(id)) ReadWord(*disk);
  }
}

void Service::AskFailed(VdsWord& word) {
  if (!std::exchange(word.lastAskFailed, true)) ++facts;
}

void Service::ForgetWord(Disk& disk) {
  AssertLocked();
  disk.pairing.word = {};
  disk.pairing.other = {};
  namedBy.Erase(disk.id);
  ++facts;
}

void Service::NoteIdentification(const Object& object, const LunInformation& identification) {
  AssertLocked();
  byFingerprint.Set(object.id,
                    NamesOneDevice(identification) ? std::optional(Fingerprint(identification)) : std::nullopt);
  ++facts;
}

std::vector<Disk*> Service::DisksUnder(const std::vector<VDS_OBJECT_ID>& ids) const {
  std::vector<Disk*> disks;
  for (const VDS_OBJECT_ID& id : ids) {
    if (const Ref<Disk> disk = Find<Disk>(id)) disks.push_back(disk.Get());  // the index keeps it
  }
  return disks;
}

std::optional<VDS_OBJECT_ID> Service::OtherLunNaming(const Disk& disk, const Lun& lun) const {
  for (const VDS_OBJECT_ID& id : namedBy.Under(disk.id)) {
    if (id != lun.id && Find<Lun>(id)) return id;
  }
  return std::nullopt;
}

bool Service::AnotherLunMatches(const Disk& disk, const Lun& lun) const {
  return std::ranges::any_of(Matching<Lun>(disk.GetLunInformation()), [&](const Lun* other) { return other != &lun; });
}

// Those of the tree whose record the identity rule pairs with `shown`, the other side's: the disks that may show a
// LUN's device, or the LUNs that a disk may show. Unordered; the index keeps each.
template <class T> std::vector<T*> Service::Matching(const LunInformation& shown) const {
  AssertLocked();
  std::vector<T*> found;
  if (!NamesOneDevice(shown)) return found;
  for (const VDS_OBJECT_ID& id : byFingerprint.Under(Fingerprint(shown))) {
    const Ref<T> object = Find<T>(id);
    if (!object) continue;
    const bool matches = std::is_same_v<T, Disk> ? IsDiskOfLun(object->GetLunInformation(), shown)
                                                 : IsDiskOfLun(shown, object->GetLunInformation());
    if (matches) found.push_back(object.Get());
  }
  return found;
}

// ---- Arrivals

void Service::NoteArrival(const VDS_OBJECT_ID& id) {
  AssertLocked();
  firstSeen.try_emplace(id, ++arrivals);
  ++facts;
}

// A watch that began after the object first arrived must still know it if it comes back.
void Service::NoteDeparture(const Object& object) noexcept {
  unsettled.erase(object.id);
  namedBy.Erase(object.id);
  byFingerprint.Erase(object.id);
  ++facts;
  const auto seen = firstSeen.find(object.id);
  if (seen != firstSeen.end() && (watches.empty() || seen->second > *watches.rbegin())) firstSeen.erase(seen);
}

Service::ArrivalWatch::ArrivalWatch(Service& service) : service(service), since(service.arrivals) {
  service.AssertLocked();
  service.watches.insert(since);
}

Service::ArrivalWatch::~ArrivalWatch() {
  const Guard lock = service.Lock();
  service.watches.erase(service.watches.find(since));
  const std::uint64_t needed = service.watches.empty() ? 0 : *service.watches.rbegin();
  std::erase_if(service.firstSeen,
                [&](const auto& entry) { return entry.second > needed && !service.index.contains(entry.first); });
}

bool Service::ArrivalWatch::SawArrive(const VDS_OBJECT_ID& id) const {
  service.AssertLocked();
  const auto seen = service.firstSeen.find(id);
  return seen != service.firstSeen.end() && seen->second > since;
}

}  // namespace VDS
