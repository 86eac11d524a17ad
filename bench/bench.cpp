// How the library's time and memory grow with the machine. Ends with one "name figure" line for each figure.
//
// Everything runs on one thread: batches are delivered directly, so the CPU time of that thread is the whole cost.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>

#include "TalvekMgmt.h"
#include "platform/posix/system.h"
#include "sim/machine.h"
#include "vds/service.h"

namespace {

using namespace Talvek;

// ---- Counting memory

// Precedes every block, so that freeing it takes off just what allocating it added.
struct alignas(std::max_align_t) BlockHeader {
  std::int64_t countedBytes;
};

thread_local bool countingHeap = false;
thread_local std::int64_t heapBytes = 0;

// What is allocated during its life and not yet freed, the simulator's own heap excepted.
class MemoryMeter {
 public:
  MemoryMeter() { countingHeap = true; }
  ~MemoryMeter() { countingHeap = false; }

  double Bytes() const { return static_cast<double>(Total() - atStart); }

 private:
  static std::int64_t Total() { return heapBytes + Posix::CountOutstanding().taskBytes; }

  std::int64_t atStart = Total();
};

// ---- The machine and its host

constexpr int kSmall = 1;
constexpr int kLarge = 16;
constexpr int kShortBatch = 6'250;
constexpr int kLongBatch = 100'000;

void Require(bool holds, const char* what) {
  if (!holds) throw std::runtime_error(what);
}

// One array with, for each unit of scale, 64 drives in groups of four and 256 LUNs, of which the host sees 7 in 8.
class Site {
 public:
  explicit Site(std::int64_t scale) {
    for (int group = 0; group < 16 * scale; ++group) {
      const Sim::Drives drives = machine.AddDrives(array, 4);
      for (int i = 0; i < 16; ++i) {
        Sim::Lun& lun = machine.AddLun(array, VDS_LT_RAID5, 10 * Sim::kGiB, drives);
        if (i % 8 != 7) machine.AddVolume(machine.Present(lun), VDS_FST_NTFS, L"Data");
      }
    }
  }
  ~Site() { Stop(); }

  void Start() {
    InitParameters params;
    params.providerMask = 0x8000003F;
    Require(Init(params, &handle) == RC::Success, "Init failed");
    Require(RegisterForEvents(handle, [](const Event& event) { ++events[static_cast<std::size_t>(event.kind)]; }) ==
                RC::Success,
            "RegisterForEvents failed");
  }

  void Stop() {
    if (handle) Deinit(std::exchange(handle, nullptr), {});
  }

  void Rescan() const { Require(Refresh(handle) == RC::Success, "Refresh failed"); }

  void TakeSnapshot() const {
    Configuration* config = nullptr;
    Require(GetConfig(handle, &config) == RC::Success, "GetConfig failed");
    const bool whole = config->providers[0].arrays[0].virtualDiskCount == array.luns.size() / 8 * 7;
    ReleaseConfig(handle, config);
    Require(whole, "The snapshot lacks virtual disks");
  }

  // Returns how many events of that kind the batch has caused.
  std::size_t Deliver(const Sim::Batch& batch, EventType kind) {
    events = {};
    machine.Deliver(batch);
    return events[static_cast<std::size_t>(kind)];
  }

  // A fixed seed scatters the ids, as real ones are.
  Sim::Machine machine{1};
  Sim::Array& array = machine.AddArray();

