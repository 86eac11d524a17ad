// A service on a small machine with one object of every kind, and a client sink that records what it is told.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <mutex>
#include <sstream>

#include "sim/machine.h"
#include "tests/support/com.h"
#include "vds/com/advise_sink.h"
#include "vds/objects/pack.h"
#include "vds/objects/subsystem.h"
#include "vds/service.h"

inline bool operator==(const VDS_NOTIFICATION& a, const VDS_NOTIFICATION& b) {
  return a.objectType == b.objectType && VDS::EventOf(a) == VDS::EventOf(b) && VDS::IdOf(a) == VDS::IdOf(b);
}

inline void PrintTo(const VDS_NOTIFICATION& record, std::ostream* out) {
  *out << "event " << VDS::EventOf(record) << " of node " << VDS::IdOf(record).Data1;
}

namespace VDS::Testing {

using Sim::Arrived;
using Sim::Batch;
using Sim::Changed;
using Sim::Departed;
using testing::ElementsAre;
using testing::IsEmpty;

class Sink final : public AdviseSink {
 public:
  explicit Sink(std::function<void(const Batch&)> receive) : receive(std::move(receive)) {}

  HRESULT OnNotify(LONG count, VDS_NOTIFICATION* records) override {
    receive(Batch(records, records + count));
    return S_OK;
  }

 private:
  std::function<void(const Batch&)> receive;
};

// The machine's own notifications are held, so a test decides what VDS says and when. Every test ends by finding that
// nothing has leaked.
class ServiceTest : public testing::Test {
 protected:
  ServiceTest() {
    current = this;
    SetLogFunction([](std::wstring line) {
      const std::lock_guard lock(current->mutex);
      current->log.push_back(std::move(line));
    });
    machine.Hold();
    machine.Associate(lun, target);
    machine.LogIn(target);
  }

  ~ServiceTest() override {
    service.reset();
    machine.Settle();
    SetLogFunction(NullLogFunction);
    EXPECT_EQ(machine.Leaks(), "");
  }

  // Replaces the service that runs, if any.
  void Start() {
    service.reset();
    ASSERT_EQ(Service::Create(&service), S_OK);
    Listen([this](const Batch& batch) {
      const std::lock_guard lock(mutex);
      told.insert(told.end(), batch.begin(), batch.end());
    });
  }

  void Listen(std::function<void(const Batch&)> receive) {
    const void* cookie = nullptr;
    EXPECT_EQ(service->Advise(new Sink(std::move(receive)), &cookie), S_OK);
  }

  // These three return what the sink has been told since the last of them.
  Batch TakeTold() {
    const std::lock_guard lock(mutex);
    return std::exchange(told, {});
  }
  Batch Tell(const Batch& batch) {
    EXPECT_EQ(machine.Deliver(batch), S_OK);
    return TakeTold();
  }
  Batch Rescan() {
    bool changed = false;
    service->Rescan(&changed);
    return TakeTold();
  }

  Batch Unplug(Sim::Node& node) {
    machine.Remove(node);
    return Tell({Departed(node)});
  }
  Batch Replug(Sim::Node& node) {
    machine.Restore(node);
    return Tell({Arrived(node)});
  }

  template <class T = Object> Ref<T> Find(const Sim::Node& node) const { return service->Find<T>(node.id); }

  // What `read` returns under the tree lock, for the objects' accessors.
  template <class Read> auto Locked(const Read& read) const {
    const Guard lock = service->Lock();
    return read();
  }

  std::wstring DumpTree() const {
    std::wostringstream text;
    service->DumpTree(text, L"");
    return text.str();
  }

  std::vector<std::wstring> Logged() {
    const std::lock_guard lock(mutex);
    return log;
  }
  bool Logged(std::wstring_view start) {
    return std::ranges::any_of(Logged(), [&](const std::wstring& line) { return line.starts_with(start); });
  }

  Com com;
  Sim::Machine machine;
  Sim::Array& array = machine.AddArray(VDS_HWT_HYBRID);
  Sim::Controller& controller = machine.AddController(array);
  Sim::Drive& drive = machine.AddDrive(array);
  Sim::Target& target = machine.AddTarget(array);
  Sim::Lun& lun = machine.AddLun(array, VDS_LT_SIMPLE, 10 * Sim::kGiB, {&drive});
  Sim::Disk& lunDisk = machine.Present(lun);
  Sim::Pack& pack = machine.Initialize(lunDisk);
  Sim::Volume& volume = machine.AddVolume(lunDisk, VDS_FST_NTFS, L"A");
  Sim::Disk& blankDisk = machine.AddDisk();
  std::unique_ptr<Service> service;

 private:
  static inline ServiceTest* current = nullptr;
  std::mutex mutex;
  std::vector<std::wstring> log;
  Batch told;
};

}  // namespace VDS::Testing
