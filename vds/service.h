// The root of the object tree and the only way into the Virtual Disk Service.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "vds/com/interfaces.h"
#include "vds/lun_information.h"
#include "vds/object.h"
#include "vds/os.h"
#include "vds/properties.h"

namespace VDS {

class Disk;
class HbaPort;
class HwProvider;
class IscsiInitiatorAdapter;
class Lun;
class Subsystem;
class SwProvider;

// A LUN that may have had a disk's device, and the type of its provider as the tree knew it. It outlasts the LUN.
struct Claimant {
  VDS_OBJECT_ID id;
  std::optional<VDS_HWPROVIDER_TYPE> provider;
  std::uint64_t since = 0;  // the state of the facts when it was recorded; when it left, Service::LeftAt says
};

// Types of hardware provider, and whether one was not known: a small set, kept where one entry for each LUN would cost
// too much (some arrays give all their LUNs one vendor, product and serial number).
class ProviderSet {
 public:
  void Add(std::optional<VDS_HWPROVIDER_TYPE> type) {
    const auto known = type ? static_cast<unsigned>(*type) : kUnknown;
    bits |= static_cast<std::uint8_t>(1U << std::min(known, kUnknown));
  }
  void Add(ProviderSet other) { bits |= other.bits; }
  bool Empty() const { return bits == 0; }
  // Each type in the set, and nothing for one that was not known.
  std::vector<std::optional<VDS_HWPROVIDER_TYPE>> Each() const {
    std::vector<std::optional<VDS_HWPROVIDER_TYPE>> types;
    for (unsigned type = 0; type <= kUnknown; ++type) {
      if (bits >> type & 1)
        types.push_back(type == kUnknown ? std::nullopt : std::optional(static_cast<VDS_HWPROVIDER_TYPE>(type)));
    }
    return types;
  }

 private:
  static constexpr unsigned kUnknown = 7;
  std::uint8_t bits = 0;
};

// A LUN's or a disk's side of its pairing with the other. The service alone writes it (service_links.cpp).
template <class Other> struct PairingState {
  VdsWord word;               // what the object's own interface last said of the other
  Ref<Other> other;           // as last decided; it may have left the tree since
  VDS_OBJECT_ID lastId{};     // the id of `other` when last decided, kept after this object has left
  std::uint64_t decided = 0;  // the state of the facts that the decision rests on; 0 never
};

// Each object under the keys that it is given, and the objects under a key.
template <class Key, class Hash = std::hash<Key>> class KeyedIds {
 public:
  // Under these keys and no others. If memory runs out, the id is under none.
  void Set(const VDS_OBJECT_ID& id, std::span<const Key> keys);
  void Set(const VDS_OBJECT_ID& id, const std::optional<Key>& key) {
    Set(id, key ? std::span<const Key>(&*key, 1) : std::span<const Key>());
  }
  void Erase(const VDS_OBJECT_ID& id);
  const std::vector<VDS_OBJECT_ID>& Under(const Key& key) const;
  const std::vector<Key>& KeysOf(const VDS_OBJECT_ID& id) const;

 private:
  std::unordered_map<VDS_OBJECT_ID, std::vector<Key>, GuidHash> keysOf;
  std::unordered_map<Key, std::vector<VDS_OBJECT_ID>, Hash> idsUnder;
};

// Thrown only while a service starts, and caught by Service::Create.
class Err : public std::runtime_error {
 public:
  Err(const char* message, HRESULT hr) : std::runtime_error(message), hr(hr) {}
  HRESULT hr;
};

// Every public operation takes the tree lock itself. The caller takes it to read the containers.
class Service final : public Object {
 public:
  static constexpr std::wstring_view kClassName = L"VDS::Service";

  // ---- Life (service.cpp)

  // Loads VDS and builds the whole tree. On failure nothing is left behind and `out` is not written.
  static HRESULT Create(std::unique_ptr<Service>* out);
  ~Service() override;

  // Leaves VDS's list of sinks and waits for a notification that is under way; later ones are ignored.
  // The caller must hold no lock that a client sink takes.
  void StopListening() noexcept;

  // The one recursive lock of the whole tree.
  [[nodiscard]] Guard Lock() const { return Guard(treeLock); }

  // The first line of a function whose caller holds the tree lock: a build that checks locks stops there if the
  // calling thread does not.
  void AssertLocked(Platform::SourcePlace caller = Platform::SourcePlace::current()) const {
    treeLock.AssertHeld("tree lock", caller);
  }

  Ref<Object> FindObject(const VDS_OBJECT_ID& id) const;

  // Null if the id is unknown or belongs to another class.
  template <class T> Ref<T> Find(const VDS_OBJECT_ID& id) const { return dynamic_cast<T*>(FindObject(id).Get()); }

