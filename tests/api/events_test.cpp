// Which events a host gets for which change, in what order, and what its callbacks may do.
#include <array>
#include <future>
#include <thread>

#include "tests/support/host.h"

namespace Talvek::Testing {
namespace {

using enum EventType;
using Sim::kGiB;
using testing::Contains;
using testing::ElementsAre;
using testing::IsEmpty;
using Events = std::vector<Seen>;

// Each helper changes the simulated machine first and only then delivers the notice, so the
// library finds the new state when it looks. Each returns just the events of its own batch, which
// lets the tests compare whole lists in order.
class EventsTest : public HostTest {
 protected:
  // What comes of one batch, delivered on this thread.
  Events Tell(const Sim::Batch& batch) {
    machine.Deliver(batch);
    return TakeEvents();
  }
  Events Arrive(Sim::Node& node) {
    // Restore serves a node that was just added as well as one that Depart took away, so a test
    // can bring the same node back.
    machine.Restore(node);
    return Tell({Sim::Arrived(node)});
  }
  // A template, since props belongs to the concrete node type and not to Sim::Node.
  template <class Node> Events Sicken(Node& node) {
    node.props.health = VDS_H_FAILING;
    return Tell({Sim::Changed(node)});
  }
  Events Depart(Sim::Node& node) {
    // By the time the notice is delivered the node is off the machine, so what the library tells
    // of it must come from what it already held.
    machine.Remove(node);
    return Tell({Sim::Departed(node)});
  }
};

// ---- Arrays

TEST_F(EventsTest, ArrayAndDriveComeChangeAndGo) {
  Sim::HwProvider& provider = machine.AddHwProvider(VDS_HWT_SAS);
  Start();
  Sim::Array& array = machine.AddArray(provider);
  EXPECT_EQ(Arrive(array), (Events{{ArrayArrived, array.id}}));
  EXPECT_EQ(Sicken(array), (Events{{ArrayModified, array.id}}));

  Sim::Drive& drive = machine.AddDrive(array);
  EXPECT_EQ(Arrive(drive), (Events{{PhysicalDiskArrived, drive.id}}));
  // No notice is sent for the array itself. The next one names only the drive, yet yields two
  // events, the drive's first and then the array's.
  array.props.health = VDS_H_DEGRADED;  // noticed along with the drive
  EXPECT_EQ(Sicken(drive), (Events{{PhysicalDiskModified, drive.id}, {ArrayModified, array.id}}));
  EXPECT_EQ(Depart(drive), (Events{{PhysicalDiskDeparted, drive.id}}));
  // The result is dropped on purpose: the call brings the drive back and drains its arrival, so
  // that the removal below is seen alone.
  Arrive(drive);
  machine.Remove(drive);
  // Another kind of notice, VDS_NF_DRIVE_REMOVED, must lead to the same departure. Other events
  // may come with it, hence Contains.
  EXPECT_THAT(Tell({Sim::Notice(VDS_NTT_DRIVE, VDS_NF_DRIVE_REMOVED, drive.id)}),
              Contains(Seen{PhysicalDiskDeparted, drive.id}));

  EXPECT_EQ(Depart(array), (Events{{ArrayDeparted, array.id}}));
}

// The notices that the drives' departures raise for the LUNs on them must not take the place of the LUNs' own.
TEST_F(EventsTest, ArrayTakesItsDrivesAndVirtualDisksAlong) {
  // The second drive carries both LUNs and the first only the mirror, so the departures of the
  // drives touch the LUNs more than once. Each LUN must still be told departed exactly once, after
  // the array and its drives. The controller has no event in the list.
  const auto build = [&] {
    Sim::Array& array = machine.AddArray();
    machine.AddController(array);
    const Sim::Drives drives = machine.AddDrives(array, 2);
    Sim::Lun& mirror = machine.AddLun(array, VDS_LT_MIRROR, 10 * kGiB, drives);
    Sim::Lun& simple = machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, {drives[1]});
    machine.Present(mirror);
    machine.Present(simple);
    return std::pair<Sim::Array*, Events>(&array, {{ArrayDeparted, array.id},
                                                   {PhysicalDiskDeparted, drives[0]->id},
                                                   {PhysicalDiskDeparted, drives[1]->id},
                                                   {VirtualDiskDeparted, mirror.id},
                                                   {VirtualDiskDeparted, simple.id}});
  };
  // Both arrays exist before Start, so the library knows them alike. They differ only in how it
  // learns that they have left: the first by a notice, the second by a refresh.
  const auto [told, toldEvents] = build();
  const auto [swept, sweptEvents] = build();
  Start();

