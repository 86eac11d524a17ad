// Tells the advised sinks as VDS does: from a thread of its own, one batch at a time, the next only after OnNotify
// has returned. Safe to use from any thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "sim/nodes.h"

namespace Sim {

using Batch = std::vector<VDS_NOTIFICATION>;

// For arrays, controllers, drives, LUNs, targets, packs, disks and volumes. VDS has no notices about the rest.
VDS_NOTIFICATION Arrived(const Node& node);
VDS_NOTIFICATION Changed(const Node& node);
VDS_NOTIFICATION Departed(const Node& node);
VDS_NOTIFICATION FileSystemChanged(const Volume& volume);
VDS_NOTIFICATION MountPointsChanged(const Volume& volume);
// For any record that begins with an event and an id.
VDS_NOTIFICATION Notice(VDS_NOTIFICATION_TARGET_TYPE type, ULONG event, const VDS_OBJECT_ID& id);

class Notifier {
 public:
  using SinkRef = std::shared_ptr<IVdsAdviseSink>;  // owns one COM reference

  ~Notifier() { StopNotifying(); }

  // Queues one batch. While no sink is advised, it is lost.
  void Notify(const Batch& batch);
  // Waits until no call is in flight and the queue is empty or held. Does nothing on the notifier's own thread.
  void Settle();

  // Batches stay in the queue from Hold to Resume. A call that is already in flight goes on.
  void Hold();
  void Resume();
  bool Holding() const;
  // Empties the queue, so that its batches can be split, doubled or dropped.
  std::vector<Batch> TakeHeld();
  // Calls the sinks now, on the calling thread. The result is the last sink's; an exception passes through.
  HRESULT Deliver(const Batch& batch);

  // The first advised sink, or null. It can still be called after Unadvise, as a late notification would.
  SinkRef Sink() const;
  std::size_t SinkCount() const;
  // How many exceptions came out of OnNotify on the notifier's thread. COM would have swallowed them too.
  int SinkExceptions() const { return sinkExceptions_; }

  // The service's side. None of these waits for a call in flight.
  DWORD Advise(IVdsAdviseSink& sink);
  bool Unadvise(DWORD cookie);
  void DropSinks();

 protected:
  void StopNotifying();

 private:
  using Sinks = std::map<DWORD, SinkRef>;

  void SetHolding(bool holding);
  Sinks AdvisedSinks() const;
  bool HasWork() const { return !holding_ && !queue_.empty(); }
  void Run();

  mutable std::mutex mutex_;  // never held while a sink is called or released
  std::condition_variable changed_;
  Sinks sinks_;
  DWORD lastCookie_ = 0;
  std::deque<Batch> queue_;
  bool holding_ = false;
  bool delivering_ = false;
  bool stopping_ = false;
  std::atomic<int> sinkExceptions_ = 0;
  std::thread thread_;  // started by the first batch
};

}  // namespace Sim
