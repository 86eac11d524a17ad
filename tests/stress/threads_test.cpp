// The library under real threads, for the thread sanitizer and for deadlocks.
#include <future>
#include <thread>

#include "tests/stress/invariants.h"
#include "tests/support/repeater.h"

namespace Talvek::Testing {
namespace {

// Runs the library's polling loop on a second thread for as long as it lives. It must be destroyed
// before its handle is, because the loop uses the handle until the join.
class Poller {
 public:
  explicit Poller(void* handle)
      : thread([this, handle] {
          const Com com;
          Sim::Clock::FollowClock();
          EXPECT_EQ(PollingThread(handle, stop, 1), RC::Success);
        }) {}
  ~Poller() {
    // PollingThread takes a plain volatile flag, so the store is made atomic here. The join that
    // follows relies on the loop seeing it.
    __atomic_store_n(&stop, true, __ATOMIC_SEQ_CST);
    thread.join();
  }

 private:
  // Declared before the thread, which starts during construction and reads the flag at once.
  volatile bool stop = false;
  std::thread thread;
};

class Threads : public HostTest {
 protected:
  Threads() {
    machine.AddDrives(fibre, 2);
    machine.AddDrives(iscsi, 2);
    // Creations that wait side by side each move the one clock, far faster than the other threads can work.
    params.diskWaitSeconds = 60000;
    onEvent = [this](const Event&) { CallBackIn(); };
  }
  // Stops the library while this class's members still live. The base destructor would stop it
  // too, but only after `callbacks` and the node references that callbacks use are gone.
  ~Threads() override { Stop(); }

  void CallBackIn() {
    // A call made from a callback may raise further events on the same thread. Those return at
    // once, uncounted, so callbacks do not recurse.
    thread_local bool inside = false;
    if (std::exchange(inside, true)) return;
    switch (++callbacks % 16) {
      case 0: EXPECT_EQ(Refresh(handle), RC::Success); break;
      // Callback 4 sets the hot spare and callback 20 clears it: both give 4 modulo 16, but 20
      // modulo 32 is not below 16.
      case 4: EXPECT_EQ(SetHotspare(handle, Id(spare), callbacks % 32 < 16), RC::Success); break;
      case 8: DescribeNow(handle); break;
      default: break;
    }
    inside = false;
  }

  // A LUN with its disk and volume leaves or returns, and a drive changes.
  void Churn(int round) {
    const bool leaves = round % 2 == 0;
    const auto notice = leaves ? Sim::Departed : Sim::Arrived;
    // Held over the changes and their notices, so that both are made as one step.
    const auto lock = machine.Lock();
    visitor.gone = visitor.disk->gone = leaves;
    spare.props.health = leaves ? VDS_H_FAILING : VDS_H_HEALTHY;
    machine.Notify({notice(visitor), notice(*visitor.disk), notice(visitorVolume), Sim::Changed(spare)});
  }

  void ChangeSettings(int round) {
    const auto name = HostText(L"Round " + std::to_wstring(round));
    EXPECT_EQ(SetArrayName(handle, Id(fibre), name.c_str()), RC::Success);
    // The bystander never leaves, unlike the visitor, so these calls must succeed whatever Churn
    // is doing.
    EXPECT_EQ(SetVirtualDiskName(handle, Id(bystander), name.c_str()), RC::Success);
    EXPECT_EQ(SetVirtualDiskBlinking(handle, Id(bystander), round % 2 == 0), RC::Success);
    EXPECT_EQ(QuickCheck(handle), RC::Success);
  }

  // On a local disk if there are no drives.
  void Create(const Sim::Node& where, const Sim::Drives& drives, const std::wstring& name) {
    const Com threadCom;
    const DriveList list(drives);
    Task* task = nullptr;
    ASSERT_EQ(CreateVirtualDisk(handle, nullptr, Id(where), drives.empty() ? RAIDType::Simple : RAIDType::Mirror,
                                list.bundles.data(), drives.size(), 2 * Sim::kGiB, HostText(name).c_str(), &task),
              RC::Success);
    VirtualDisk* made = nullptr;
    EXPECT_EQ(WaitOnCreate(handle, task, &made), RC::Success);
    EXPECT_TRUE(Succeeded(*task)) << Sim::Ascii(name) << " ended with " << static_cast<int>(task->rc);
    ReleaseTask(handle, task);
    if (!made) return;
    // Copied out first, because the id's bytes belong to the virtual disk released next.
    const GUID id = GuidOf(made->id);
    ReleaseVirtualDisk(handle, made);

    const auto lock = machine.Lock();
    const auto* lun = machine.Find<Sim::Lun>(id);
    // A LUN leads to the disk that presents it. A local virtual disk has no LUN, so `where` is
    // itself the disk.
    const Sim::Disk* disk = lun ? lun->disk : machine.Find<Sim::Disk>(where.id);
    EXPECT_TRUE(HasFormattedVolume(disk));
    created.push_back(disk);
  }