 private:
  static inline std::array<std::size_t, static_cast<std::size_t>(EventType::VirtualDiskCreated) + 1> events;
  void* handle = nullptr;
};

// ---- Time

void TimeInit(benchmark::State& state) {
  Site site(state.range());
  while (state.KeepRunning()) {
    site.Start();
    state.PauseTiming();
    site.Stop();
    state.ResumeTiming();
  }
}

void TimeRefresh(benchmark::State& state) {
  Site site(state.range());
  site.Start();
  site.Rescan();
  const std::uint64_t before = site.machine.Calls();
  while (state.KeepRunning()) site.Rescan();
  state.counters["calls"] = {static_cast<double>(site.machine.Calls() - before), benchmark::Counter::kAvgIterations};
}

void TimeSnapshot(benchmark::State& state) {
  Site site(state.range());
  site.Start();
  site.TakeSnapshot();
  while (state.KeepRunning()) site.TakeSnapshot();
}

void TimeBurst(benchmark::State& state) {
  Site site(state.range());
  site.Start();
  Sim::Batch batch;
  for (const Sim::Drive* drive : site.array.drives) batch.push_back(Sim::Changed(*drive));
  while (state.KeepRunning()) {
    for (Sim::Drive* drive : site.array.drives)
      drive->props.health = drive->props.health == VDS_H_HEALTHY ? VDS_H_REBUILDING : VDS_H_HEALTHY;
    Require(site.Deliver(batch, EventType::PhysicalDiskModified) == batch.size(), "A drive's change was not told");
  }
}

// One batch of as many records as the argument says, straight into the service, on a machine of one array with four
// drives. Each record finds its drive changed (a drive spins a little faster at every look), so each derives a notice
// for the array, which replaces the one derived before it while the rest of the batch still waits: the time of a record
// stays the same however long the batch is only if taking out replaced records does.
void TimeBatch(benchmark::State& state) {
  Sim::Machine machine{1};
  Sim::Array& array = machine.AddArray();
  const Sim::Drives drives = machine.AddDrives(array, 4);
  std::unique_ptr<VDS::Service> service;
  Require(VDS::Service::Create(&service) == S_OK, "The service did not start");
  machine.BeforeCall([&machine](std::string_view call, const VDS_OBJECT_ID& node) {
    if (call != "IVdsDrive2::GetProperties2") return;
    const auto lock = machine.Lock();
    ++machine.Find<Sim::Drive>(node)->props.ulSpindleSpeed;
  });
  VDS::Notifications batch;
  for (std::size_t i = 0; i < static_cast<std::size_t>(state.range()); ++i)
    batch.push_back(Sim::Changed(*drives[i % drives.size()]));
  while (state.KeepRunning()) {
    VDS::Notifications queue = batch;
    service->ProcessEvents(queue);
    Require(queue.size() >= batch.size(), "A drive's change was not told");
  }
  machine.BeforeCall(nullptr);
}

// One byte to another process and back: the least that a call to the real service costs.
void TimeRoundTrip(benchmark::State& state) {
  int there[2];
  int back[2];
  Require(pipe(there) == 0 && pipe(back) == 0, "No pipe");
  const pid_t child = fork();
  Require(child >= 0, "No second process");
  char byte = 0;
  if (child == 0) {
    close(there[1]);
    while (read(there[0], &byte, 1) == 1 && write(back[1], &byte, 1) == 1) continue;
    _exit(0);
  }
  while (state.KeepRunning()) Require(write(there[1], &byte, 1) == 1 && read(back[0], &byte, 1) == 1, "No echo");
  for (const int end : {there[0], there[1], back[0], back[1]}) close(end);
  waitpid(child, nullptr, 0);
}

// ---- Memory

void MeasureTree(benchmark::State& state) {
  Site site(kLarge);
  const auto objects = static_cast<double>(site.machine.All().size());
  while (state.KeepRunning()) {
    const MemoryMeter meter;
    site.Start();
    site.Rescan();
    state.counters["bytes"] = meter.Bytes() / objects;
  }
}

// On the small machine, since each round sends the host the whole array twice.
void MeasureDrift(benchmark::State& state) {
  Site site(kSmall);
  Sim::Lun& lun = *site.array.luns.front();
  Sim::Disk& disk = *lun.disk;
  Sim::Pack& pack = *disk.pack;
  const Sim::Volume& volume = *pack.volumes.front();
  const Sim::Batch leaving{Sim::Departed(volume), Sim::Departed(disk), Sim::Departed(pack), Sim::Departed(lun)};
  const Sim::Batch returning{Sim::Arrived(lun), Sim::Arrived(pack), Sim::Arrived(disk), Sim::Arrived(volume)};

  const MemoryMeter meter;
  site.Start();
  site.Rescan();
  const double before = meter.Bytes();
  while (state.KeepRunning()) {
    site.machine.Remove(pack);
    site.machine.Remove(lun);
    Require(site.Deliver(leaving, EventType::VirtualDiskDeparted) > 0, "The disk did not leave");
    site.machine.Restore(lun);
    site.machine.Restore(pack);
    Require(site.Deliver(returning, EventType::VirtualDiskArrived) > 0, "The disk did not return");
  }
  site.Rescan();
  state.counters["bytes"] = meter.Bytes() - before;
}

// A LUN with its disk, pack and volume arrives under new ids and leaves, round after round; the library must not grow
// with the ids that it has seen go. All the rounds' nodes are built before the meter starts and wait removed, since the
// builders' heap would count.
void MeasureChurn(benchmark::State& state) {
  struct Round {
    Sim::Lun* lun;
    Sim::Pack* pack;
    Sim::Batch arriving;
    Sim::Batch leaving;
  };
  constexpr std::int64_t kSettled = 100;
  Site site(kSmall);
  const Sim::Drives drives(site.array.drives.begin(), site.array.drives.begin() + 4);
  const auto count = static_cast<std::size_t>(state.max_iterations);
  std::vector<Round> rounds;
  rounds.reserve(count);
  while (rounds.size() < count) {
    Sim::Lun& lun = site.machine.AddLun(site.array, VDS_LT_RAID5, Sim::kGiB, drives);
    Sim::Disk& disk = site.machine.Present(lun);
    const Sim::Volume& volume = site.machine.AddVolume(disk, VDS_FST_NTFS, L"Churn");
    Sim::Pack& pack = *disk.pack;
    site.machine.Remove(pack);
    site.machine.Remove(lun);
    rounds.push_back({&lun,
                      &pack,
                      {Sim::Arrived(lun), Sim::Arrived(pack), Sim::Arrived(disk), Sim::Arrived(volume)},
                      {Sim::Departed(volume), Sim::Departed(disk), Sim::Departed(pack), Sim::Departed(lun)}});
  }

  const MemoryMeter meter;
  site.Start();
  site.Rescan();
  double settled = 0;
  auto round = rounds.begin();
  while (state.KeepRunning()) {
    site.machine.Restore(*round->lun);
    site.machine.Restore(*round->pack);
    Require(site.Deliver(round->arriving, EventType::VirtualDiskArrived) > 0, "The disk did not arrive");
    site.machine.Remove(*round->pack);
    site.machine.Remove(*round->lun);
    Require(site.Deliver(round->leaving, EventType::VirtualDiskDeparted) > 0, "The disk did not leave");
    if (++round - rounds.begin() == kSettled) settled = meter.Bytes();
  }
  Require(round - rounds.begin() > kSettled, "Too few rounds");
  state.counters["bytes"] = meter.Bytes() - settled;
}

// ---- The figures

// Keeps the least of each benchmark's repetitions, since other work on the computer only ever adds time.
class Figures : public benchmark::ConsoleReporter {
 public:
  Figures() : ConsoleReporter(OO_None) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    if (runs.front().run_type == Run::RT_Aggregate) return;
    const Run& best = *std::ranges::min_element(runs, {}, Seconds);
    ConsoleReporter::ReportRuns({best});
    const std::string name = best.run_name.function_name + best.run_name.args;
    values[name] = Seconds(best);
    for (const auto& [counter, value] : best.counters) values[name + '.' + counter] = value;
  }

