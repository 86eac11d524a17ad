// What a test needs to play the host: a handle, the log, the events, and ids and texts in the host's types.
#pragma once

#include <gmock/gmock.h>

#include <functional>
#include <mutex>

#include "TalvekMgmt.h"
#include "sim/machine.h"
#include "sim/text.h"
#include "tests/support/com.h"

namespace Talvek::Testing {

inline constexpr std::uint32_t kAllProviders = 0x8000003F;
inline constexpr RC kLoginNotPersistent{0xFFFFFFFF};

inline std::wstring Wide(const WChar* text) { return {text, text + std::char_traits<WChar>::length(text)}; }
inline std::basic_string<WChar> HostText(std::wstring_view text) { return {text.begin(), text.end()}; }

// As the log writes it.
inline std::wstring IdText(const GUID& id) {
  std::wstring text = Sim::GuidText(id);
  for (wchar_t& c : text) c = c >= L'a' && c <= L'f' ? static_cast<wchar_t>(c - L'a' + L'A') : c;
  return text;
}

// The first 16 bytes.
inline GUID GuidOf(const ByteBundle& bundle) {
  GUID id{};
  if (bundle.size >= sizeof id) std::memcpy(&id, bundle.data, sizeof id);
  return id;
}

// An id as an argument: SetHotspare(handle, Id(drive), true).
class Id {
 public:
  explicit Id(const GUID& id) : id(id) {}
  explicit Id(const Sim::Node& node) : id(node.id) {}
  Id(const Id& other) : id(other.id) {}
  Id& operator=(const Id&) = delete;
  operator const ByteBundle*() const { return &bundle; }

 private:
  GUID id;
  ByteBundle bundle{sizeof id, reinterpret_cast<std::uint8_t*>(&id)};
};

struct DriveList {
  explicit DriveList(const Sim::Drives& drives) {
    for (const Sim::Drive* drive : drives) ids.emplace_back(*drive);
    bundles.assign(ids.begin(), ids.end());
  }
  std::vector<Id> ids;
  std::vector<const ByteBundle*> bundles;
};

inline RC PollOnce(void* handle) {
  volatile bool stop = false;
  return PollingThread(handle, stop, 0);
}

// An event, and the id in its payload.
using Seen = std::pair<EventType, GUID>;

inline Seen Summarize(const Event& event) {
  if (event.kind == EventType::VirtualDiskCreated) return {event.kind, GuidOf(event.created.virtualDisk.id)};
  if (event.kind <= EventType::ArrayDeparted) return {event.kind, GuidOf(event.array.id)};
  return {event.kind,
          GuidOf(event.kind <= EventType::VirtualDiskDeparted ? event.virtualDisk.id : event.physicalDisk.id)};
}

// Describe the machine, call Start, act through `handle`. Every test ends by finding that nothing has leaked.
class HostTest : public testing::Test {
 protected:
  using Snapshot = std::shared_ptr<const Configuration>;  // must not outlive the handle

  HostTest() {
    current = this;
    params.providerMask = kAllProviders;
    DebugLogger logger = [](const WChar* line) {
      const std::lock_guard lock(current->mutex);
      current->log.push_back(Wide(line));
    };
    SetDebugLogger(&logger);
  }

  ~HostTest() override {
    Stop();
    machine.Settle();
    DebugLogger silence = nullptr;
    SetDebugLogger(&silence);
    EXPECT_EQ(machine.Leaks(), "");
  }

  void Start() {
    ASSERT_EQ(Init(params, &handle), RC::Success);
    ASSERT_EQ(RegisterForEvents(handle, Record), RC::Success);
  }

  void Stop() {
    if (handle) Deinit(handle, {});
    handle = nullptr;
  }

  Sim::Lun& AddPresentedLun(Sim::Array& array) {
    Sim::Lun& lun = machine.AddLun(array, VDS_LT_SIMPLE, 10 * Sim::kGiB, {});
    machine.Present(lun);
    return lun;
  }

  Snapshot TakeSnapshot() {
    Configuration* config = nullptr;
    EXPECT_EQ(GetConfig(handle, &config), RC::Success);
    return {config, [this](Configuration* taken) { ReleaseConfig(handle, taken); }};
  }

  // Updates the task a second apart, with VDS's notifications delivered in between, until it ends or the time is up.
  // The result of the last update.
  RC Finish(Task* task, int seconds = 1000) {
    for (int second = 0; second < seconds; ++second) {
      const RC rc = UpdateTaskProgress(handle, task);
      machine.Advance(1);
      machine.Settle();
      if (rc != RC::Success || task->percent == 100) return rc;
    }
    return RC::Success;
  }

  // Those since the last call, once VDS has delivered what it had queued.
  std::vector<Seen> TakeEvents() {
    machine.Settle();
    const std::lock_guard lock(mutex);
    return std::exchange(events, {});
  }

  std::vector<std::wstring> Log() {
    const std::lock_guard lock(mutex);
    return log;
  }

  // How many log texts contain this.
  std::ptrdiff_t Logged(std::wstring_view part) {
    return std::ranges::count_if(Log(), [&](const std::wstring& line) { return line.find(part) != line.npos; });
  }

  Com com;
  Sim::Machine machine;
  InitParameters params;
  void* handle = nullptr;
  std::function<void(const Event&)> onEvent;  // set it while no event can come

 private:
  static void Record(const Event& event) {
    {
      const std::lock_guard lock(current->mutex);
      current->events.push_back(Summarize(event));
    }
    if (current->onEvent) current->onEvent(event);
  }

  static inline HostTest* current = nullptr;
  std::mutex mutex;
  std::vector<std::wstring> log;
  std::vector<Seen> events;
};

}  // namespace Talvek::Testing