  Sim::Lun& AddLun() { return machine.AddLun(fibre, VDS_LT_SIMPLE, 10 * Sim::kGiB, {&shared}); }

  Sim::Array& fibre = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  Sim::Array& iscsi = machine.AddArray(VDS_HWT_ISCSI);
  Sim::Drive& shared = machine.AddDrive(fibre);
  Sim::Drive& spare = machine.AddDrive(fibre);
  // The initialisers run in order of declaration: AddLun needs `fibre` and `shared` to be set
  // already.
  Sim::Lun& bystander = AddLun();
  Sim::Volume& bystanderVolume = machine.AddVolume(machine.Present(bystander));
  Sim::Lun& visitor = AddLun();
  Sim::Volume& visitorVolume = machine.AddVolume(machine.Present(visitor));
  std::vector<const Sim::Disk*> created;  // under the machine's lock
  std::atomic<int> callbacks = 0;
};

TEST_F(Threads, CreationsSucceedAmidPollsNotificationsAndOtherCalls) {
  constexpr std::size_t kRounds = 5;
  std::vector<const Sim::Disk*> blankDisks;
  while (blankDisks.size() < kRounds) blankDisks.push_back(&machine.AddDisk());
  // The constructor body added these two after `shared` and `spare`, so creations leave those
  // drives alone.
  const Sim::Drives fibreDrives(fibre.drives.end() - 2, fibre.drives.end());
  Start();
  {
    const Poller poller(handle);
    const Repeater churn([this](int round) {
      Churn(round);
      machine.Settle();
    });
    const Repeater snapshots([this](int) { DescribeNow(handle); });
    const Repeater refreshes([this](int) { EXPECT_EQ(Refresh(handle), RC::Success); });
    const Repeater settings([this](int round) { ChangeSettings(round); });
    for (std::size_t round = 0; round < kRounds; ++round) {
      const std::wstring number = std::to_wstring(round);
      // The futures' destructors wait, so a round's three creations overlap but end before the
      // next round, and before `number` goes.
      const auto first = std::async(std::launch::async, [&] { Create(fibre, fibreDrives, L"Fibre " + number); });
      const auto second = std::async(std::launch::async, [&] { Create(iscsi, iscsi.drives, L"iSCSI " + number); });
      Create(*blankDisks[round], {}, L"Local " + number);
    }
  }
  machine.Settle();

  EXPECT_EQ(created.size(), 3 * kRounds);
  // Entries about neither a disk nor a volume give null and pass. Any other must concern a created
  // disk, so a change to the bystander's disk fails.
  for (const Sim::JournalEntry& entry : machine.Journal()) {
    EXPECT_THAT(ChangedDisk(machine, entry), testing::AnyOf(nullptr, testing::AnyOfArray(created))) << entry.call;
  }
  EXPECT_EQ(machine.SinkExceptions(), 0);
  // Callbacks would otherwise go on changing the hot spare while the descriptions are compared. No
  // event can come now: the threads are joined and the machine has settled.
  onEvent = nullptr;
  ExpectToCatchUp(handle, params);
}

TEST_F(Threads, DeinitInTheMidstOfNotificationsIsTheEndOfCallbacks) {
  const Repeater churn([this](int round) {
    // Consecutive bursts alternate without a break: round 0 runs 0, 1, 2 and ends with the visitor
    // gone, then round 1 starts at 1, its return.
    for (int burst = 0; burst < 3; ++burst) Churn(round + burst);
    machine.Settle();
  });
  for (int round = 0; round < 40; ++round) {
    const int before = callbacks;
    // A failed Start must end the test here, or the wait below would never see a callback.
    ASSERT_NO_FATAL_FAILURE(Start());
    while (callbacks <= before + round % 16) std::this_thread::yield();
    Stop();
    // From here the count must stand still, though churn goes on and Settle delivers what is
    // queued. The wait above varies from 1 to 16 callbacks, so Deinit falls at different points.
    const int atEnd = callbacks;
    machine.Settle();
    EXPECT_EQ(callbacks, atEnd);
  }
  EXPECT_EQ(machine.SinkExceptions(), 0);
}

}  // namespace
}  // namespace Talvek::Testing