  HRESULT GetObject(const VDS_OBJECT_ID& id, VDS_OBJECT_TYPE type, UnknownInterface& out) const;

  std::wstring GetInitiatorName() const { return initiatorName; }
  // The unmasking list that the host has the library give to new LUNs: its entries name this host too.
  void SetHostUnmaskingList(std::wstring list) {
    const Guard lock = Lock();
    hostUnmaskingList = std::move(list);
  }

  void AddObject(Object* object) override;
  void RemoveObject(Object* object) noexcept override;
  void Dump(std::wostream& out, const std::wstring& indent) const override;
  void DumpTree(std::wostream& out, const std::wstring& indent) const override;
  void Detach() noexcept override {}

  // ---- Notifications (service_events.cpp)

  // Client sinks get the records that survive processing. A batch under way may still reach a sink after Unadvise.
  HRESULT Advise(IVdsAdviseSink* sink, const void** cookie);
  HRESULT Unadvise(const void* cookie);

  HRESULT ProcessRawEvents(LONG count, const VDS_NOTIFICATION* records);

  // Applies the records to the tree and tells the sinks, outside the tree lock unless the caller holds it.
  // On return the queue holds what the sinks were told.
  HRESULT ProcessEvents(Notifications& queue);
  void ProcessEvent(const VDS_NOTIFICATION& record);

  // ---- Rescans (service_rescan.cpp)

  HRESULT RefreshProperties(bool* changed);
  HRESULT RefreshHwProviders();
  HRESULT Reenumerate();
  HRESULT ReenumerateAll();

  // Enumerates everything anew; what is not found again departs. The result is that of the property refreshes.
  HRESULT Rescan(bool* changed);

  // ---- LUNs and their disks (service_links.cpp)

  // What the host is shown: the pairing as last known, decided again only once the facts that it rests on have
  // changed. Neither asks VDS. The rules are at the definitions.
  Ref<Disk> GetDiskForLun(Lun& lun);
  // The LUN that `disk` shows, or null. A LUN that has left the tree still counts, until one of its id is back.
  Ref<Lun> GetLunForDisk(Disk& disk);
  // Whether the disk's own IVdsLun has been read: until then it is shown as nobody's, not even as a local disk.
  bool HasAnswered(const Disk& disk) const;

  // What a task or a setting may change, on what VDS says now. Unanswered: a read failed, or an object is away; change
  // nothing now and ask again later. `disk` is the disk as the tree holds it now, if Granted.
  struct Permission {
    enum Verdict { Granted, Refused, Unanswered } verdict;
    Ref<Disk> disk;
    HRESULT hr = S_OK;  // the failure, if Unanswered
  };
  Permission MayChange(const VDS_OBJECT_ID& lunId, const VDS_OBJECT_ID& diskId);
  // For a task on a local disk: reads anew what could make the disk a LUN's (AskWhatDecides). The first failure, or
  // S_OK; the caller judges the disk on the facts read, by LunsThatMayHave.
  // `counts` says, by its array, which LUNs may make a disk no local disk.
  using ArraysThatCount = std::function<bool(const VDS_OBJECT_ID& subsystemId)>;
  HRESULT ReadWhatDecides(Disk& disk, const ArraysThatCount& counts);
  // What may have the disk's device, by what the tree keeps of that disk: the LUN shown with it or with whose device it
  // is another path; one that VDS has named for it since it arrived (by either one's word), that has carried one of its
  // unique identifiers meanwhile, or that has shown its vendor, product and serial number, also after that LUN or its
  // array has left; and one that the identity rule pairs with it. A local disk is one that nothing may have. A doubt
  // that names no disk (a LUN that cannot say which disk is its own, or what it is) is no claim here: a local task asks
  // it before it changes the disk.
  struct Claims {
    std::vector<Ref<Lun>> luns;
    // The providers of LUNs that have left, and of those whose inquiry data the disk shows, where the tree knew them.
    std::vector<std::optional<VDS_HWPROVIDER_TYPE>> kept;
  };
  Claims LunsThatMayHave(Disk& disk);