  EXPECT_EQ(Depart(*told), toldEvents);
  machine.Remove(*swept);
  ASSERT_EQ(Refresh(handle), RC::Success);
  // The disks of the first array's LUNs stay on this host; VDS named them for those LUNs, so they are no local disks.
  EXPECT_EQ(TakeEvents(), sweptEvents);
}

// The events carry the LUN's id throughout, even when the notice is about the disk or a volume on
// it. A LUN without a disk here is not told at all.
TEST_F(EventsTest, LunIsAVirtualDiskOnlyWhileThisHostHasItsDisk) {
  Sim::Array& array = machine.AddArray();
  Start();
  Sim::Lun& lun = machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, {});
  EXPECT_THAT(Arrive(lun), IsEmpty());

  Sim::Disk& disk = machine.Present(lun);
  EXPECT_EQ(Arrive(disk), (Events{{VirtualDiskArrived, lun.id}}));
  EXPECT_EQ(Sicken(disk), (Events{{VirtualDiskModified, lun.id}}));
  EXPECT_EQ(Sicken(lun), (Events{{VirtualDiskModified, lun.id}}));
  // Each also holds for an empty list: this rules out events of another kind or id, but does not
  // count them.
  EXPECT_THAT(Arrive(machine.AddVolume(disk)), testing::Each(Seen{VirtualDiskModified, lun.id}));
  // Only the LUN leaves. Its disk remains and must not turn up as a local array in the same batch.
  EXPECT_EQ(Depart(lun), (Events{{VirtualDiskDeparted, lun.id}}));
}

TEST_F(EventsTest, ProviderThatIsNotAcceptedIsSilentAndItsDisksAreLocal) {
  Sim::Array& array = machine.AddArray(VDS_HWT_SAS);
  Sim::Drive& drive = machine.AddDrive(array);
  Sim::Lun& lun = AddPresentedLun(array);
  // The mask has to be changed before Start, as the other fixtures here do too.
  params.providerMask &= ~0x10U;
  Start();
  EXPECT_THAT(Sicken(array), IsEmpty());
  EXPECT_THAT(Sicken(drive), IsEmpty());
  EXPECT_THAT(Sicken(lun), IsEmpty());
  // With its provider left out, the LUN's disk is treated like any local disk: one change gives an
  // array event and a physical disk event, both under the disk's id.
  EXPECT_EQ(Sicken(*lun.disk), (Events{{ArrayModified, lun.disk->id}, {PhysicalDiskModified, lun.disk->id}}));
}

TEST_F(EventsTest, EachBatchHasItsOwnGeneration) {
  Sim::Array& array = machine.AddArray();
  Sim::Drive& drive = machine.AddDrive(array);
  Sim::Controller& controller = machine.AddController(array);
  const Sim::Lun& lun = AddPresentedLun(array);
  Sim::Disk& local = machine.AddDisk();
  machine.AddVolume(local);
  Start();
  std::vector<std::uint32_t> generations;
  // The callback goes on recording until the test ends, so the list has to be checked before the
  // controller's batch adds to what came.
  onEvent = [&](const Event& event) { generations.push_back(event.generation); };
  const std::uint32_t first = TakeSnapshot()->providers[0].generation;

  Sicken(drive);
  Sicken(local);
  // A batch raises the generation by one, however many events it makes. If the snapshot says 5,
  // the drive's single event has 6 and both events of the local disk have 7.
  EXPECT_THAT(generations, ElementsAre(first + 1, first + 2, first + 2));
  Sicken(controller);

  // The controller's change was the third batch, so the snapshot stands at first + 3. That number
  // is on both providers, on both arrays and on the shared array's drive and virtual disk, though
  // the batch named none of them.
  const Snapshot config = TakeSnapshot();
  const Array& shared = config->providers[0].arrays[0];
  const Array& own = config->providers[1].arrays[0];
  EXPECT_EQ(GuidOf(shared.virtualDisks[0].id), lun.id);
  EXPECT_THAT((std::array{config->providers[0].generation, config->providers[1].generation, shared.generation,
                          shared.physicalDisks[0].generation, shared.virtualDisks[0].generation, own.generation}),
              testing::Each(first + 3));
  // What lies below a local array does not follow the count: its physical disk and virtual disk
  // stay at 0.
  EXPECT_EQ(own.physicalDisks[0].generation, 0U);
  EXPECT_EQ(own.virtualDisks[0].generation, 0U);
}

