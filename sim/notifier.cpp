/*
 * Builds VDS notification records and passes them in batches to the advised sinks. Notify queues a
 * batch and starts the thread when there is none yet; Run takes batches from the front and gives
 * them to Deliver, which calls the sinks with the mutex free. Run and Settle both wait on
 * changed_, the one for work, the other for its end. StopNotifying ends the thread and then drops
 * the sinks.
 */
#include "sim/notifier.h"

#include <cstring>
#include <stdexcept>

#include "sim/inside.h"

namespace Sim {
namespace {

struct Events {
  VDS_OBJECT_TYPE object;
  VDS_NOTIFICATION_TARGET_TYPE target;
  ULONG arrive, modify, depart;
};

constexpr Events kEvents[] = {
    {VDS_OT_SUB_SYSTEM, VDS_NTT_SUB_SYSTEM, VDS_NF_SUB_SYSTEM_ARRIVE, VDS_NF_SUB_SYSTEM_MODIFY,
     VDS_NF_SUB_SYSTEM_DEPART},
    {VDS_OT_CONTROLLER, VDS_NTT_CONTROLLER, VDS_NF_CONTROLLER_ARRIVE, VDS_NF_CONTROLLER_MODIFY,
     VDS_NF_CONTROLLER_DEPART},
    {VDS_OT_DRIVE, VDS_NTT_DRIVE, VDS_NF_DRIVE_ARRIVE, VDS_NF_DRIVE_MODIFY, VDS_NF_DRIVE_DEPART},
    {VDS_OT_LUN, VDS_NTT_LUN, VDS_NF_LUN_ARRIVE, VDS_NF_LUN_MODIFY, VDS_NF_LUN_DEPART},
    {VDS_OT_TARGET, VDS_NTT_TARGET, VDS_NF_TARGET_ARRIVE, VDS_NF_TARGET_MODIFY, VDS_NF_TARGET_DEPART},
    {VDS_OT_PACK, VDS_NTT_PACK, VDS_NF_PACK_ARRIVE, VDS_NF_PACK_MODIFY, VDS_NF_PACK_DEPART},
    {VDS_OT_DISK, VDS_NTT_DISK, VDS_NF_DISK_ARRIVE, VDS_NF_DISK_MODIFY, VDS_NF_DISK_DEPART},
    {VDS_OT_VOLUME, VDS_NTT_VOLUME, VDS_NF_VOLUME_ARRIVE, VDS_NF_VOLUME_MODIFY, VDS_NF_VOLUME_DEPART},
};

// The member pointer picks the column: a LUN with &Events::arrive gives VDS_NTT_LUN,
// VDS_NF_LUN_ARRIVE and the LUN's id. A type without a row in kEvents throws.
VDS_NOTIFICATION NoticeAbout(const Node& node, ULONG Events::*event) {
  for (const Events& events : kEvents) {
    if (events.object == node.type) return Notice(events.target, events.*event, node.id);
  }
  throw std::invalid_argument("VDS has no notices about this kind of object");
}

// The deleter of every SinkRef that Advise makes. It runs on whichever thread drops the last
// reference.
void ReleaseSink(IVdsAdviseSink* sink) {
  const Outside outside;
  sink->Release();
}

}  // namespace

VDS_NOTIFICATION Notice(VDS_NOTIFICATION_TARGET_TYPE type, ULONG event, const VDS_OBJECT_ID& id) {
  VDS_NOTIFICATION notice;
  // Clears what follows the id too, so that a field such as the plex id reads as zero.
  std::memset(&notice, 0, sizeof notice);
  notice.objectType = type;
  notice.Volume.ulEvent = event;
  notice.Volume.volumeId = id;
  return notice;
}

VDS_NOTIFICATION Arrived(const Node& node) { return NoticeAbout(node, &Events::arrive); }

VDS_NOTIFICATION Changed(const Node& node) { return NoticeAbout(node, &Events::modify); }

VDS_NOTIFICATION Departed(const Node& node) { return NoticeAbout(node, &Events::depart); }

VDS_NOTIFICATION FileSystemChanged(const Volume& volume) {
  return Notice(VDS_NTT_FILE_SYSTEM, VDS_NF_FILE_SYSTEM_MODIFY, volume.id);
}

VDS_NOTIFICATION MountPointsChanged(const Volume& volume) {
  return Notice(VDS_NTT_MOUNT_POINT, VDS_NF_MOUNT_POINTS_CHANGE, volume.id);
}

void Notifier::Notify(const Batch& batch) {
  const Inside inside;
  const std::lock_guard lock(mutex_);
  // Refusing batches once stopping_ is set also keeps the next line from starting a new thread
  // after StopNotifying has taken the old one.
  if (sinks_.empty() || stopping_) return;
  queue_.push_back(batch);
  if (!thread_.joinable()) thread_ = std::thread(&Notifier::Run, this);
  changed_.notify_all();
}

void Notifier::Settle() {
  std::unique_lock lock(mutex_);
  // On its own thread the wait could not end, because only Run clears delivering_.
  if (std::this_thread::get_id() == thread_.get_id()) return;
  changed_.wait(lock, [this] { return stopping_ || (!delivering_ && !HasWork()); });
}

void Notifier::Hold() { SetHolding(true); }

void Notifier::Resume() { SetHolding(false); }

void Notifier::SetHolding(bool holding) {
  const std::lock_guard lock(mutex_);
  holding_ = holding;
  changed_.notify_all();
}

bool Notifier::Holding() const {
  const std::lock_guard lock(mutex_);
  return holding_;
}

std::vector<Batch> Notifier::TakeHeld() {
  const Inside inside;
  const std::lock_guard lock(mutex_);
  std::vector<Batch> batches(queue_.begin(), queue_.end());
  queue_.clear();
  // Wakes a Settle that is waiting for the queue to empty.
  changed_.notify_all();
  return batches;
}

HRESULT Notifier::Deliver(const Batch& batch) {
  const Inside inside;
  HRESULT result = S_OK;
  // Goes through a copy of the map, so OnNotify may call Advise or Unadvise without a deadlock,
  // and a sink that is unadvised meanwhile stays alive until the loop ends. Without sinks the
  // result is S_OK.
  for (const auto& [cookie, sink] : AdvisedSinks()) {
    Batch copy = batch;  // a sink may write to its records
    const Outside outside;
    result = sink->OnNotify(static_cast<LONG>(copy.size()), copy.data());
  }
  return result;
}

Notifier::Sinks Notifier::AdvisedSinks() const {
  const std::lock_guard lock(mutex_);
  return sinks_;
}

Notifier::SinkRef Notifier::Sink() const {
  const std::lock_guard lock(mutex_);
  return sinks_.empty() ? nullptr : sinks_.begin()->second;
}

std::size_t Notifier::SinkCount() const {
  const std::lock_guard lock(mutex_);
  return sinks_.size();
}

DWORD Notifier::Advise(IVdsAdviseSink& sink) {
  sink.AddRef();
  // Declared before the lock, so if the map fails to grow, the sink is released with the mutex
  // free.
  const SinkRef reference(&sink, ReleaseSink);
  const std::lock_guard lock(mutex_);
  sinks_[++lastCookie_] = reference;
  return lastCookie_;
}

bool Notifier::Unadvise(DWORD cookie) {
  Sinks::node_type released;  // after the lock
  const std::lock_guard lock(mutex_);
  released = sinks_.extract(cookie);
  return !released.empty();
}

void Notifier::DropSinks() {
  Sinks released;  // after the lock
  const std::lock_guard lock(mutex_);
  released.swap(sinks_);
}

void Notifier::StopNotifying() {
  std::unique_lock lock(mutex_);
  stopping_ = true;
  changed_.notify_all();
  // With thread_ moved out, a second call, such as the destructor's, finds nothing to join. The
  // lock has to go before the join, since Run needs it to see stopping_. Batches still queued are
  // not delivered.
  std::thread thread = std::move(thread_);
  lock.unlock();
  if (thread.joinable()) thread.join();
  DropSinks();
}

void Notifier::Run() {
  insideCall = true;  // for good, so that it covers the freeing of the thread's own state
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  std::unique_lock lock(mutex_);
  while (true) {
    changed_.wait(lock, [this] { return stopping_ || HasWork(); });
    if (stopping_) break;
    const Batch batch = std::move(queue_.front());
    queue_.pop_front();
    // Set under the same lock as the pop, so Settle cannot see an empty queue and miss the batch
    // on its way.
    delivering_ = true;
    lock.unlock();
    try {
      Deliver(batch);
    } catch (...) {
      // An exception would otherwise end the process. The sinks after the one that threw miss this
      // batch.
      ++sinkExceptions_;
    }
    lock.lock();
    delivering_ = false;
    changed_.notify_all();
  }
  CoUninitialize();
}

}  // namespace Sim