  // Reads anew what the object's own interface says of the other (IVdsDisk of a LUN, IVdsLun of a disk). A call that
  // fails says nothing new, and is the result. The refreshes call these, and a task before it changes a disk.
  HRESULT ReadWord(Lun& lun);
  HRESULT ReadWord(Disk& disk);
  // For one that a refresh could not read, so that its word was not read either: the word is kept, but is unsure
  // until it is read again, and the object is asked before a task changes a disk.
  void DoubtWord(Lun& lun);
  void DoubtWord(Disk& disk);
  // For a disk that shows a device for the first time: the LUNs that it may show are asked whether they name it.
  void AskLunsLike(const Disk& disk);
  // For a disk that has answered for the first time and that nothing pairs: the LUNs that have no disk are asked
  // again, since one whose disk came late may name it now.
  void AskLunsWithoutDisk();
  // Before a disk of `lun` is configured: the LUN's word is read anew, and so are those of the disks that may show it
  // and of those that could not say whose they are.
  void ReadWordsAround(Lun& lun);

  // For an object whose identification has been read anew and stored, or that moves between packs: the pairings are
  // decided again. Under the tree lock.
  void NoteIdentification(const Object& object, const LunInformation& identification);
  // For a disk that shows another device than before: whatever its interface said, and whatever it was paired with,
  // was of that one. Returns the LUNs of the tree that named it or had it, to be asked what they say now.
  std::vector<Ref<Lun>> ForgetWord(Disk& disk);
  // The LUNs of the tree that named the disk, by either one's word, or had it.
  std::vector<Ref<Lun>> LunsThatSpokeOf(const Disk& disk) const;
  void NoteMove() { ++facts; }
  // The rescan under way, or the last one: how many have begun.
  std::uint64_t Rescans() const {
    const Guard lock = Lock();
    return rescans;
  }
  // The state of the facts that pairings rest on: it changes whenever one of them does.
  std::uint64_t Facts() const {
    const Guard lock = Lock();
    return facts;
  }
  // For a LUN whose identification has been read, or failed to be: while it has never been read, the LUN may be the
  // one that any disk shows.
  void NoteUnidentified(const Lun& lun, bool unidentified);

  // ---- Arrivals, for the guards of tasks

  // Arrivals from the moment that it is made. While it lives, the tree remembers the disks and LUNs that it held
  // before, also those that leave and come back meanwhile. Made and ended under the tree lock; it must end before the
  // service does.
  class ArrivalWatch {
   public:
    explicit ArrivalWatch(Service& service);
    ~ArrivalWatch();
    ArrivalWatch(const ArrivalWatch&) = delete;
    ArrivalWatch& operator=(const ArrivalWatch&) = delete;

    // Whether the tree first held the disk or LUN of this id after the watch began.
    bool SawArrive(const VDS_OBJECT_ID& id) const;

   private:
    Service& service;
    const std::uint64_t since;
  };

  // For the constructors and Detach of disks and LUNs, under the tree lock. A disk that comes back under its id gets
  // back what was kept of it.
  void NoteArrival(const VDS_OBJECT_ID& id);
  void NoteArrival(Disk& disk);
  // A LUN learns when the tree first held one of its id, while the library runs.
  void NoteArrival(Lun& lun);
  void NoteDeparture(const Object& object) noexcept;

  // Calls action(lun) for every LUN of every array, in id order. The caller holds the tree lock. In hw_provider.h.
  template <class Action> void ForEachLun(const Action& action) const;

  std::vector<Ref<HbaPort>> hbaPorts;
  std::vector<Ref<IscsiInitiatorAdapter>> initiatorAdapters;
  Children<HwProvider> hwProviders;
  Children<SwProvider> swProviders;
  Children<Disk> unallocatedDisks;

 private:
  class NotificationCatcher;

  Service();
  void Connect();
  void Populate();
  void ReleaseAllObjects() noexcept;
  void ReleaseObjectsOfKind(Tag kind) noexcept;

  // From here on the caller holds the tree lock.

  Object* Lookup(const VDS_OBJECT_ID& id) const;

  // Leaves `lock` only while the sinks are called.
  void Process(Notifications& queue, Guard& lock);
  Notifications Apply(Notifications batch, std::vector<Ref<Object>>& departed);
  void HoldBack(const VDS_NOTIFICATION& record, std::optional<Change> change, Object& departing);
  Notifications TakeReturns();
  void Deliver(Notifications& records, Guard& lock);

  void EnumerateHbaPorts();
  void EnumerateIscsiInitiatorAdapters();
  void EnumerateProviders(Notifications& arrivals);
  void EnumerateUnallocatedDisks(Notifications& arrivals);
  void KeepUnlisted(std::initializer_list<Tag> kinds);
  void Mark(Guard& lock);
  void Sweep(Guard& lock);
  void QueueDepartures(Notifications& departures);