// ---- Local disks

TEST_F(EventsTest, LocalDiskIsAnArrayAndThenAPhysicalDisk) {
  Start();
  std::vector<std::pair<Condition, Condition>> conditions;
  onEvent = [&](const Event& event) {
    // Kinds up to ArrayDeparted are the array events, and event.array is read for those alone. The
    // physical disk events that follow are left out of the list.
    if (event.kind <= ArrayDeparted) conditions.emplace_back(event.array.status, event.array.health);
  };
  Sim::Disk& disk = machine.AddDisk();
  EXPECT_EQ(Arrive(disk), (Events{{ArrayArrived, disk.id}, {PhysicalDiskArrived, disk.id}}));
  EXPECT_EQ(Sicken(disk), (Events{{ArrayModified, disk.id}, {PhysicalDiskModified, disk.id}}));
  EXPECT_EQ(Depart(disk), (Events{{ArrayDeparted, disk.id}, {PhysicalDiskDeparted, disk.id}}));
  // One pair of status and health for each array event: arrival, change, departure. A failing disk
  // keeps a Normal status with Degraded health; once departed, its status is Degraded and its
  // health Unknown.
  EXPECT_THAT(conditions, ElementsAre(std::pair(Condition::Normal, Condition::Normal),
                                      std::pair(Condition::Normal, Condition::Degraded),
                                      std::pair(Condition::Degraded, Condition::Unknown)));
}

TEST_F(EventsTest, DriveWithoutMediaAlsoSpeaksForItsVolume) {
  Sim::Disk& disk = machine.AddRemovableDisk(0);
  Start();
  // Starts at 0, so the check at the end also fails if no event of the volume reached the
  // callback.
  std::uint32_t flags = 0;
  onEvent = [&](const Event& event) {
    if (event.kind == VirtualDiskModified) flags = event.virtualDisk.flags;
  };
  const GUID volume = disk.extents[0].volume->id;
  // Here the volume's event stands between the disk's two, unlike the order for a basic volume in
  // the next test.
  EXPECT_EQ(Sicken(disk),
            (Events{{ArrayModified, disk.id}, {VirtualDiskModified, volume}, {PhysicalDiskModified, disk.id}}));
  EXPECT_EQ(flags, 0xF0000000U);
}

TEST_F(EventsTest, BasicVolumeIsToldAfterItsDisk) {
  Sim::Disk& disk = machine.AddDisk();
  machine.Initialize(disk);
  Start();
  Sim::Volume& volume = machine.AddVolume(disk);
  const auto expect = [&](Events seen, EventType ofVolume, EventType ofDisk) {
    // A longer list is cut to four events. A shorter one is filled up with empty entries, which
    // then fail the comparison.
    seen.resize(4);  // the disk's own notice may follow
    EXPECT_EQ(
        seen,
        (Events{{ArrayModified, disk.id}, {PhysicalDiskModified, disk.id}, {ofVolume, volume.id}, {ofDisk, disk.id}}));
  };
  // The last event speaks of the disk in the volume's terms: the disk was there before Start and
  // stays to the end, yet it is told arrived with the volume and departed with it.
  expect(Arrive(volume), VirtualDiskArrived, PhysicalDiskArrived);
  expect(Sicken(volume), VirtualDiskModified, PhysicalDiskModified);
  volume.accessPaths = {L"E:\\"};
  expect(Tell({Sim::MountPointsChanged(volume)}), VirtualDiskModified, PhysicalDiskModified);
  expect(Depart(volume), VirtualDiskDeparted, PhysicalDiskDeparted);
}

