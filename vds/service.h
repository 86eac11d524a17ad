// The root of the object tree and the only way into the Virtual Disk Service.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "vds/com/interfaces.h"
#include "vds/object.h"
#include "vds/os.h"
#include "vds/properties.h"

namespace VDS {

class Disk;
class HbaPort;
class HwProvider;
class IscsiInitiatorAdapter;
class Lun;
class SwProvider;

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

  // ---- LUNs and their disks (service_links.cpp). *linked is set when the call changes a pairing.

  // The host disk of `lun`, or null: the disk that a task may initialise, partition and format. The rules are at the
  // definition.
  Ref<Disk> GetDiskForLun(Lun& lun, bool* linked = nullptr);
  // The LUN that `disk` shows, or null. A LUN that has left the tree still counts, until its successor arrives.
  Ref<Lun> GetLunForDisk(Disk& disk, bool* linked = nullptr);

  // For a disk with new identification data, under the tree lock. The second is for one that VDS pairs with no LUN:
  // the LUNs that it may show decide again, or else the disk is announced as a local one.
  void ForgetDiskFingerprints() noexcept { diskFingerprints.reset(); }
  void PairAgain(Disk& disk, bool* changed);

  // For a disk that shows another device now: whatever VDS said of it said it of the one before.
  void ForgetPairing(Disk& disk);

  // Every host disk, in a pack or not, in the order of ids. The caller holds the tree lock.
  std::vector<Disk*> AllDisks() const;

  // When the tree first held a disk or LUN of this id, counted in arrivals; 0 if never. A departure and a return do
  // not change it. Under the tree lock.
  std::uint64_t FirstSeen(const VDS_OBJECT_ID& id) const;
  std::uint64_t ArrivalsSoFar() const { return arrivals; }
  void NoteArrival(const VDS_OBJECT_ID& id) {
    AssertLocked();
    firstSeen.try_emplace(id, ++arrivals);
  }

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

  Ref<Disk> IdentifyDisk(const Lun& lun);
  bool IsCandidate(Disk& disk, const Lun& lun) const;
  bool MayTakeNamedDisk(Disk& disk, Lun& lun);
  bool MayShowAnyDisk(const VDS_LUN_INFORMATION& information);
  std::vector<Lun*> AllLuns() const;

  ServiceInterface vds;
  Ref<NotificationCatcher> catcher;
  std::optional<DWORD> adviseCookie;
  mutable CriticalSection treeLock;
  Owned<VDS_SERVICE_PROP> properties;
  std::wstring initiatorName;
  std::unordered_map<VDS_OBJECT_ID, Ref<Object>, GuidHash> index;  // every object of the tree but the service itself
  std::vector<Ref<IVdsAdviseSink>> clientSinks;
  Notifications returns;  // arrivals of objects that are still on their way out

  // The fingerprints of all disks, gathered when first needed. Without them every LUN that this host cannot see
  // would be compared with every disk in every rescan.
  std::optional<std::unordered_set<std::size_t>> diskFingerprints;

  std::uint64_t arrivals = 0;
  std::unordered_map<VDS_OBJECT_ID, std::uint64_t, GuidHash> firstSeen;  // never forgotten
  // Disks that two LUNs name, each by its own interface. VDS contradicts itself, and neither LUN takes them.
  std::unordered_map<VDS_OBJECT_ID, std::vector<VDS_OBJECT_ID>, GuidHash> disputedDisks;  // with the LUNs
};

}  // namespace VDS