  void Print() const {
    const std::string small = std::to_string(kSmall);
    for (const std::string name : {"init", "refresh", "snapshot", "burst"})
      std::printf("growth.%s %.1f\n", name.c_str(), Get(name + std::to_string(kLarge)) / Get(name + small));
    std::printf("growth.batch %.1f\n",
                Get("batch" + std::to_string(kLongBatch)) / Get("batch" + std::to_string(kShortBatch)));
    const double perCall = Get("refresh" + small) / Get("refresh" + small + ".calls");
    std::printf("overhead.call %.4f\n", perCall / Get("pipe"));
    std::printf("memory.object %.0f\n", Get("tree.bytes"));
    std::printf("memory.drift %.0f\n", Get("drift.bytes"));
    std::printf("memory.churn %.0f\n", Get("churn.bytes"));
  }

 private:
  static double Seconds(const Run& run) {
    const double total = run.run_name.time_type.empty() ? run.cpu_accumulated_time : run.real_accumulated_time;
    return total / static_cast<double>(run.iterations);
  }

  // Not a number for a benchmark that was filtered out.
  double Get(const std::string& name) const {
    const auto found = values.find(name);
    return found == values.end() ? std::numeric_limits<double>::quiet_NaN() : found->second;
  }

  std::map<std::string, double> values;
};

void Repeated(benchmark::internal::Benchmark* timed) {
  timed->MinTime(0.1)->Repetitions(7)->Unit(benchmark::kMicrosecond);
}

void OnBothMachines(benchmark::internal::Benchmark* timed) { timed->Apply(Repeated)->Arg(kSmall)->Arg(kLarge); }

BENCHMARK(TimeInit)->Name("init")->Apply(OnBothMachines);
BENCHMARK(TimeRefresh)->Name("refresh")->Apply(OnBothMachines);
BENCHMARK(TimeSnapshot)->Name("snapshot")->Apply(OnBothMachines);
BENCHMARK(TimeBurst)->Name("burst")->Apply(OnBothMachines);
BENCHMARK(TimeBatch)->Name("batch")->Apply(Repeated)->Arg(kShortBatch)->Arg(kLongBatch);
BENCHMARK(TimeRoundTrip)->Name("pipe")->Apply(Repeated)->UseRealTime();
BENCHMARK(MeasureTree)->Name("tree")->Iterations(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(MeasureDrift)->Name("drift")->Iterations(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(MeasureChurn)->Name("churn")->Iterations(1000)->Unit(benchmark::kMicrosecond);

}  // namespace

// The array and nothrow forms lead here. Inlined, these would draw false warnings about mismatched allocation.
[[gnu::noinline]] void* operator new(std::size_t size) {
  auto* header = static_cast<BlockHeader*>(std::malloc(sizeof(BlockHeader) + size));
  if (!header) throw std::bad_alloc();
  header->countedBytes = countingHeap && !Sim::InsideCall() ? static_cast<std::int64_t>(size) : 0;
  heapBytes += header->countedBytes;
  return header + 1;
}

[[gnu::noinline]] void operator delete(void* block) noexcept {
  if (!block) return;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  heapBytes -= header->countedBytes;
  std::free(header);
}

void operator delete(void* block, std::size_t) noexcept { operator delete(block); }

int main(int argc, char** argv) try {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return EXIT_FAILURE;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  Figures figures;
  benchmark::RunSpecifiedBenchmarks(&figures);
  figures.Print();
  CoUninitialize();
  return EXIT_SUCCESS;
} catch (const std::exception& error) {
  std::fprintf(stderr, "%s\n", error.what());
  return EXIT_FAILURE;
}