TEST_F(EventsTest, BasicPacksFilesAndOpticalDrivesAreSilent) {
  Start();
  EXPECT_THAT(Arrive(machine.AddPack(machine.basic)), IsEmpty());
  EXPECT_THAT(Arrive(machine.AddDisk(kGiB, VDSBusTypeFileBackedVirtual)), IsEmpty());
  Sim::Disk& optical = machine.AddDisk();
  // Set before the volume is added and the pack announced, so that the library first hears of this
  // disk as an optical drive.
  optical.props.dwDeviceType = FILE_DEVICE_CD_ROM;
  machine.AddVolume(optical);
  EXPECT_THAT(Arrive(*optical.pack), IsEmpty());
}

// The parameter: whether the host has asked for local disks.
class LocalEventsTest : public EventsTest, public testing::WithParamInterface<bool> {
 protected:
  // The two masks are complements: one has only the top bit, the other every bit but that. The
  // base constructor has not called Start, so each test starts with its mask in place.
  LocalEventsTest() { params.providerMask = GetParam() ? 0x80000000 : 0x7FFFFFFF; }
  static Events IfAsked(const Events& expected) { return GetParam() ? expected : Events(); }
};

INSTANTIATE_TEST_SUITE_P(, LocalEventsTest, testing::Bool());

// A basic disk whose pack is offline is no local array of the snapshot: a change of its volume tells the host of no
// virtual disk and no physical disk that it has not been shown.
TEST_P(LocalEventsTest, AVolumeOfADiskInAnOfflinePackIsNotTold) {
  Sim::Disk& disk = machine.AddDisk();
  // Initialize returns the disk's pack, which is offline before the library first sees it.
  machine.Initialize(disk).props.status = VDS_PS_OFFLINE;
  Sim::Volume& volume = machine.AddVolume(disk);
  Start();
  volume.label = L"Archive";
  EXPECT_THAT(Tell({Sim::FileSystemChanged(volume)}), IsEmpty());
}

TEST_P(LocalEventsTest, DynamicPackIsAnArray) {
  Start();
  // No disk is put into the pack, so the events come from the pack's own notices alone.
  Sim::Pack& pack = machine.AddPack(machine.dynamic);
  EXPECT_EQ(Arrive(pack), IfAsked({{ArrayArrived, pack.id}}));
  pack.name = L"Renamed";
  EXPECT_EQ(Tell({Sim::Changed(pack)}), IfAsked({{ArrayModified, pack.id}}));
  EXPECT_EQ(Depart(pack), IfAsked({{ArrayDeparted, pack.id}}));
}

TEST_P(LocalEventsTest, EveryNoticeAboutADynamicDiskIsADeparture) {
  Sim::Disk& first = machine.AddDisk();
  Sim::Disk& second = machine.AddDisk();
  machine.Initialize(first, VDS_PST_GPT, &machine.AddPack(machine.dynamic));
  Sim::Volume& volume = machine.AddVolume(first);
  // The volume now lies on both disks, so a notice about it concerns the second disk as well.
  machine.Extend(volume, second);
  Start();
  EXPECT_EQ(Sicken(first), IfAsked({{ArrayDeparted, first.id}}));
  volume.label = L"Archive";
  // The first disk is told departed again, though the batch before said so already. Both disks of
  // the volume come before the volume's own event, which is an ordinary change.
  EXPECT_EQ(Tell({Sim::FileSystemChanged(volume)}),
            IfAsked({{ArrayDeparted, first.id}, {ArrayDeparted, second.id}, {VirtualDiskModified, volume.id}}));
}

TEST_P(LocalEventsTest, BasicVolumeIsToldOnlyIfAskedFor) {
  Sim::Volume& volume = machine.AddVolume(machine.AddDisk());
  Start();
  // Checks only whether anything is told. Which events come, and in what order, is tested in
  // BasicVolumeIsToldAfterItsDisk.
  EXPECT_EQ(Sicken(volume).empty(), !GetParam());
}

// ---- Callbacks

// A second callback, registered after the fixture's, and a trail of the calls to both.
class CallbackTest : public EventsTest {
 protected:
  // The trail is static and outlives each test, so whatever an earlier one left is cleared before
  // anything can be called back.
  CallbackTest() {
    trail.clear();
    Start();
  }

  static void Note(char callback, const Event& event) {
    trail += callback + std::to_string(static_cast<int>(event.kind));
  }
  // A plain function without an object, as registration takes no context with it. That is why the
  // trail it writes to is static.
  static void Second(const Event& event) { Note('B', event); }