  std::vector<Disk*> PathsOf(Lun& lun, Disk* shown);
  Disk* ShownPath(const PairingState<Disk>& state) const;
  static bool SameDevice(const Lun& lun, const Disk& disk);
  bool NamedForAnother(const Disk& disk, const Lun& lun) const;
  HRESULT AskWhatDecides(Disk& disk, Lun* lun, const ArraysThatCount& counts);
  HRESULT AskLeftOut(Disk& disk, const ArraysThatCount& counts,
                     const std::function<bool(std::optional<VDS_HWPROVIDER_TYPE>)>& onAnotherBus);
  void RecordNaming(Disk& disk, const Claimant& lun) const;
  void RecordCarrier(Disk& disk, const Lun& lun) const;
  std::uint64_t LeftAt(const Claimant& claimant) const;
  bool MaskedFromThisHost(const Lun& lun);
  std::optional<std::vector<std::wstring>> ReadHostNames() const;
  std::vector<Disk*> DisksUnder(const std::vector<VDS_OBJECT_ID>& ids) const;
  std::optional<VDS_OBJECT_ID> OtherLunNaming(const Disk& disk, const Lun& lun) const;
  bool RuledOut(Lun& lun, const Disk& disk);
  Ref<Disk> DiskOfDevice(Lun& lun);
  bool AnotherLunMatches(const Disk& disk, const Lun& lun) const;
  const Lun* AnotherLunMatching(const Disk& disk, const Lun& lun) const;
  template <class T> std::vector<T*> Matching(const LunInformation& shown) const;
  template <class Self> HRESULT ReadWordOf(Self& self, bool own);
  template <class Self> void DoubtWordOf(Self& self);
  template <class Self> HRESULT AskOnce(Self& self, bool own);
  template <class Self> HRESULT TakeWord(Self& self, const VdsWord& fresh, VDS_OBJECT_TYPE otherType);
  void AskFailed(VdsWord& word);

  ServiceInterface vds;
  Ref<NotificationCatcher> catcher;
  std::optional<DWORD> adviseCookie;
  mutable CriticalSection treeLock;
  Owned<VDS_SERVICE_PROP> properties;
  std::wstring initiatorName;
  std::wstring hostUnmaskingList;
  std::unordered_map<VDS_OBJECT_ID, Ref<Object>, GuidHash> index;  // every object of the tree but the service itself
  std::vector<Ref<IVdsAdviseSink>> clientSinks;
  Notifications returns;  // arrivals of objects that are still on their way out

  // What the pairings rest on. `facts` counts its changes: an arrival or departure of a disk or LUN, identification
  // or a word of VDS found different, a disk that moves. The indexes hold the objects of the tree.
  std::uint64_t facts = 1;
  KeyedIds<VDS_OBJECT_ID, GuidHash> namedBy;                  // each LUN and disk under what its own interface names
  KeyedIds<std::size_t> byFingerprint;                        // those whose identification names one device
  KeyedIds<std::size_t> byIdentifier;                         // each LUN and disk under its unique identifiers
  std::unordered_set<VDS_OBJECT_ID, GuidHash> unsettled;      // disks that could not say whose they are
  std::unordered_set<VDS_OBJECT_ID, GuidHash> unsettledLuns;  // LUNs that could not say which disk is theirs
  std::unordered_set<VDS_OBJECT_ID, GuidHash> unidentified;   // LUNs whose identification has never been read

  // What is kept while the library runs. Of each disk that has left the tree, what was said of it, for its return
  // under its id. When the tree first held a LUN of each id, and when the last of them left. The LUNs that last left
  // carrying each unique identifier, one of each provider type, for a disk that shows its device later. The providers
  // of the LUNs that have shown each vendor, product and serial number.
  struct KeptOfDisk {
    std::vector<Claimant> namedFor, carriedFor;
    ProviderSet inquiryOf;
    LunInformation identification;
  };
  std::unordered_map<VDS_OBJECT_ID, KeptOfDisk, GuidHash> keptOfDisks;
  struct LunStamps {
    std::uint64_t came = 0;  // the state of the facts when the tree first held a LUN of the id
    std::uint64_t left = 0;  // and when the last of them left it, or 0 while one is there
  };
  std::unordered_map<VDS_OBJECT_ID, LunStamps, GuidHash> lunStamps;
  std::unordered_map<std::size_t, std::vector<Claimant>> departedCarriers;  // the last of each provider type
  std::unordered_map<std::size_t, ProviderSet> inquiries;

  std::uint64_t marked = 0;   // the state of the facts when the latest rescan cleared the marks
  std::uint64_t rescans = 0;  // how many have cleared them
  std::uint64_t arrivals = 0;
  // When each disk and LUN of the tree first arrived, and those that have left while a watch needs them.
  std::unordered_map<VDS_OBJECT_ID, std::uint64_t, GuidHash> firstSeen;
  std::multiset<std::uint64_t> watches;  // when each live watch began
};

}  // namespace VDS
