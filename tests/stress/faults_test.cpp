// One scenario, run once for every call and every allocation in it, with that one failing or with all from there on.
// TALVEK_STRIDE=n tries only every nth point.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>

#include "platform/posix/system.h"
#include "tests/stress/invariants.h"

namespace {

// The library's allocations, on the heap and in task memory. Those of the simulator and of the test do not count.
struct Allocations {
  bool IsLibrarys() const { return inLibrary && !Sim::InsideCall(); }
  bool Admit() {
    if (!IsLibrarys()) return true;
    ++count;
    const bool fails = count >= firstFailing && count <= lastFailing;
    reached |= fails;
    return !fails;
  }

  bool inLibrary = false;
  bool reached = false;
  std::uint64_t count = 0;
  std::uint64_t firstFailing = 0;
  std::uint64_t lastFailing = 0;
  std::int64_t liveBlocks = 0;
};

// The library runs on the test's thread alone.
constinit thread_local Allocations allocations;

struct alignas(std::max_align_t) BlockHeader {
  bool librarys;
};

}  // namespace

// All forms but the aligned ones are replaced, since a sanitizer brings its own of each.
[[gnu::noinline]] void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  auto* header = static_cast<BlockHeader*>(allocations.Admit() ? std::malloc(sizeof(BlockHeader) + size) : nullptr);
  if (!header) return nullptr;
  header->librarys = allocations.IsLibrarys();
  allocations.liveBlocks += header->librarys;
  return header + 1;
}
void* operator new(std::size_t size) {
  if (void* block = operator new(size, std::nothrow)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return operator new(size, std::nothrow); }

[[gnu::noinline]] void operator delete(void* block) noexcept {
  if (!block) return;
  BlockHeader* header = static_cast<BlockHeader*>(block) - 1;
  allocations.liveBlocks -= header->librarys;
  std::free(header);
}
void operator delete(void* block, std::size_t) noexcept { operator delete(block); }
void operator delete[](void* block) noexcept { operator delete(block); }
void operator delete[](void* block, std::size_t) noexcept { operator delete(block); }

namespace Talvek::Testing {
namespace {

constexpr int kShards = 8;

enum class Victim { Call, Allocation };

enum class Span { Once, UntilRecovery, ThroughDeinit };

struct Fault {
  Victim victim;
  Span span;
};

// Calls into the library. The arguments are built before its allocations begin to count.
template <class Function, class... Arguments> auto Library(Function function, Arguments&&... arguments) {
  struct Scope {
    Scope() { allocations.inLibrary = true; }
    ~Scope() { allocations.inLibrary = false; }
  } const scope;
  return std::invoke(function, std::forward<Arguments>(arguments)...);
}

class Scenario {
 public:
  explicit Scenario(const WChar* dumpDirectory) {
    machine.Hold();  // notifications are delivered by hand, so that a point is the same one in every run
    machine.policy = {
        .targetDelay = 1, .diskDelay = 1, .newDisksOffline = true, .newDisksReadOnly = true, .operationSteps = 1};
    machine.AddDrive(fibre);
    machine.AddDrive(iscsi);
    data.usedBytes = data.props.ullSize;
    machine.AddVolume(foreign, VDS_FST_RAW, L"", 50 * Sim::kGiB);
    params.dumpDirectory = dumpDirectory;
    params.providerMask = kAllProviders;
    params.diskWaitSeconds = params.iscsiTargetWaitRounds = 4;

    allocations = {};
    Posix::SetTaskMemoryGate([] { return allocations.Admit(); });
  }
  ~Scenario() { Posix::SetTaskMemoryGate(nullptr); }

  // Returns whether it came to the fault.
  bool Run(Fault fault, std::uint64_t point) {
    Arm(fault, point);
    std::optional<std::wstring> recovered;
    if (Library(Init, params, &handle) == RC::Success) {
      Work();
      if (Faulted() && fault.span != Span::ThroughDeinit) recovered = Recover();
      EXPECT_EQ(Library(Deinit, handle, DeinitParameters()), RC::Success);
    } else {
      EXPECT_TRUE(Faulted());
      EXPECT_EQ(handle, nullptr);
    }
    if (machine.FaultReached() && !recovered) machine.DropSinks();  // VDS may have refused to let go of the sink
    EXPECT_EQ(machine.Leaks(), "");
    EXPECT_EQ(allocations.liveBlocks, 0);
    if (recovered) {
      EXPECT_EQ(*recovered, FreshSnapshot());
    }
    return Faulted();
  }

 private:
  // `point` counts from 1.
  void Arm(Fault fault, std::uint64_t point) {
    const bool lasting = fault.span != Span::Once;
    if (fault.victim == Victim::Call) {
      lasting ? machine.FailFromNthCall(point) : machine.FailNthCall(point);
    } else {
      allocations.firstFailing = point;
      allocations.lastFailing = lasting ? UINT64_MAX : point;
    }
  }

  bool Faulted() const { return machine.FaultReached() || allocations.reached; }

  // Any result will do once the fault has struck.
  bool Succeeded(RC rc) const {
    EXPECT_TRUE(rc == RC::Success || Faulted()) << "result " << static_cast<std::uint32_t>(rc);
    return rc == RC::Success;
  }

  template <class Export, class... Arguments> bool Do(Export function, Arguments&&... arguments) {
    const bool succeeded = Succeeded(Library(function, handle, std::forward<Arguments>(arguments)...));
    Deliver();
    return succeeded;
  }

  // As one batch, which keeps the scenario short.
  void Deliver() {
    Sim::Batch all;
    for (const Sim::Batch& batch : machine.TakeHeld()) all.insert(all.end(), batch.begin(), batch.end());
    if (!all.empty()) Library(&Sim::Notifier::Deliver, machine, all);
  }

  void Work() {
    Do(RegisterForEvents, [](const Event&) {});
    if (Configuration* config = nullptr; Do(GetConfig, &config)) Do(ReleaseConfig, config);
    TemptWithBystanders();
    Do(SetHotspare, Id(*fibre.drives[0]), true);
    Do(SetHotspare, Id(*fibre.drives[0]), false);
    Create(fibre, DriveList(fibre.drives), [this] { return DiskOf(fibre); });
    Create(iscsi, DriveList(iscsi.drives), [this] { return DiskOf(iscsi); });
    Create(blank, DriveList({}), [this] { return &blank; });
    ChangeSettings();
    Do(PollOnce);
  }

  static const Sim::Disk* DiskOf(const Sim::Array& array) { return array.luns.empty() ? nullptr : array.luns[0]->disk; }

  // A failure may have hidden the data from the library; these requests must do no harm even then.
  void TemptWithBystanders() {
    Task* task = nullptr;
    for (const Sim::Disk* disk : {&bystander, &foreign}) {
      const RC rc =
          Library(CreateVirtualDisk, handle, nullptr, Id(*disk), RAIDType::Simple, nullptr, 0U, 0U, nullptr, &task);
      if (rc == RC::Success) Finish(task);
    }
    if (Library(ConfigureVirtualDisk, handle, Id(data), &task) == RC::Success) Finish(task);
    ExpectChangesOnlyTo(nullptr);
  }

  void Create(const Sim::Node& where, const DriveList& drives, const std::function<const Sim::Disk*()>& ownDisk) {
    Task* task = nullptr;
    const bool succeeded = Do(CreateVirtualDisk, nullptr, Id(where), RAIDType::Simple, drives.bundles.data(),
                              drives.bundles.size(), Sim::kGiB, u"New", &task) &&
                           Finish(task);
    const Sim::Disk* disk = ownDisk();
    ExpectChangesOnlyTo(disk);
    if (!succeeded) return;
    ASSERT_TRUE(disk && disk->extents.size() == 1) << "the task has succeeded without a volume";
    EXPECT_EQ(disk->extents[0].volume->fileSystem, VDS_FST_NTFS);
  }

  // Releases the task and returns whether it has succeeded. This host tries again after one failed update.
  bool Finish(Task* task) {
    constexpr int kMostUpdates = 40;
    bool over = false;
    int failures = 0;
    for (int updates = 0; updates < kMostUpdates && !over && failures < 2; ++updates) {
      machine.Advance(1);
      Deliver();
      const RC rc = Library(UpdateTaskProgress, handle, task);
      const bool worked = rc == kLoginNotPersistent || Succeeded(rc);
      over = worked && task->percent == 100;
      failures += !worked;
    }
    EXPECT_TRUE(over || failures == 2) << "the task is stuck at " << task->percent;
    const bool succeeded = over && Succeeded(task->rc);
    if (succeeded) {
      VirtualDisk* created = nullptr;
      Library(WaitOnCreate, handle, task, &created);
      if (created) Do(ReleaseVirtualDisk, created);
    }
    Do(ReleaseTask, task);
    return succeeded;
  }

  void ChangeSettings() {
    Do(SetArrayName, Id(fibre), u"Renamed");
    if (fibre.luns.empty()) return;
    const Id lun(*fibre.luns[0]);
    Do(SetVirtualDiskName, lun, u"Renamed");
    Do(SetVirtualDiskOSLabel, lun, u"Relabelled");
    Do(SetVirtualDiskBlinking, lun, true);
    ExpectChangesOnlyTo(DiskOf(fibre));
  }

  // Of the changes to disks and volumes since the last look.
  void ExpectChangesOnlyTo(const Sim::Disk* own) {
    const std::vector<Sim::JournalEntry> journal = machine.Journal();
    for (; journalSeen < journal.size(); ++journalSeen) {
      const Sim::JournalEntry& entry = journal[journalSeen];
      const Sim::Disk* disk = ChangedDisk(machine, entry);
      // The volume that an earlier task has left behind is mounted as soon as its file system is asked for.
      const bool leftBehind = entry.call == "IVdsVolumeMF::Mount" && disk != &bystander && disk != &foreign;
      EXPECT_TRUE(!disk || disk == own || leftBehind) << entry.call << " has changed somebody else's disk";
    }
  }

  std::wstring Recover() {
    machine.StopFailing();
    allocations.lastFailing = 0;
    machine.Advance(10);  // what is on its way arrives, unannounced
    EXPECT_EQ(Library(Refresh, handle), RC::Success);
    EXPECT_EQ(Library(Refresh, handle), RC::Success);
    ExpectChangesOnlyTo(nullptr);
    return Snapshot();
  }

  std::wstring Snapshot() {
    Configuration* config = nullptr;
    if (Library(GetConfig, handle, &config) != RC::Success) {
      ADD_FAILURE() << "no snapshot";
      return {};
    }
    std::wstring text = Describe(*config);
    ReleaseConfig(handle, config);
    return text;
  }

  std::wstring FreshSnapshot() {
    EXPECT_EQ(Init(params, &handle), RC::Success);
    std::wstring text = Snapshot();
    Deinit(handle, {});
    return text;
  }

  Com com;
  Sim::Machine machine;
  Sim::Disk& bystander = machine.AddDisk();
  Sim::Volume& data = machine.AddVolume(bystander, VDS_FST_NTFS, L"Data", 50 * Sim::kGiB);  // leaves room for mischief
  Sim::Disk& foreign = machine.AddDisk();  // with a file system that Windows cannot read
  Sim::Disk& blank = machine.AddDisk();
  Sim::Array& fibre = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  Sim::Array& iscsi = machine.AddArray(VDS_HWT_ISCSI);
  InitParameters params;
  void* handle = nullptr;
  std::size_t journalSeen = 0;
};

// The parameter is the shard.
class FaultSweep : public testing::TestWithParam<int> {
 protected:
  FaultSweep() { std::filesystem::create_directory(dumpDirectory); }
  ~FaultSweep() override { std::filesystem::remove_all(dumpDirectory); }

  void Sweep(Fault fault) const {
    const char* setting = std::getenv("TALVEK_STRIDE");
    const std::uint64_t stride = setting ? std::max(1UL, std::strtoul(setting, nullptr, 10)) : 1;
    const std::u16string dumps = dumpDirectory.u16string();
    int tried = 0;
    std::uint64_t point = 1 + stride * static_cast<std::uint64_t>(GetParam());
    for (; !HasFailure(); point += stride * kShards, ++tried) {
      SCOPED_TRACE("point " + std::to_string(point));
      if (!Scenario(dumps.c_str()).Run(fault, point))
        break;  // and in this run, which met no fault, everything had to succeed
    }
    std::cout << tried << " failure points tried\n";
  }

 private:
  const std::filesystem::path dumpDirectory = testing::TempDir() + "talvek-faults-" + std::to_string(getpid());
};

TEST_P(FaultSweep, OneCallFails) { Sweep({Victim::Call, Span::Once}); }
TEST_P(FaultSweep, CallsKeepFailing) { Sweep({Victim::Call, Span::UntilRecovery}); }
TEST_P(FaultSweep, CallsFailToTheEnd) { Sweep({Victim::Call, Span::ThroughDeinit}); }
TEST_P(FaultSweep, OneAllocationFails) { Sweep({Victim::Allocation, Span::Once}); }
TEST_P(FaultSweep, AllocationsKeepFailing) { Sweep({Victim::Allocation, Span::UntilRecovery}); }
TEST_P(FaultSweep, AllocationsFailToTheEnd) { Sweep({Victim::Allocation, Span::ThroughDeinit}); }

INSTANTIATE_TEST_SUITE_P(Shard, FaultSweep, testing::Range(0, kShards));

}  // namespace
}  // namespace Talvek::Testing