  // A new local disk makes two events, of kinds 1 and 7.
  std::string TrailOfOneBatch() {
    Arrive(machine.AddDisk());
    // Empties the trail as it is returned, so the next call shows its own batch only.
    return std::exchange(trail, {});
  }

  static inline std::string trail;
};

TEST_F(CallbackTest, IsRegisteredOnlyOnce) {
  // Taking away a callback that was not registered succeeds.
  EXPECT_EQ(UnregisterForEvents(handle, Second), RC::Success);
  EXPECT_EQ(RegisterForEvents(handle, Second), RC::Success);
  EXPECT_EQ(RegisterForEvents(handle, Second), RC::InvalidParameter);
  // The refused second registration has left no trace: each event reaches the callback once, and a
  // single removal silences it.
  EXPECT_EQ(TrailOfOneBatch(), "B1B7");
  EXPECT_EQ(UnregisterForEvents(handle, Second), RC::Success);
  EXPECT_EQ(TrailOfOneBatch(), "");
}

TEST_F(CallbackTest, EachGetsTheWholeBatchInTurnEvenIfOneThrows) {
  onEvent = [](const Event& event) {
    Note('A', event);
    // Throws an int, so a handler for std::exception alone would not stop it.
    if (event.kind == ArrayArrived) throw 42;
  };
  RegisterForEvents(handle, Second);
  // The throw at kind 1 costs the first callback nothing of the rest: it still gets 7. The second
  // gets its whole batch only after the first is through, so the order is not A1B1A7B7.
  EXPECT_EQ(TrailOfOneBatch(), "A1A7B1B7");
  EXPECT_EQ(Logged(L"An exception occurred"), 1);
  EXPECT_THAT(Log(), Contains(L"!Talvek: An exception occurred during an event callback\n"));
}

TEST_F(CallbackTest, RegistrationFromACallbackHoldsFromTheNextBatch) {
  onEvent = [this](const Event&) { RegisterForEvents(handle, Second); };
  // Second is registered during this batch's first event, yet does not hear the second one. The
  // fixture's callback writes no trail here, so it stays empty.
  EXPECT_EQ(TrailOfOneBatch(), "");
  onEvent = [this](const Event&) { UnregisterForEvents(handle, Second); };
  // The reverse holds too: removed during the first event, Second still gets all of this batch and
  // is silent from the next.
  EXPECT_EQ(TrailOfOneBatch(), "B1B7");
  EXPECT_EQ(TrailOfOneBatch(), "");
}

enum class Route { Notification, Poll, Refresh, Setting };

// The parameter: the way in which the first event comes, and so the thread and the locks under the callback.
class ReentryTest : public EventsTest, public testing::WithParamInterface<Route> {
 protected:
  // Only the notification names the new drive; on the other routes the library has to find it or
  // raise events by itself. The setting uses the first drive, as the callback removes the second.
  // ASSERT_EQ returns from the function, so it has to be void.
  void Announce(const Sim::Array& array, const Sim::Drive& newDrive) {
    switch (GetParam()) {
      case Route::Notification: return machine.Notify({Sim::Arrived(newDrive)});
      case Route::Poll: ASSERT_EQ(PollOnce(handle), RC::Success); return;
      case Route::Refresh: ASSERT_EQ(Refresh(handle), RC::Success); return;
      case Route::Setting: ASSERT_EQ(SetHotspare(handle, Id(*array.drives[0]), true), RC::Success); return;
    }
  }
};

INSTANTIATE_TEST_SUITE_P(, ReentryTest,
                         testing::Values(Route::Notification, Route::Poll, Route::Refresh, Route::Setting));

