// The way of a notification: applied to the tree, told to the sinks, and only then are departed objects detached.
#include <map>
#include <unordered_map>

#include "vds/objects/controller.h"
#include "vds/objects/disk.h"
#include "vds/objects/drive.h"
#include "vds/objects/iscsi_target.h"
#include "vds/objects/lun.h"
#include "vds/objects/pack.h"
#include "vds/objects/subsystem.h"
#include "vds/objects/volume.h"
#include "vds/service.h"

namespace VDS {
namespace {

struct Handler {
  VDS_NOTIFICATION_TARGET_TYPE target;
  void (*notify)(Notice&);
  const EventCodes* events = nullptr;  // for the kinds that come and go

  std::optional<Change> ChangeOf(const VDS_NOTIFICATION& record) const {
    return events ? events->Classify(EventOf(record)) : std::nullopt;
  }
};

constexpr Handler kHandlers[] = {
    {VDS_NTT_PACK, Pack::Notify, &kPackEvents},
    {VDS_NTT_VOLUME, Volume::Notify, &kVolumeEvents},
    {VDS_NTT_DISK, Disk::Notify, &kDiskEvents},
    {VDS_NTT_SUB_SYSTEM, Subsystem::Notify, &kSubsystemEvents},
    {VDS_NTT_CONTROLLER, Controller::Notify, &kControllerEvents},
    {VDS_NTT_DRIVE, Drive::Notify, &kDriveEvents},
    {VDS_NTT_LUN, Lun::Notify, &kLunEvents},
    {VDS_NTT_TARGET, IscsiTarget::Notify, &kTargetEvents},
    {VDS_NTT_FILE_SYSTEM, Volume::NotifyFS},
    {VDS_NTT_MOUNT_POINT, Volume::Notify},
};

const Handler* HandlerOf(const VDS_NOTIFICATION& record) {
  const Handler* handler = std::ranges::find(kHandlers, record.objectType, &Handler::target);
  return handler == std::end(kHandlers) ? nullptr : handler;
}

// The records of one batch, first in, first out. A derived record replaces every record for the same object that
// still waits, but a departure: nothing else tells of it. Instead of searching for those, the queue notes where each
// object's latest derived record stands, and passes over earlier ones when their turn comes.
class Queue {
 public:
  explicit Queue(Notifications records) : records(std::move(records)) {}

  bool Empty() const { return next == records.size(); }
  VDS_NOTIFICATION Pop() { return records[next++]; }

  // Whether the record that Pop has just returned was replaced.
  bool IsReplaced(const VDS_NOTIFICATION& record, std::optional<Change> change) const {
    if (change == Change::Departure) return false;
    const auto kind = latestDerived.find(record.objectType);
    if (kind == latestDerived.end()) return false;
    const auto latest = kind->second.find(IdOf(record));
    return latest != kind->second.end() && latest->second >= next;
  }

  // Empties `derived`.
  void Append(Notifications& derived) {
    for (const VDS_NOTIFICATION& record : derived) {
      latestDerived[record.objectType][IdOf(record)] = records.size();
      records.push_back(record);
    }
    derived.clear();
  }

 private:
  Notifications records;
  std::size_t next = 0;
  std::map<VDS_NOTIFICATION_TARGET_TYPE, std::unordered_map<VDS_OBJECT_ID, std::size_t, GuidHash>> latestDerived;
};

}  // namespace

HRESULT Service::Advise(IVdsAdviseSink* sink, const void** cookie) {
  const Guard lock = Lock();
  clientSinks.emplace_back(sink);
  *cookie = sink;
  return S_OK;
}

HRESULT Service::Unadvise(const void* cookie) {
  const Guard lock = Lock();
  const auto sink =
      std::ranges::find(clientSinks, cookie, [](const auto& entry) -> const void* { return entry.Get(); });
  if (sink == clientSinks.end()) return E_INVALIDARG;
  clientSinks.erase(sink);
  return S_OK;
}

HRESULT Service::ProcessRawEvents(LONG count, const VDS_NOTIFICATION* records) {
  const auto raw = Items(records, count);
  Notifications queue(raw.begin(), raw.end());
  return ProcessEvents(queue);
}

HRESULT Service::ProcessEvents(Notifications& queue) {
  Guard lock = Lock();
  Process(queue, lock);
  return S_OK;
}

void Service::ProcessEvent(const VDS_NOTIFICATION& record) { ProcessRawEvents(1, &record); }

void Service::Process(Notifications& queue, Guard& lock) {
  for (Notifications batch = std::exchange(queue, {}); !batch.empty(); batch = TakeReturns()) {
    std::vector<Ref<Object>> departed;
    const Finally detach([&departed] {
      for (const Ref<Object>& object : departed) object->Detach();
    });
    Notifications told = Apply(std::move(batch), departed);
    Deliver(told, lock);
    queue.insert(queue.end(), told.begin(), told.end());
  }
}

// Returns the records for the sinks.
Notifications Service::Apply(Notifications batch, std::vector<Ref<Object>>& departed) {
  Queue queue(std::move(batch));
  Notifications told;
  Notifications extra;
  std::size_t askedForOrphans = 0;
  while (!queue.Empty()) {
    VDS_NOTIFICATION record = queue.Pop();
    const Handler* handler = HandlerOf(record);
    const Ref<Object> object = handler ? Lookup(IdOf(record)) : nullptr;
    const std::optional<Change> change = handler ? handler->ChangeOf(record) : std::nullopt;
    const bool departing = object && object->touched;
    if (departing) HoldBack(record, change, *object);
    if (handler && !departing && !queue.IsReplaced(record, change)) {
      Notice notice{*this, IdOf(record), object.Get(), EventOf(record), extra};
      handler->notify(notice);
      if (notice.departed) {
        departed.push_back(object);
        object->touched = true;
        ++facts;  // a departing disk is nobody's path
      }
      record.Pack.ulEvent = notice.event;
      if (notice.forward) told.push_back(record);
      queue.Append(extra);
    }
    // Last of all, so that a child which the batch moves to another parent is no orphan.
    while (queue.Empty() && askedForOrphans < departed.size()) {
      departed[askedForOrphans++]->QueueOrphans(extra);
      queue.Append(extra);
    }
  }
  return told;
}

// An object that has departed but is still in the tree has had its last word: a change, or a second departure, would
// reach the sinks after its departure. Nor can it arrive: it would be taken for known, then detached. Its arrival
// waits until it has left, and reads everything afresh.
void Service::HoldBack(const VDS_NOTIFICATION& record, std::optional<Change> change, Object& departing) {
  if (!departing.returning && change == Change::Arrival) {
    returns.push_back(record);
    departing.returning = true;
  }
}

// The held arrivals whose objects have left by now. The others belong to a batch that is still being delivered.
Notifications Service::TakeReturns() {
  const auto hasLeft = [this](const VDS_NOTIFICATION& record) {
    const Object* object = Lookup(IdOf(record));
    return !object || !object->returning;
  };
  Notifications ready;
  std::ranges::copy_if(returns, std::back_inserter(ready), hasLeft);
  std::erase_if(returns, hasLeft);
  return ready;
}

void Service::Deliver(Notifications& records, Guard& lock) {
  if (records.empty()) return;
  const std::vector<Ref<IVdsAdviseSink>> sinks = clientSinks;
  const Unlocked unlocked(lock);
  for (const Ref<IVdsAdviseSink>& sink : sinks) {
    try {
      sink->OnNotify(static_cast<LONG>(records.size()), records.data());
    } catch (...) {
      Log(L"!An exception occurred during an event callback");
    }
  }
}

}  // namespace VDS
