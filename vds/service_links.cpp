// Which host disk shows which LUN of an array. A task initialises, partitions and formats the disk that is paired
// here with its LUN, so the whole decision stands in this file.
//
// The decision rests on facts that the tree keeps: the identification of each LUN and disk, and what the own
// interface of each last said of the other (its word). Refreshes read them, and a task reads the words again before
// it changes a disk; a call that fails leaves them as they were. Whenever a fact changes, or a LUN or disk arrives or
// leaves, the service counts a new state of the facts, and each pairing is decided again the next time that it is
// asked for. In between, the pairing answers, and nothing here asks VDS but the reading of a word.
#include <cwctype>

#include "vds/com/enumeration.h"
#include "vds/format.h"
#include "vds/objects/disk.h"
#include "vds/objects/hw_provider.h"
#include "vds/objects/lun.h"
#include "vds/objects/subsystem.h"
#include "vds/objects/sw_provider.h"
#include "vds/service.h"

namespace VDS {

template <class Key, class Hash> void KeyedIds<Key, Hash>::Set(const VDS_OBJECT_ID& id, std::span<const Key> keys) {
  Erase(id);
  if (keys.empty()) return;
  try {
    std::vector<Key>& mine = keysOf[id];
    for (const Key& key : keys) {
      if (std::ranges::count(mine, key)) continue;
      mine.push_back(key);  // first, so that Erase finds what the next line leaves
      idsUnder[key].push_back(id);
    }
  } catch (...) {
    Erase(id);
    throw;
  }
}

template <class Key, class Hash> void KeyedIds<Key, Hash>::Erase(const VDS_OBJECT_ID& id) {
  const auto found = keysOf.find(id);
  if (found == keysOf.end()) return;
  for (const Key& key : found->second) {
    if (const auto under = idsUnder.find(key); under != idsUnder.end()) {
      std::erase(under->second, id);
      if (under->second.empty()) idsUnder.erase(under);
    }
  }
  keysOf.erase(found);
}

template <class Key, class Hash> const std::vector<VDS_OBJECT_ID>& KeyedIds<Key, Hash>::Under(const Key& key) const {
  static const std::vector<VDS_OBJECT_ID> kNone;
  const auto under = idsUnder.find(key);
  return under == idsUnder.end() ? kNone : under->second;
}

template <class Key, class Hash> const std::vector<Key>& KeyedIds<Key, Hash>::KeysOf(const VDS_OBJECT_ID& id) const {
  static const std::vector<Key> kNone;
  const auto found = keysOf.find(id);
  return found == keysOf.end() ? kNone : found->second;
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

// The entries of an unmasking list, without blanks, in upper case.
std::vector<std::wstring> UnmaskingEntries(std::wstring_view list) {
  std::vector<std::wstring> found;
  while (!list.empty()) {
    const std::size_t end = std::min(list.find(L';'), list.size());
    std::wstring entry(list.substr(0, end));
    list.remove_prefix(std::min(end + 1, list.size()));
    std::erase(entry, L' ');
    std::ranges::transform(entry, entry.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
    if (!entry.empty()) found.push_back(std::move(entry));
  }
  return found;
}

// Whether an entry, in upper case, is a name that can be compared with this host's: a port name of 16 hexadecimal
// digits, or an iSCSI qualified name.
bool IsHostName(std::wstring_view entry) {
  const bool port = entry.size() == 16 && std::ranges::all_of(entry, [](wchar_t c) { return std::iswxdigit(c); });
  return port || entry.starts_with(L"IQN.");  // an EUI or NAA name may spell a port's name otherwise
}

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

// ---- What the host is shown

// The disk that the host is shown for `lun`, or null: what the library last knew, steady.
// 1. A link stays while its disk is in the tree and still passes the rules below, where a read that failed counts as
//    what the object last said: a failed call neither makes a link nor breaks one. Of several paths to one device, the
//    one shown stays while it passes.
// 2. Else the first in order of the disks that pass the rules on what was last read, every side having answered.
// A task or a setting changes nothing on the strength of this: it asks MayChange.
Ref<Disk> Service::GetDiskForLun(Lun& lun) {
  const Guard lock = Lock();
  if (!lun.InTree()) return {};
  PairingState<Disk>& state = lun.pairing;
  // One that has departed is told with the pairing as it stood: the facts of its batch may have moved on.
  if (state.decided != facts && !lun.touched) {
    Disk* const shown = ShownPath(state);
    const std::vector<Disk*> paths = PathsOf(lun, shown);
    Ref<Disk> chosen;
    if (std::ranges::count(paths, shown)) {
      chosen = shown;
    } else if (!paths.empty()) {
      chosen = *std::ranges::min_element(paths, ComesFirst);
    }
    // The disk's side remembers the LUN that took it last, should the LUN leave first.
    if (chosen) chosen->pairing.other = &lun;
    state.other = std::move(chosen);
    state.lastId = state.other ? state.other->id : GUID_NULL;
    state.decided = facts;
  }
  return lun.GetDisk();
}

// The disk shown until now, as the tree holds it: the tree may have built it anew under its id, in a pack that it has
// joined. Built anew when it came back, it is the one shown only once its own interface has answered.
Disk* Service::ShownPath(const PairingState<Disk>& state) const {
  if (state.other && state.other->InTree()) return state.other.Get();
  if (!state.other) return nullptr;
  const Ref<Disk> successor = Find<Disk>(state.lastId);
  return successor && HasAnswered(*successor) ? successor.Get() : nullptr;  // the index keeps it
}

// The rules, on the facts as the tree keeps them. The disks that pass the first rule that gives any, so that
// identification is asked only where VDS's word gives none:
// 1. What VDS says wins. A LUN whose own interface names a disk takes that disk and no other: none if the disk is not
//    in the tree, cannot say whose it is, names another LUN itself (known to the tree or not), or is named by another
//    LUN too while it names neither.
// 2. A LUN that offers no IVdsDisk takes a disk whose own interface names it, if no other LUN names that disk.
// 3. Only then identification: a disk is a candidate if it offers no IVdsLun, it and the LUN name one device by a
//    unique identifier (a serial number may be one that an array gives all its LUNs), the identity rule finds the
//    disk's record in the LUN's, no other LUN of the tree matches it, and VDS has named it for no other LUN, in the
//    tree or departed. While a disk that the identity rule finds offers an IVdsLun that cannot be read,
//    identification decides nothing for the LUN.
// 4. A LUN that has never answered, or whose IVdsDisk cannot be read, takes nothing: a failed look-up is no "offers no
//    IVdsDisk".
// Under every rule a disk that is leaving, or whose identification shows another device (SameDevice), is none. A new
// pairing needs both sides to have answered their latest read; `shown`, the disk shown now, keeps its pairing across
// reads that failed.
std::vector<Disk*> Service::PathsOf(Lun& lun, Disk* shown) {
  AssertLocked();
  const VdsWord& said = lun.pairing.word;
  const auto mayPair = [&](const Disk& disk) {
    if (disk.touched || !SameDevice(lun, disk)) return false;
    return &disk == shown || (!said.lastAskFailed && !disk.pairing.word.lastAskFailed);
  };
  const auto unreadable = [](const Disk* disk) { return disk->pairing.word.says == Says::Unreadable; };
  if (said.says == Says::Nothing) return {};
  if (said.says == Says::Unreadable) {
    if (shown && mayPair(*shown)) return {shown};
    return {};
  }

  if (said.says == Says::Names) {
    // Said of the device that the disk showed before, and not said again since: it pairs nothing.
    if (said.beforeItsDevice) return {};
    const Ref<Disk> disk = Find<Disk>(said.named);
    if (!disk || !mayPair(*disk)) return {};
    const VdsWord& answer = disk->pairing.word;
    if (answer.says == Says::Nothing || (answer.says == Says::Unreadable && disk.Get() != shown)) return {};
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

  // A disk that names the LUN settles which rule decides, even while a failed read keeps it from pairing now; one whose
  // identification shows another device does not.
  std::vector<Disk*> claimants = DisksUnder(namedBy.Under(lun.id));
  std::erase_if(claimants,
                [&](const Disk* disk) { return !SameDevice(lun, *disk) || OtherLunNaming(*disk, lun).has_value(); });
  if (!claimants.empty()) {
    std::erase_if(claimants, [&](const Disk* disk) { return !mayPair(*disk); });
    return claimants;
  }

  const LunInformation& mine = lun.GetLunInformation();
  if (!NamesOneDevice(mine)) return {};
  std::vector<Disk*> paths = Matching<Disk>(mine);
  // One of them whose IVdsLun cannot be read may be the disk that VDS names for this LUN, or for another. It takes
  // away no pairing that stands.
  if (std::ranges::any_of(paths, unreadable)) {
    if (!shown || !std::ranges::count(paths, shown)) return {};
    paths = {shown};
  }
  std::erase_if(paths, [&](const Disk* disk) {
    const Says says = disk->pairing.word.says;
    return (says != Says::NoInterface && !(disk == shown && says == Says::Unreadable)) || !mayPair(*disk) ||
           NamedForAnother(*disk, lun) || AnotherLunMatches(*disk, lun);
  });
  return paths;
}

// Whether the disk's identification may be of the LUN's device: where both carry unique identifiers of one type, they
// share one of them. Where they carry none of a type in common, VDS's word decides.
bool Service::SameDevice(const Lun& lun, const Disk& disk) {
  return !ShowOtherDevices(disk.GetLunInformation(), lun.GetLunInformation());
}

// Whether VDS has named the disk for a LUN other than `lun`, by either one's word, since the disk arrived or last
// showed another device. Its word outlasts that LUN's departure.

bool Service::NamedForAnother(const Disk& disk, const Lun& lun) const {
  const auto other = [&](const VDS_OBJECT_ID& id) { return id != lun.id; };
  return std::ranges::any_of(disk.namedFor, other, &Claimant::id) ||
         std::ranges::any_of(namedBy.Under(disk.id), other) ||
         (disk.pairing.word.says == Says::Names && other(disk.pairing.word.named));
}

// The LUN whose pairing is this disk, or of whose device it is another path; or else the LUN of the tree that the
// disk's own interface names, though that LUN's own word names another disk (so the disk is not taken for a local one);
// or else the LUN that it had, if that has left and none of its id is back.
Ref<Lun> Service::GetLunForDisk(Disk& disk) {
  const Guard lock = Lock();
  PairingState<Lun>& state = disk.pairing;
  if (!disk.InTree() || disk.touched || state.decided == facts) return disk.GetLun();
  const VdsWord& said = state.word;
  Ref<Lun> lun;
  // Another path to the LUN's device is the LUN's too, though not the one shown.
  const auto pairsWithIt = [&](const VDS_OBJECT_ID& id) {
    lun = Find<Lun>(id);
    if (!lun) return false;
    const Ref<Disk> shown = GetDiskForLun(*lun);
    return shown.Get() == &disk || (!lun->touched && std::ranges::count(PathsOf(*lun, shown.Get()), &disk) > 0);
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

// One that names a LUN which the tree does not hold yet has not said whose it is either.
bool Service::HasAnswered(const Disk& disk) const {
  AssertLocked();
  const VdsWord& word = disk.pairing.word;
  return word.says == Says::NoInterface || (word.says == Says::Names && Find<Lun>(word.named));
}

Service::Claims Service::LunsThatMayHave(Disk& disk) {
  const Guard lock = Lock();
  Claims claims;
  const auto add = [&](const VDS_OBJECT_ID& id, std::optional<VDS_HWPROVIDER_TYPE> provider) {
    const Ref<Lun> lun = Find<Lun>(id);
    if (!lun || lun->touched) {
      claims.kept.push_back(lun ? lun->providerType : provider);
    } else if (std::ranges::none_of(claims.luns, [&](const Ref<Lun>& known) { return known.Get() == lun.Get(); })) {
      claims.luns.push_back(lun);
    }
  };
  const auto addClaimant = [&](const Claimant& claimant) { add(claimant.id, claimant.provider); };
  const auto addInTree = [&](const VDS_OBJECT_ID& id) { add(id, std::nullopt); };
  const Ref<Lun> paired = GetLunForDisk(disk);
  if (paired) add(paired->id, paired->providerType);
  std::ranges::for_each(disk.namedFor, addClaimant);
  std::ranges::for_each(namedBy.Under(disk.id), addInTree);
  std::ranges::for_each(disk.carriedFor, addClaimant);
  const LunInformation& shown = disk.GetLunInformation();
  for (const Lun* lun : Matching<Lun>(shown)) addInTree(lun->id);
  // The LUNs that have shown its vendor, product and serial number, unless it is paired with a LUN whose
  // identification, read, may show it, or whose provider gives none: it is that LUN's then, whatever another LUN of one
  // maker and serial number says.
  const LunInformation* const pairedWith = paired ? &paired->GetLunInformation() : nullptr;
  const bool notGiven = pairedWith && pairedWith->m_version == kNotRead && !unidentified.contains(paired->id);
  const bool read = pairedWith && pairedWith->m_version != kNotRead && shown.m_version != kNotRead;
  if (!notGiven && !(read && MayShowDevice(shown, *pairedWith))) {
    ProviderSet providers = disk.inquiryOf;
    if (const std::optional<std::size_t> key = InquiryKey(shown)) {
      if (const auto found = inquiries.find(*key); found != inquiries.end()) providers.Add(found->second);
    }
    std::ranges::copy(providers.Each(), std::back_inserter(claims.kept));
  }
  return claims;
}

// ---- What a task or a setting may change

// Whether a task or a setting may change `diskId` as the disk of `lunId` now: initialise it, partition it, bring it
// online, create or format a volume on it, label its volume. Nothing that the tree remembers lets it go on:
// 1. AskWhatDecides reads anew everything whose answer could make the disk another LUN's, or another disk this LUN's.
//    If a read that counts fails, or the LUN or the disk is not in the tree, the answer is Unanswered: change nothing
//    now, and ask again later.
// 2. On those facts alone, with no pairing held across a read that failed, the disk must pass the rules of PathsOf,
//    its identification must show the LUN's device (SameDevice), the identity rule must find it for no other LUN of
//    the tree unless the words of both sides name each other and the rule finds it for this one too (or this one has
//    not been identified), and VDS must have named it for no other LUN since it arrived, in the tree or departed, but
//    one that left before this LUN came, where the rule finds the disk for this LUN. Otherwise the answer is Refused,
//    with one line in the log that says why.
// The guards of tasks are the caller's.
Service::Permission Service::MayChange(const VDS_OBJECT_ID& lunId, const VDS_OBJECT_ID& diskId) {
  const Guard lock = Lock();
  const Ref<Lun> lun = Find<Lun>(lunId);
  if (!lun || lun->touched) {
    Log(L"LUN ", lunId, L" is not in the tree now; disk ", diskId, L" is not changed for it yet");
    return {Permission::Unanswered, {}, VDS_E_OBJECT_NOT_FOUND};
  }
  Ref<Disk> disk = Find<Disk>(diskId);
  const HRESULT failed = disk && !disk->touched ? AskWhatDecides(*disk, lun.Get(), {}) : S_OK;
  if (!disk || !disk->InTree() || disk->touched || !lun->InTree()) {
    Log(L"Disk ", diskId, L" is not in the tree now; it is not changed for LUN ", lunId, L" yet");
    return {Permission::Unanswered, {}, VDS_E_OBJECT_NOT_FOUND};
  }
  if (FAILED(failed)) {
    Log(L"VDS did not answer all that decides whether disk ", diskId, L" is the disk of LUN ", lunId, L", hr=0x",
        Hex(failed), L"; it is not changed now");
    return {Permission::Unanswered, {}, failed};
  }
  if (!std::ranges::count(PathsOf(*lun, nullptr), disk.Get())) {
    Log(L"!Disk ", diskId, L" is not the disk of LUN ", lunId, L" by what VDS says now");
    return {Permission::Refused, {}, S_OK};
  }
  // Whatever the words say: a disk that the identity rule finds for another LUN of the tree, and not for this one,
  // whose identification has been read, shows that LUN's device.
  const LunInformation& identification = lun->GetLunInformation();
  if (identification.m_version != kNotRead && !IsDiskOfLun(disk->GetLunInformation(), identification) &&
      AnotherLunMatches(*disk, *lun)) {
    Log(L"!Disk ", diskId, L" shows the device of another LUN than ", lunId);
    return {Permission::Refused, {}, S_OK};
  }
  // Where the identity rule finds it for another LUN of the tree too (for this one as well, or this one has not been
  // identified), the unique identifier tells neither's device, and VDS itself may have matched by it: only the words of
  // both sides, naming each other, say whose it is.
  if (const Lun* const rival = AnotherLunMatching(*disk, *lun);
      rival && !(lun->pairing.word.Names(diskId) && disk->pairing.word.Names(lunId))) {
    Log(L"!Disk ", diskId, L" shows the unique identifier of LUN ", rival->id,
        L" too, and VDS does not name it and LUN ", lunId, L" for each other");
    return {Permission::Refused, {}, S_OK};
  }
  const auto another = [&](const VDS_OBJECT_ID& id) { return id != lunId; };
  // A LUN that has left, if the identity rule finds the disk for this one too and this one came only after it left:
  // the same device under another id.
  const bool shares = IsDiskOfLun(disk->GetLunInformation(), identification);
  const auto cameAfter = [&](const Claimant& claimant) {
    const std::uint64_t left = LeftAt(claimant);
    return shares && left && lun->arrived > left && !Find<Lun>(claimant.id);
  };
  if (std::ranges::any_of(disk->namedFor,
                          [&](const Claimant& named) { return another(named.id) && !cameAfter(named); })) {
    Log(L"!Disk ", diskId, L" has been named by VDS for another LUN than ", lunId);
    return {Permission::Refused, {}, S_OK};
  }
  // A LUN that has left, and whose unique identifier the disk carries, may have left its device here; unless the
  // identity rule finds the disk for this LUN too, and VDS named the disk for it before that one left, or it came only
  // after that one left.
  const auto heard = std::ranges::find(disk->namedFor, lunId, &Claimant::id);
  const auto departed = [&](const Claimant& carrier) {
    if (!another(carrier.id) || Find<Lun>(carrier.id)) return false;
    const bool heardBefore = shares && heard != disk->namedFor.end() && heard->since < LeftAt(carrier);
    return !heardBefore && !cameAfter(carrier);
  };
  if (std::ranges::any_of(disk->carriedFor, departed)) {
    Log(L"!Disk ", diskId, L" carries the unique identifier of a LUN that has left, other than ", lunId);
    return {Permission::Refused, {}, S_OK};
  }
  return {Permission::Granted, std::move(disk), S_OK};
}

HRESULT Service::ReadWhatDecides(Disk& disk, const ArraysThatCount& counts) {
  const Guard lock = Lock();
  return AskWhatDecides(disk, nullptr, counts);
}

// Before a change of `disk` for `lun`, or as a local disk if there is none: every object whose fresh answer could make
// the disk another LUN's, or another disk this LUN's, is read anew, and nothing else. The result is the first failure
// of those reads, or S_OK; the caller judges the disk on the facts read.
// 1. The LUN's IVdsDisk, and the disk's identification and IVdsLun; for a local disk, the IVdsDisk of the LUN that it
//    is paired with, whatever its provider. Identification that has never been read is no
//    question for a LUN, whose pairing VDS's word may make alone: the disk's failure does not count, and the LUN's only
//    where the identity rule finds the disk for another LUN and the disk's own word does not name this one. For a
//    local disk identification alone may show a LUN's device, and only one that VDS says it gives not at all, and
//    never has, is no question.
// 2. Every other LUN that could not say which disk is its own (its IVdsDisk cannot be read, has never answered, or
//    failed at its last read), and those that an array's list of LUNs could not reach (AskLeftOut): it may name this
//    one. Where the disk's word pairs it with the LUN, and the LUN's does not gainsay it, a failure of theirs does not
//    count.
// 3. Where identification could show that the disk is another LUN's, every other LUN whose identification has never
//    been read, with its own IVdsDisk read anew first. That is always so for a local disk. For a LUN, where the disk
//    names one device and identification decides for the LUN (point 4), where the LUN has been identified and the
//    identity rule does not find the disk for it (the rules then give the disk to no LUN that the rule finds it for),
//    or where the LUN's own identification cannot be read and the disk's word does not name it (see point 1).
// 4. Where identification decides for the LUN (neither it nor the disk offers an interface that names the other):
//    every other disk that the identity rule finds for the LUN, and every other disk that could not say whose it is
//    and may show the LUN's device, since one that names the LUN would take it.
// No question is an object whose answers rule it out already (RuledOut): a LUN or disk whose identification shows
// another device than the other side's (another vendor or product, or other unique identifiers of one type), and a LUN
// whose device is another disk's that shows another device: the disk that its own IVdsDisk names, or that it is paired
// with, whose identification is read anew for it. A LUN of points 2 and 3 whose read fails is a doubt that names no
// disk: it counts, and the log names it, unless what it or the disk answers just then rules it out: its unmasking list
// leaves this host out (MaskedFromThisHost), or the disk is on a bus that no LUN of its provider's kind arrives on.
HRESULT Service::AskWhatDecides(Disk& disk, Lun* lun, const ArraysThatCount& counts) {
  AssertLocked();
  HRESULT failed = S_OK;
  const auto note = [&](HRESULT hr) {
    if (FAILED(hr) && SUCCEEDED(failed)) failed = hr;
  };
  const auto notGiven = [](HRESULT hr) { return hr == E_NOTIMPL || hr == VDS_E_NOT_SUPPORTED; };

  // 1. The LUN and the disk.
  if (lun) note(ReadWordOf(*lun, true));
  const HRESULT read = disk.ReadIdentification();
  if (disk.GetLunInformation().m_version != kNotRead || (!lun && !notGiven(read))) note(read);
  if (disk.InTree()) note(ReadWordOf(disk, true));
  if (!disk.InTree() || (lun && !lun->InTree())) return FAILED(failed) ? failed : VDS_E_OBJECT_NOT_FOUND;
  // For a local disk, the LUN that it is paired with, of whatever provider: its word decides whether the disk is its.
  if (!lun) {
    if (const Ref<Lun> paired = GetLunForDisk(disk); paired && paired->InTree() && !paired->touched)
      note(ReadWordOf(*paired, true));
  }
  const LunInformation& shown = disk.GetLunInformation();
  const HRESULT ownIdentification = lun && unidentified.contains(lun->id) ? lun->ReadIdentification() : HRESULT(S_OK);
  const auto other = [&](const VDS_OBJECT_ID& id) {
    Ref<Lun> each = Find<Lun>(id);
    return each && each.Get() != lun && !each->touched && (!counts || counts(each->GetSubsystemId())) ? each
                                                                                                      : Ref<Lun>();
  };
  // A LUN ruled out by the disk that shows its device is ruled out by what that disk says now: its identification,
  // and its word where that pairs them.
  const auto ruledOut = [&](Lun& each) {
    if (!MayShowDevice(shown, each.GetLunInformation())) return true;
    const Ref<Disk> its = DiskOfDevice(each);
    if (!its || its.Get() == &disk) return false;
    note(its->ReadIdentification());
    if (each.pairing.word.says != Says::Names && its->InTree()) note(ReadWordOf(*its, true));
    return RuledOut(each, disk);
  };

  // 2. The LUNs that could not say which disk is theirs. Where the disk's own word names this LUN, and this LUN's names
  //    the disk or offers none, they are read all the same, since a word of theirs that names the disk refuses it; but
  //    a failure of theirs does not count.
  const bool itsOwnWord = lun && disk.pairing.word.Names(lun->id) &&
                          (lun->pairing.word.Names(disk.id) || lun->pairing.word.says == Says::NoInterface);
  // A LUN that cannot answer is a doubt. It counts, and the log names it, unless what it or the disk answers now rules
  // it out: its unmasking list leaves this host out, or the disk is on a bus that no LUN of its provider's type
  // arrives on. The bus is read once, and only for a doubt.
  std::optional<std::optional<VDS_STORAGE_BUS_TYPE>> bus;
  const auto onAnotherBus = [&](std::optional<VDS_HWPROVIDER_TYPE> provider) {
    if (!bus) bus = disk.ReadBus();
    return *bus && BusRulesOut(**bus, provider);
  };
  const auto doubt = [&](const Lun& each, HRESULT hr) {
    if (SUCCEEDED(hr)) return;
    // One that VDS says is gone is no disk's LUN now, if the lists of LUNs of every array, read now, say so too.
    if (IsGone(hr) && std::ranges::all_of(hwProviders, [&](const auto& provider) {
          return std::ranges::all_of(provider.second->subsystems,
                                     [&](const auto& array) { return array.second->ListsNoLonger(each.id); });
        }))
      return;
    if (onAnotherBus(each.providerType) || MaskedFromThisHost(each)) return;
    Log(L"LUN ", each.id, L" has not said whether disk ", disk.id, L" is its own, hr=0x", Hex(hr));
    note(hr);
  };
  if (const HRESULT hr = AskLeftOut(disk, counts, onAnotherBus); !itsOwnWord) note(hr);
  for (const VDS_OBJECT_ID& id : std::vector<VDS_OBJECT_ID>(unsettledLuns.begin(), unsettledLuns.end())) {
    const Ref<Lun> each = other(id);
    if (!each || ruledOut(*each)) continue;
    if (const HRESULT hr = ReadWordOf(*each, true); !itsOwnWord) doubt(*each, hr);
  }

  // 3. The LUNs never identified.
  const bool byIdentification =
      lun && lun->pairing.word.says == Says::NoInterface && disk.pairing.word.says == Says::NoInterface;
  // Where the LUN has never been identified, they count only as they make its own failure count (below).
  const bool ownUnread = lun && unidentified.contains(lun->id) && !disk.pairing.word.Names(lun->id);
  const bool identified = lun && lun->GetLunInformation().m_version != kNotRead;
  if (!lun || (NamesOneDevice(shown) &&
               (byIdentification || ownUnread || (identified && !IsDiskOfLun(shown, lun->GetLunInformation()))))) {
    for (const VDS_OBJECT_ID& id : std::vector<VDS_OBJECT_ID>(unidentified.begin(), unidentified.end())) {
      const Ref<Lun> each = other(id);
      if (!each) continue;
      if (!unsettledLuns.contains(id)) doubt(*each, ReadWordOf(*each, true));  // else read above
      if (!each->InTree() || ruledOut(*each)) continue;
      if (const HRESULT hr = each->ReadIdentification(); !notGiven(hr)) doubt(*each, hr);
    }
  }

  // The LUN's own identification, never read, counts where the identity rule finds the disk for another LUN and the
  // disk's own word does not name this one: it alone could show that the disk is not its own.
  if (lun && AnotherLunMatches(disk, *lun) && !disk.pairing.word.Names(lun->id) && !notGiven(ownIdentification))
    note(ownIdentification);

  // 4. The other disks that may show the LUN's device, or name it.
  if (!byIdentification) return failed;
  std::vector<VDS_OBJECT_ID> ids;
  for (const Disk* each : Matching<Disk>(lun->GetLunInformation())) ids.push_back(each->id);
  for (const VDS_OBJECT_ID& id : unsettled) {
    const Ref<Disk> each = Find<Disk>(id);
    if (each && MayShowDevice(each->GetLunInformation(), lun->GetLunInformation()) && !std::ranges::count(ids, id))
      ids.push_back(id);
  }
  for (const VDS_OBJECT_ID& id : ids) {
    if (const Ref<Disk> each = Find<Disk>(id); each && each.Get() != &disk && !each->touched) {
      if (const HRESULT hr = ReadWordOf(*each, true); !IsGone(hr)) note(hr);  // one that VDS has no longer names nobody
    }
  }
  return failed;
}

// Whether the LUN's unmasking list leaves this host out, by what VDS says just then: the LUN's array can mask, and the
// LUN's list names none of this host's HBA ports, its iSCSI initiator or an entry of the list that the host has new
// LUNs unmasked to, and is not "*", the list of all. A list that cannot be read, is not given, or holds an entry that
// is no port name or iSCSI name, an array that does not mask, and a host whose names VDS cannot all give, rule nothing
// out.
bool Service::MaskedFromThisHost(const Lun& lun) {
  AssertLocked();
  const Ref<Subsystem> array = Find<Subsystem>(lun.GetSubsystemId());
  Owned<VDS_SUB_SYSTEM_PROP2> masking;
  if (!array || FAILED(array->ReadFreshProperties(masking)) || !(masking.ulFlags & VDS_SF_LUN_MASKING_CAPABLE))
    return false;
  Owned<VDS_LUN_PROP> fresh;
  if (FAILED(lun.ReadFreshProperties(fresh)) || !fresh.pwszUnmaskingList) return false;  // an empty one names nobody
  std::optional<std::vector<std::wstring>> ours = ReadHostNames();
  if (!ours) return false;
  for (const std::wstring& entry : UnmaskingEntries(hostUnmaskingList)) ours->push_back(entry);
  const std::vector<std::wstring> listed = UnmaskingEntries(fresh.pwszUnmaskingList);
  return std::ranges::none_of(listed, [&](const std::wstring& entry) {
    return entry == L"*" || std::ranges::count(*ours, entry) || !IsHostName(entry);
  });
}

// This host's names as VDS gives them now, in upper case: the port and node names of each HBA port, and the iSCSI
// initiator name. Nothing if VDS cannot give them all; a service that offers no HBA or iSCSI interface has none of that
// kind.
std::optional<std::vector<std::wstring>> Service::ReadHostNames() const {
  std::vector<std::wstring> names;
  ServiceHbaInterface hba;
  if (const HRESULT offered = vds.QueryInterface(hba); SUCCEEDED(offered)) {
    EnumVdsObjectInterface ports;
    const auto add = [&](const UnknownInterface& item) {
      HbaPortInterface port;
      Owned<VDS_HBAPORT_PROP> properties;
      HRESULT hr = item.QueryInterface(port);
      if (SUCCEEDED(hr)) hr = port.GetProperties(&properties);
      if (SUCCEEDED(hr)) {
        names.push_back(HexBytes(properties.wwnPort.rguchWwn, L""));
        names.push_back(HexBytes(properties.wwnNode.rguchWwn, L""));  // some lists name the host's node
      }
      return hr;
    };
    if (FAILED(hba.QueryHbaPorts(ports)) || FAILED(ForEachItem(ports, add, L"HBA ports"))) return std::nullopt;
  } else if (offered != E_NOINTERFACE) {
    return std::nullopt;
  }
  ServiceIscsiInterface iscsi;
  if (const HRESULT offered = vds.QueryInterface(iscsi); SUCCEEDED(offered)) {
    TaskString name;
    if (FAILED(iscsi.GetInitiatorName(name))) return std::nullopt;
    for (std::wstring& entry : UnmaskingEntries(Text(name.data))) names.push_back(std::move(entry));
  } else if (offered != E_NOINTERFACE) {
    return std::nullopt;
  }
  return names;
}

// ---- LUNs left out of the tree

// Before a change of `disk`: each array that may lack a LUN by its last list of them (Subsystem::LacksLuns) lists them
// again, and those that the tree lacks and that answer now are taken in, their word read, for the rules to decide on
// as on any other. One that still cannot be taken in could not say which disk is its own, and nothing is known of it
// but its array: the result is a failure, with a line in the log, unless the disk's bus, read anew, is one on which no
// LUN of the array's provider type arrives (`onAnotherBus`). Where every list was whole and taken in, nothing is read.
HRESULT Service::AskLeftOut(Disk& disk, const ArraysThatCount& counts,
                            const std::function<bool(std::optional<VDS_HWPROVIDER_TYPE>)>& onAnotherBus) {
  AssertLocked();
  std::vector<Ref<Subsystem>> arrays;
  for (const auto& [providerId, provider] : hwProviders) {
    for (const auto& [id, array] : provider->subsystems) {
      if (FAILED(array->LacksLuns()) && !array->touched) arrays.push_back(array);
    }
  }
  if (arrays.empty()) return S_OK;
  Notifications arrivals;
  for (const Ref<Subsystem>& array : arrays) array->ListLuns(arrivals);
  std::erase_if(arrivals, [this](const VDS_NOTIFICATION& record) { return Lookup(IdOf(record)) != nullptr; });
  ProcessEvents(arrivals);
  if (!disk.InTree()) return VDS_E_OBJECT_NOT_FOUND;

  HRESULT failed = S_OK;
  for (const Ref<Subsystem>& array : arrays) {
    const HRESULT lacks = array->InTree() && !array->touched ? array->LacksLuns() : S_OK;
    if (SUCCEEDED(lacks) || (counts && !counts(array->id))) continue;
    const auto* provider = dynamic_cast<const HwProvider*>(array->GetParent());
    if (onAnotherBus(provider ? std::optional(provider->type) : std::nullopt)) continue;
    Log(L"A LUN of subsystem ", array->id, L" could not be taken in; it may be the device of disk ", disk.id);
    if (SUCCEEDED(failed)) failed = lacks;
  }
  return failed;
}

// ---- Reading the facts

HRESULT Service::ReadWord(Lun& lun) { return ReadWordOf(lun, true); }
HRESULT Service::ReadWord(Disk& disk) { return ReadWordOf(disk, true); }

// Unless `own`, the read is a question that the object's pairing does not need, and a failure of it counts for nothing.
// Returns a failure unless VDS has answered and the word as kept is what it said: S_OK if the word has changed,
// S_FALSE if not.
template <class Self> HRESULT Service::ReadWordOf(Self& self, bool own) {
  const Guard lock = Lock();
  if (!self.InTree()) return VDS_E_OBJECT_DELETED;
  const Says before = self.pairing.word.says;
  const HRESULT hr = AskOnce(self, own);
  // One that cannot say whose it is, or which disk is its own, or whose last answer failed, is asked again before a
  // task changes a disk.
  const auto unsure = [](Says says) { return says == Says::Nothing || says == Says::Unreadable; };
  auto& unsettledOfItsKind = std::is_same_v<Self, Lun> ? unsettledLuns : unsettled;
  if (unsure(self.pairing.word.says) || self.pairing.word.lastAskFailed) {
    unsettledOfItsKind.insert(self.id);
    return hr;
  }
  unsettledOfItsKind.erase(self.id);
  // A disk that has answered for the first time and that nothing pairs may be the late disk of a LUN that only its
  // own IVdsDisk names.
  if constexpr (std::is_same_v<Self, Disk>) {
    if (unsure(before) && !GetLunForDisk(self)) AskLunsWithoutDisk();
  }
  return hr;
}

template <class Self> HRESULT Service::AskOnce(Self& self, bool own) {
  using Ask = Asking<Self>;
  typename Ask::Face face;
  const HRESULT opened = Ask::Open(self, face);
  HRESULT hr = opened;
  if (hr == E_NOINTERFACE) return TakeWord(self, {.says = Says::NoInterface}, Ask::kOtherType);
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
    return hr;
  }
  hr = TakeWord(self, {.says = Says::Names, .named = properties.id}, Ask::kOtherType);
  // What the other says of it is part of the facts that the new word brings.
  const Ref<Object> named = FindObject(properties.id);
  if (auto* other = dynamic_cast<typename Ask::Other*>(named.Get())) {
    if (hr == S_OK) ReadWord(*other);
  } else if (hr == S_OK) {
    Ask::LogUnknown(self, static_cast<bool>(named));
  }
  return hr;
}

// S_OK if the word has changed, S_FALSE if it says the same; a failure if VDS's answer could not be taken, and the
// word is kept as it was.
template <class Self> HRESULT Service::TakeWord(Self& self, const VdsWord& fresh, VDS_OBJECT_TYPE otherType) {
  VdsWord& word = self.pairing.word;
  // VDS's word is kept on the disk, also when it says again what a disk that showed another device had forgotten.
  const auto record = [&] {
    if (fresh.says != Says::Names) return;
    if constexpr (std::is_same_v<Self, Disk>) {
      const Ref<Lun> lun = Find<Lun>(fresh.named);
      RecordNaming(self, {fresh.named, lun ? lun->providerType : std::nullopt});
    } else if (const Ref<Disk> disk = Find<Disk>(fresh.named)) {
      RecordNaming(*disk, {self.id, self.providerType});
    }
  };
  if (word.SaysTheSame(fresh)) {
    if (std::exchange(word.beforeItsDevice, false)) ++facts;  // said again of the device shown now: it pairs again
    record();
    if (std::exchange(word.lastAskFailed, false)) ++facts;
    return S_FALSE;
  }
  // An interface that has gone may only mean that the object which it named has left VDS. Its departure is on its
  // way, and is told with the pairing as it stood.
  if (fresh.says == Says::NoInterface && word.says == Says::Names && FindObject(word.named)) {
    UnknownInterface named;
    if (const HRESULT hr = GetObject(word.named, otherType, named); FAILED(hr)) return hr;
  }
  word = fresh;
  namedBy.Set(self.id, fresh.says == Says::Names ? std::optional(fresh.named) : std::nullopt);
  record();
  ++facts;
  return S_OK;
}

namespace {

// The first record stays, with when it was made; a provider learnt later fills in one that was not known.
void Record(std::vector<Claimant>& claimants, Claimant claimant, std::uint64_t now) {
  const auto known = std::ranges::find(claimants, claimant.id, &Claimant::id);
  if (known == claimants.end()) {
    claimant.since = now;
    claimants.push_back(claimant);
  } else if (!known->provider) {
    known->provider = claimant.provider;
  }
}

}  // namespace

void Service::RecordNaming(Disk& disk, const Claimant& lun) const { Record(disk.namedFor, lun, facts); }

void Service::RecordCarrier(Disk& disk, const Lun& lun) const {
  Record(disk.carriedFor, {lun.id, lun.providerType}, facts);
}

// The latest time that the LUN left the tree, or 0 while it is there.
std::uint64_t Service::LeftAt(const Claimant& claimant) const {
  const auto stamps = lunStamps.find(claimant.id);
  return stamps == lunStamps.end() ? 0 : stamps->second.left;
}

void Service::AskLunsLike(const Disk& disk) {
  AssertLocked();
  // Held, since each is asked of VDS in turn.
  const std::vector<Lun*> found = Matching<Lun>(disk.GetLunInformation());
  for (const Ref<Lun>& lun : std::vector<Ref<Lun>>(found.begin(), found.end())) ReadWordOf(*lun, false);
}

void Service::AskLunsWithoutDisk() {
  AssertLocked();
  std::vector<Ref<Lun>> diskless;
  ForEachLun([&](Lun& lun) {
    if (!lun.touched && !GetDiskForLun(lun)) diskless.emplace_back(&lun);
  });
  for (const Ref<Lun>& lun : diskless) ReadWordOf(*lun, false);
}

// What is shown for the LUN rests on these: its own word, and those of the disks that may show its device or that could
// not say whose they are.
void Service::ReadWordsAround(Lun& lun) {
  const Guard lock = Lock();
  ReadWord(lun);
  std::vector<VDS_OBJECT_ID> ids(unsettled.begin(), unsettled.end());
  for (const Disk* disk : Matching<Disk>(lun.GetLunInformation())) ids.push_back(disk->id);
  for (const VDS_OBJECT_ID& id : ids) {
    if (const Ref<Disk> disk = Find<Disk>(id)) ReadWordOf(*disk, true);
  }
}

void Service::DoubtWord(Lun& lun) { DoubtWordOf(lun); }
void Service::DoubtWord(Disk& disk) { DoubtWordOf(disk); }

// The word stays as it was, so that what is shown stays; but it rules nothing out until it is read again.
template <class Self> void Service::DoubtWordOf(Self& self) {
  const Guard lock = Lock();
  if (!self.InTree() || self.touched) return;
  AskFailed(self.pairing.word);
  (std::is_same_v<Self, Lun> ? unsettledLuns : unsettled).insert(self.id);
}

void Service::AskFailed(VdsWord& word) {
  if (!std::exchange(word.lastAskFailed, true)) ++facts;
}

std::vector<Ref<Lun>> Service::LunsThatSpokeOf(const Disk& disk) const {
  AssertLocked();
  std::vector<Ref<Lun>> named;
  const auto add = [&](const VDS_OBJECT_ID& id) {
    Ref<Lun> lun = Find<Lun>(id);
    if (lun && std::ranges::none_of(named, [&](const Ref<Lun>& known) { return known.Get() == lun.Get(); }))
      named.push_back(std::move(lun));
  };
  std::ranges::for_each(disk.namedFor, add, &Claimant::id);
  std::ranges::for_each(namedBy.Under(disk.id), add);
  if (disk.pairing.other) add(disk.pairing.other->id);
  return named;
}

std::vector<Ref<Lun>> Service::ForgetWord(Disk& disk) {
  std::vector<Ref<Lun>> named = LunsThatSpokeOf(disk);
  // A link to it rested on the device that it showed: it is decided again as if new. What a LUN's word says of it was
  // said of that device, and outlasts the LUN only once VDS has said it again.
  for (const Ref<Lun>& lun : named) {
    if (lun->pairing.other.Get() == &disk) lun->pairing.other = {};
    if (lun->pairing.word.Names(disk.id)) lun->pairing.word.beforeItsDevice = true;
  }
  disk.pairing.word = {};
  disk.pairing.other = {};
  disk.namedFor.clear();
  disk.carriedFor.clear();
  disk.inquiryOf = {};
  namedBy.Erase(disk.id);
  ++facts;
  return named;
}

void Service::NoteUnidentified(const Lun& lun, bool unknown) {
  AssertLocked();
  if (!lun.InTree() || lun.touched) return;
  if (unknown) {
    if (unidentified.insert(lun.id).second) ++facts;
  } else if (unidentified.erase(lun.id)) {
    ++facts;
  }
}

void Service::NoteIdentification(const Object& object, const LunInformation& identification) {
  AssertLocked();
  byFingerprint.Set(object.id,
                    NamesOneDevice(identification) ? std::optional(Fingerprint(identification)) : std::nullopt);
  const std::vector<std::size_t> keys = UniqueIdentifierKeys(identification);
  byIdentifier.Set(object.id, keys);
  const bool ofDisk = dynamic_cast<const Disk*>(&object);
  const Ref<Disk> disk = ofDisk ? Find<Disk>(object.id) : nullptr;
  // Kept at once: it outlasts the LUN's departure, and a later change of the LUN's identification.
  for (const std::size_t key : keys) {
    for (const VDS_OBJECT_ID& id : std::vector<VDS_OBJECT_ID>(byIdentifier.Under(key))) {
      if (ofDisk) {
        const Ref<Lun> lun = Find<Lun>(id);
        if (disk && lun && ShareUniqueIdentifier(identification, lun->GetLunInformation())) RecordCarrier(*disk, *lun);
      } else if (const Ref<Disk> carrier = Find<Disk>(id)) {
        if (ShareUniqueIdentifier(carrier->GetLunInformation(), identification))
          RecordCarrier(*carrier, static_cast<const Lun&>(object));
      }
    }
    // And the LUN that left carrying it, whose device the disk may show now.
    if (const auto departed = departedCarriers.find(key); disk && departed != departedCarriers.end()) {
      for (const Claimant& carrier : departed->second) Record(disk->carriedFor, carrier, facts);
    }
  }
  if (const std::optional<std::size_t> inquiry = InquiryKey(identification)) {
    if (const auto* lun = dynamic_cast<const Lun*>(&object)) {
      inquiries[*inquiry].Add(lun->providerType);
    } else if (const auto found = inquiries.find(*inquiry); disk && found != inquiries.end()) {
      disk->inquiryOf.Add(found->second);
    }
  }
  ++facts;
}

// One that is departing counts as gone already.
std::vector<Disk*> Service::DisksUnder(const std::vector<VDS_OBJECT_ID>& ids) const {
  std::vector<Disk*> disks;
  for (const VDS_OBJECT_ID& id : ids) {
    if (const Ref<Disk> disk = Find<Disk>(id); disk && !disk->touched)
      disks.push_back(disk.Get());  // the index keeps it
  }
  return disks;
}

std::optional<VDS_OBJECT_ID> Service::OtherLunNaming(const Disk& disk, const Lun& lun) const {
  for (const VDS_OBJECT_ID& id : namedBy.Under(disk.id)) {
    if (const Ref<Lun> other = Find<Lun>(id); id != lun.id && other && !other->touched) return id;
  }
  return std::nullopt;
}

// Whether what the LUN has answered shows already that the disk is not its device, whatever it answers next: its
// identification shows another device (MayShowDevice: another vendor or product, or another unique identifier of one
// type), or its device is another disk's, which shows another device: the disk that its own IVdsDisk names, or else
// the one that it is paired with.
bool Service::RuledOut(Lun& lun, const Disk& disk) {
  const LunInformation& shown = disk.GetLunInformation();
  if (!MayShowDevice(shown, lun.GetLunInformation())) return true;
  const Ref<Disk> its = DiskOfDevice(lun);
  return its && its.Get() != &disk && !MayShowDevice(shown, its->GetLunInformation());
}

// The disk that shows the LUN's device by what it has said: the disk that its own IVdsDisk names, or else the one that
// it is paired with, as the facts stand now. None while its word is older than a read that failed.
Ref<Disk> Service::DiskOfDevice(Lun& lun) {
  const VdsWord& word = lun.pairing.word;
  if (word.lastAskFailed) return {};
  return word.says == Says::Names ? Find<Disk>(word.named) : GetDiskForLun(lun);
}

bool Service::AnotherLunMatches(const Disk& disk, const Lun& lun) const {
  return AnotherLunMatching(disk, lun) != nullptr;
}

const Lun* Service::AnotherLunMatching(const Disk& disk, const Lun& lun) const {
  const std::vector<Lun*> found = Matching<Lun>(disk.GetLunInformation());
  const auto other = std::ranges::find_if(found, [&](const Lun* each) { return each != &lun; });
  return other == found.end() ? nullptr : *other;
}

// Those of the tree whose record the identity rule pairs with `shown`, the other side's: the disks that may show a
// LUN's device, or the LUNs that a disk may show. Unordered; the index keeps each. One that is departing counts as
// gone already, so that what a batch decides still holds once it has left.
template <class T> std::vector<T*> Service::Matching(const LunInformation& shown) const {
  AssertLocked();
  std::vector<T*> found;
  if (!NamesOneDevice(shown)) return found;
  for (const VDS_OBJECT_ID& id : byFingerprint.Under(Fingerprint(shown))) {
    const Ref<T> object = Find<T>(id);
    if (!object || object->touched) continue;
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

void Service::NoteArrival(Lun& lun) {
  NoteArrival(lun.id);
  LunStamps& stamps = lunStamps.try_emplace(lun.id, LunStamps{.came = facts}).first->second;
  stamps.left = 0;
  lun.arrived = stamps.came;
}

// What was said of it stays until it shows another device than the one that it showed when it left.
void Service::NoteArrival(Disk& disk) {
  NoteArrival(disk.id);
  const auto kept = keptOfDisks.find(disk.id);
  if (kept == keptOfDisks.end()) return;
  disk.namedFor = std::move(kept->second.namedFor);
  disk.carriedFor = std::move(kept->second.carriedFor);
  disk.inquiryOf = kept->second.inquiryOf;
  disk.identificationBefore = kept->second.identification;
  keptOfDisks.erase(kept);
}

// A watch that began after the object first arrived must still know it if it comes back.
void Service::NoteDeparture(const Object& object) noexcept {
  // The disks that named it before the tree held it learn its provider now, which their words outlast.
  const auto* const departing = dynamic_cast<const Lun*>(&object);
  if (const auto* lun = departing) {
    for (const VDS_OBJECT_ID& id : namedBy.Under(lun->id)) {
      const auto named = index.find(id);
      auto* disk = named == index.end() ? nullptr : dynamic_cast<Disk*>(named->second.Get());
      if (!disk) continue;
      for (Claimant& claimant : disk->namedFor) {
        if (claimant.id == lun->id && !claimant.provider) claimant.provider = lun->providerType;
      }
    }
  }
  // VDS's word outlasts the LUN that said it, unless the disk has shown another device since.
  if (const auto* lun = departing; lun && lun->pairing.word.says == Says::Names && !lun->pairing.word.beforeItsDevice) {
    if (const auto disk = index.find(lun->pairing.word.named); disk != index.end()) {
      if (auto* named = dynamic_cast<Disk*>(disk->second.Get())) {
        try {
          RecordNaming(*named, {lun->id, lun->providerType});
        } catch (...) {  // NOLINT(bugprone-empty-catch): only the record of the naming is lost
        }
      }
    }
  }
  // So does when it left: when VDS was first found without it, so that a LUN that the tree took in only after that
  // comes after it, also where one rescan takes that LUN in before this departure; and what it carried, for a disk that
  // shows its device later. What was said of a disk is kept for its return.
  try {
    if (const auto* lun = departing) {
      const std::uint64_t left = lun->gone ? lun->gone : facts;
      lunStamps[lun->id].left = left;
      for (const std::size_t key : byIdentifier.KeysOf(lun->id)) {
        std::vector<Claimant>& carriers = departedCarriers[key];
        std::erase_if(carriers, [&](const Claimant& carrier) { return carrier.provider == lun->providerType; });
        carriers.push_back({lun->id, lun->providerType, facts});
      }
    } else if (const auto* disk = dynamic_cast<const Disk*>(&object)) {
      // A LUN of the tree that carries its unique identifier is found again when it comes back and is identified;
      // one that has left, or leaves meanwhile (departedCarriers), is not. Of its identification only what tells a
      // device is kept: not the ways to reach it.
      std::vector<Claimant> carriedFor;
      std::ranges::copy_if(disk->carriedFor, std::back_inserter(carriedFor),
                           [this](const Claimant& carrier) { return !Find<Lun>(carrier.id); });
      if (disk->namedFor.empty() && carriedFor.empty() && disk->inquiryOf.Empty()) {
        keptOfDisks.erase(disk->id);
      } else {
        const LunInformation& shown = disk->GetLunInformation();
        KeptOfDisk kept{disk->namedFor, std::move(carriedFor), disk->inquiryOf,
                        shown.m_version != kNotRead ? shown : disk->identificationBefore};
        kept.identification.DropInterconnects();
        keptOfDisks.insert_or_assign(disk->id, std::move(kept));
      }
    }
  } catch (...) {  // NOLINT(bugprone-empty-catch): only what is kept of it is lost
  }
  unsettled.erase(object.id);
  unsettledLuns.erase(object.id);
  unidentified.erase(object.id);
  namedBy.Erase(object.id);
  byFingerprint.Erase(object.id);
  byIdentifier.Erase(object.id);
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