TEST_P(ReentryTest, CallbackMayChangeTheTreeUnderItsCaller) {
  Sim::Array& array = machine.AddArray();
  const Sim::Drives drives = machine.AddDrives(array, 2);
  Start();
  const Sim::Drive& newDrive = machine.AddDrive(array);
  std::atomic<bool> entered = false;
  onEvent = [&](const Event&) {
    // The refresh and the renaming below may raise events and so call back again; only the first
    // call may go on, or they would nest without end. It is atomic because the calls can come on
    // different threads.
    if (entered.exchange(true)) return;
    // The callback may run on a thread that is not the test's, so it brings its own Com.
    const Com callbackCom;
    EXPECT_EQ(TakeSnapshot()->providerCount, 2U);
    machine.Remove(*drives[1]);
    EXPECT_EQ(Refresh(handle), RC::Success);
    EXPECT_EQ(SetArrayName(handle, Id(array), u"Renamed"), RC::Success);
  };
  Announce(array, newDrive);

  const Events seen = TakeEvents();
  // Both the caller and the refresh inside the callback can come upon the new drive, but it must
  // be told once. The same goes for the drive removed inside.
  EXPECT_EQ(std::ranges::count(seen, Seen{PhysicalDiskArrived, newDrive.id}), 1);
  EXPECT_EQ(std::ranges::count(seen, Seen{PhysicalDiskDeparted, drives[1]->id}), 1);
  const Snapshot config = TakeSnapshot();
  EXPECT_EQ(Wide(config->providers[0].arrays[0].name), L"Renamed");
  // Two drives at first, one added, one removed.
  EXPECT_EQ(config->providers[0].arrays[0].physicalDiskCount, 2U);
  // The library catches and logs what a callback throws, so a throw inside it would show here and
  // not end the test.
  EXPECT_EQ(Logged(L"An exception occurred"), 0);
}

// The other thread also shows that the poll calls back without a lock.
TEST_F(EventsTest, RefreshDuringAPollLosesNothingThatStillExists) {
  Sim::Array& array = machine.AddArray();
  Sim::Drive& lost = *machine.AddDrives(array, 3)[1];
  machine.AddVolume(*AddPresentedLun(array).disk);
  machine.AddVolume(machine.AddDisk());
  Start();
  // The library has heard of neither change, so the poll must find one drive lost and another new.
  machine.Remove(lost);
  const Sim::Drive& found = machine.AddDrive(array);
  const std::thread::id poller = std::this_thread::get_id();
  int refreshes = 0;
  onEvent = [&](const Event&) {
    // Events that the refresh raises on its own thread end here; otherwise each refresh would
    // start another.
    if (std::this_thread::get_id() != poller) return;
    ++refreshes;
    auto refresh = std::async(std::launch::async, [this] {
      const Com threadCom;
      return Refresh(handle);
    });
    // Waits inside the callback until the other thread is done. If the poll held a lock that
    // Refresh needs, this would never return.
    EXPECT_EQ(refresh.get(), RC::Success);
  };
  EXPECT_EQ(PollOnce(handle), RC::Success);

  Events seen = TakeEvents();
  // How often the array is told modified does not matter. Without those events the list must match
  // exactly: nothing told twice, and nothing departed that still exists.
  std::erase(seen, Seen{ArrayModified, array.id});
  EXPECT_EQ(seen, (Events{{PhysicalDiskArrived, found.id}, {PhysicalDiskDeparted, lost.id}}));
  // Shows that a refresh did run during the poll, without which the list above would prove little.
  EXPECT_GT(refreshes, 0);
}

// Only identification pairs them: the LUN offers no IVdsDisk, the disk no IVdsLun. The LUN is here before its disk,
// and a look-up of the LUN that pairing by identification does not need fails once when the disk arrives.
TEST_F(EventsTest, ADiskIsToldAsItsLunsVirtualDiskThoughALookUpOfTheLunFailsOnce) {
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  Sim::Lun& lun = machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, {});
  lun.Drop(IID_IVdsDisk);
  Start();
  ASSERT_EQ(TakeSnapshot()->providers[0].arrays[0].virtualDiskCount, 0U);
  Sim::Disk* disk = nullptr;
  {
    // One lock covers both steps, so whoever takes it finds the disk either absent or already
    // without IVdsLun, never offering it.
    const auto lock = machine.Lock();
    disk = &machine.Present(lun);
    disk->Drop(IID_IVdsLun);
  }
  // Set after the disk is in place and just before the notice, so the single failure falls to the
  // handling of the arrival.
  machine.Fail("IVdsService::GetObject", E_FAIL, {.node = &lun, .times = 1});
  EXPECT_THAT(Tell({Sim::Arrived(*disk)}), Contains(Seen{VirtualDiskArrived, lun.id}));
  // Without this the test could pass though the look-up was never tried.
  EXPECT_TRUE(machine.FaultReached());
  EXPECT_EQ(TakeSnapshot()->providers[0].arrays[0].virtualDiskCount, 1U);
}

}  // namespace
}  // namespace Talvek::Testing
