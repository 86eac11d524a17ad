// Notifications and rescans: what reaches the sinks, in which order, and what stays in the tree.
#include <future>

#include "tests/vds/fixture.h"

namespace VDS::Testing {
namespace {

using Events = ServiceTest;
using Rescans = ServiceTest;
using Teardown = ServiceTest;

TEST_F(Teardown, IgnoresALateNotification) {
  Start();
  // This reference keeps the sink alive after the service is gone, so a call can still reach it.
  // The sink has to answer S_OK without one call into VDS, which the equal counts before and after
  // show.
  const auto catcher = machine.Sink();
  service.reset();

  const auto calls = machine.Calls();
  VDS_NOTIFICATION late = Changed(drive);
  EXPECT_EQ(catcher->OnNotify(1, &late), S_OK);
  EXPECT_EQ(machine.Calls(), calls);
}

// Three promises fix the order. The callback reports that it is running, this thread then begins
// the teardown, the call of Unadvise lets the callback go on, and for 20 ms the callback sees that
// reset() has not returned. A teardown that did not wait for the callback would set `destroyed`
// within that time.
TEST_F(Teardown, WaitsForANotificationUnderWay) {
  Start();
  std::promise<void> entered;
  std::promise<void> unadvising;
  std::promise<void> destroyed;
  Listen([&, running = service.get()](const Batch&) {
    entered.set_value();
    unadvising.get_future().wait();
    ASSERT_EQ(destroyed.get_future().wait_for(std::chrono::milliseconds(20)), std::future_status::timeout);
    EXPECT_TRUE(running->FindObject(lun.id));  // takes the tree lock, which the teardown must not hold yet
  });
  machine.BeforeCall([&](std::string_view call, const GUID&) {
    if (call == "IVdsService::Unadvise") unadvising.set_value();
  });
  const auto inFlight = entered.get_future();
  // The fixture holds notifications back. From here on Notify delivers on a thread other than this
  // one, which has to be free to start the teardown while the callback waits.
  machine.Resume();
  machine.Notify({Departed(blankDisk)});
  inFlight.wait();

  service.reset();
  destroyed.set_value();
  machine.Settle();
}

TEST_F(Teardown, OfAFailedStartUnadvisesAndIgnoresALateNotification) {
  Sim::Notifier::SinkRef catcher;
  // The start breaks off at the read of a volume's access paths, when the sink is already advised,
  // so the hook can still pick up a reference to it. The exception has to leave Create unchanged,
  // with no service handed out and nothing left behind.
  machine.BeforeCall([&](std::string_view call, const GUID&) {
    if (call != "IVdsVolumeMF::QueryAccessPaths") return;
    catcher = machine.Sink();
    throw std::bad_alloc();
  });
  EXPECT_THROW(Service::Create(&service), std::bad_alloc);
  EXPECT_FALSE(service);
  EXPECT_EQ(machine.Leaks(), "");

  ASSERT_TRUE(catcher);
  VDS_NOTIFICATION late = Changed(volume);
  EXPECT_EQ(catcher->OnNotify(1, &late), S_OK);
}

TEST_F(Teardown, SurvivesALoggerThatThrows) {
  Start();
  SetLogFunction([](std::wstring) { throw std::bad_alloc(); });
  // unique_ptr::reset is noexcept, so an exception that got out of the destructor would terminate
  // the test program and not merely fail this expectation. The teardown has to contain what its
  // own logging throws.
  EXPECT_NO_THROW(service.reset());
}

TEST_F(Events, DepartureAndReturnInOneBatchAreBothTold) {
  Start();
  // The node stays in the machine, so its arrival can be read. The object from before must be out
  // of the tree and another one findable under the same id. If the two records cancelled out, a
  // client would go on using the old object.
  for (const Sim::Node* node : std::initializer_list<Sim::Node*>{&blankDisk, &volume, &controller, &target, &lun}) {
    const Ref<Object> before = Find(*node);
    const Batch batch{Departed(*node), Arrived(*node)};
    EXPECT_EQ(Tell(batch), batch);
    EXPECT_FALSE(before->InTree());
    EXPECT_TRUE(Find(*node));
  }
}

TEST_F(Events, AnExceptionStrandsNoDepartedObject) {
  Start();
  machine.Remove(blankDisk);
  // Calls into the machine now throw, so the handling of the batch breaks off when the disk is
  // already gone from the machine. The sink turns the exception into RPC_E_SERVERFAULT, and once
  // the hook is cleared a rescan must still be able to drop the disk.
  machine.BeforeCall([](std::string_view, const GUID&) { throw std::bad_alloc(); });
  EXPECT_EQ(machine.Deliver({Departed(blankDisk), Changed(controller)}), RPC_E_SERVERFAULT);
  EXPECT_TRUE(Logged(L"!An exception occurred during event processing\n"));

  machine.BeforeCall(nullptr);
  Rescan();
  EXPECT_FALSE(Find(blankDisk));
}

TEST_F(Events, EverySinkCanStillFindADepartedObjectEvenAfterOneThrows) {
  Start();
  bool found = false;
  // One sink that throws must neither keep the batch from the others nor spoil the S_OK that
  // Unplug expects. The disk is found inside the callback and not after Unplug, so an object
  // leaves the tree once the sinks have been called.
  Listen([](const Batch&) { throw std::runtime_error("host"); });
  Listen([&](const Batch&) { found = static_cast<bool>(Find(blankDisk)); });
  Unplug(blankDisk);
  EXPECT_TRUE(found);
  EXPECT_FALSE(Find(blankDisk));
  EXPECT_TRUE(Logged(L"!An exception occurred during an event callback\n"));
}

TEST_F(Events, ADerivedNoticeReplacesLaterRecordsButNoDepartureAndGoesToTheBack) {
  Start();
  drive.name = controller.name = lun.name = L"Renamed";
  // The LUN lies on the drive, so the drive's change brings a notice for the LUN too. That notice
  // goes to the end and replaces the LUN's own record: drive, LUN, controller is told as drive,
  // controller, LUN.
  EXPECT_THAT(Tell({Changed(drive), Changed(lun), Changed(controller)}),
              ElementsAre(Changed(drive), Changed(controller), Changed(lun)));

  drive.name = L"Not a departure";
  // The drive's change concerns the LUN again, but the departure that follows in the batch stands.
  // Replaced by a change, it would leave the client with a LUN that is no longer in the tree.
  EXPECT_THAT(Tell({Changed(drive), Departed(lun)}), ElementsAre(Changed(drive), Departed(lun)));
  EXPECT_FALSE(Find(lun));
}

TEST_F(Events, AHugeBatchRefreshesTheArrayOnce) {
  Start();
  machine.Remove(controller);
  machine.CountCalls();
  // A refresh for each record would read the array's properties 100,000 times. The refreshes that
  // a batch asks for have to be merged.
  Tell(Batch(100'000, Departed(controller)));
  EXPECT_EQ(machine.Calls("IVdsSubSystem2::GetProperties2"), 1U);
}

TEST_F(Events, AStoredChangeIsToldThoughALaterStepFails) {
  // Each node comes with a step that its refresh takes after the properties, so the new name is
  // already stored when that step fails. If the change were not told then, a later refresh would
  // find the name equal and say nothing.
  const struct {
    const Sim::Node& node;
    Sim::Text& name;
    const char* laterStep;
    std::wstring noun;
  } cases[] = {{drive, drive.name, "IVdsDrive::QueryExtents", L"drive"},
               {lun, lun.name, "IVdsLunIscsi::QueryAssociatedTargets", L"LUN"},
               {target, target.name, "IVdsIscsiTarget::QueryAssociatedLuns", L"iSCSI target"},
               {lunDisk, lunDisk.friendlyName, "IVdsDisk::QueryExtents", L"disk"},
               {volume, volume.name, "IVdsVolumeMF::QueryAccessPaths", L"volume"}};
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.laterStep);
    c.name = L"Renamed";
    machine.Fail(c.laterStep, E_FAIL, {.times = 1});
    EXPECT_THAT(Tell({Changed(c.node)}), ElementsAre(Changed(c.node)));
    EXPECT_TRUE(Logged(L"Failed to refresh modified " + c.noun));

    c.name = L"Gone meanwhile";
    // The same step now answers that the object is deleted. The name has changed here as well, but
    // nothing is told about an object that is gone.
    machine.Fail(c.laterStep, VDS_E_OBJECT_DELETED, {.times = 1});
    EXPECT_THAT(Tell({Changed(c.node)}), IsEmpty());
  }
}

TEST_F(Events, APackTakesNoVolumeOrDiskAwayInSilence) {
  Sim::Disk& second = machine.AddDisk();
  const Sim::Volume& early = machine.AddVolume(second);
  Start();
  // The batch names the pack alone; its volume and its disk are told after it. In the second batch
  // the volume has a record of its own ahead of the pack, and must not be told twice.
  EXPECT_THAT(Unplug(pack), ElementsAre(Departed(pack), Departed(volume), Departed(lunDisk)));

  machine.Remove(*second.pack);
  EXPECT_THAT(Tell({Departed(early), Departed(*second.pack)}),
              ElementsAre(Departed(early), Departed(*second.pack), Departed(second)));
}

TEST_F(Rescans, OfAnUnchangedMachineTellNothingHoweverOddItsAnswers) {
  machine.AddRemovableDisk(0);
  volume.accessPaths = {LR"(E:\)"};
  const std::pair<const char*, Sim::Quirks> cases[] = {{"plain", {}},
                                                       {"null strings", {.nullStrings = true}},
                                                       {"long strings", {.longStrings = true}},
                                                       {"null arrays", {.nullArrays = true}},
                                                       {"null entries", {.nullEntries = true}}};
  for (const auto& [name, quirks] : cases) {
    SCOPED_TRACE(name);
    machine.quirks = quirks;
    // The service starts anew under each quirk, so the tree is built from the same odd answers
    // that the rescan then gets. If the two treated a null or overlong value differently, that
    // would show as a change.
    Start();
    // Without this check, a quirk that kept objects out of the tree would let the comparison pass
    // on a smaller tree.
    EXPECT_TRUE(Find(target) && Find(volume));
    const std::wstring before = DumpTree();
    EXPECT_THAT(Rescan(), IsEmpty());
    EXPECT_EQ(DumpTree(), before);
  }
}

TEST_F(Rescans, ThatOverlapSweepOnlyWhatIsGone) {
  Start();
  const Sim::Disk& newcomer = machine.AddDisk();
  machine.Remove(blankDisk);
  Batch toldMeanwhile;
  // The second rescan runs from start to end inside the first one's notice of the newcomer. It
  // takes the whole record, the newcomer's arrival included, and sweeps the blank disk, so the
  // first returns nothing. Its own notice begins with the departure and so starts no third rescan.
  Listen([&](const Batch& batch) {
    // The first rescan's sink waits for the thread that runs the second.
    if (batch.front() == Arrived(newcomer))
      toldMeanwhile = std::async(std::launch::async, [&] { return Rescan(); }).get();
  });
  EXPECT_THAT(Rescan(), IsEmpty());
  EXPECT_THAT(toldMeanwhile, ElementsAre(Arrived(newcomer), Departed(blankDisk)));

  const auto rescanOften = [&] {
    for (int i = 0; i < 20; ++i) EXPECT_THAT(Rescan(), IsEmpty());
  };
  // Both threads rescan 20 times at once. A sweep that took objects for gone because of the
  // other's progress would show as a departure on one of them. The future's destructor waits for
  // the thread, so it ends before the fixture does.
  const auto other = std::async(std::launch::async, rescanOften);
  rescanOften();
}

TEST_F(Rescans, KeepWhatTheServiceFailedToList) {
  Start();
  const std::wstring before = DumpTree();
  for (const char* query :
       {"IVdsServiceHba::QueryHbaPorts", "IVdsService::QueryProviders", "IVdsService::QueryUnallocatedDisks"}) {
    SCOPED_TRACE(query);
    machine.Fail(query);
    // A list that failed does not say what exists. Taken for an empty list, it would make objects
    // depart that are still there.
    EXPECT_THAT(Rescan(), IsEmpty());
    EXPECT_TRUE(machine.FaultReached());
    EXPECT_EQ(DumpTree(), before);
    machine.StopFailing();
  }

  machine.Fail("IVdsService::QueryProviders");
  machine.Remove(blankDisk);
  EXPECT_THAT(Rescan(), ElementsAre(Departed(blankDisk))) << "the other kinds are still swept";
}

TEST_F(Rescans, KeepTheChildrenOfAnArrayThatCannotBeRead) {
  Start();
  const std::wstring before = DumpTree();
  // A rescan reads the array in its provider's list, and then in its own refresh; both ways of reading may fail.
  const auto failRefresh = [&](HRESULT result, int after) {
    machine.Fail("IVdsSubSystem2::GetProperties2", result, {.times = 1, .after = after});
    machine.Fail("IVdsSubSystem::GetProperties", result, {.times = 1});
  };
  // The first number is how many reads by GetProperties2 succeed before one fails: 0 hits the read
  // in the provider's list, 1 lets that pass and hits the array's own refresh. The log line tells
  // which was reached.
  for (const auto& [after, logged] : {std::pair(0, L"Failed to get properties enumerating subsystems"),
                                      std::pair(1, L"Failed to refresh modified subsystem ")}) {
    failRefresh(E_FAIL, after);
    EXPECT_THAT(Rescan(), IsEmpty()) << logged;
    EXPECT_TRUE(Logged(logged));
    EXPECT_EQ(DumpTree(), before) << logged;
    EXPECT_THAT(Rescan(), IsEmpty()) << logged;
  }

  failRefresh(VDS_E_OBJECT_DELETED, 1);
  EXPECT_THAT(Rescan(), testing::IsSupersetOf({Departed(array), Departed(drive)}))
      << "an array that is gone takes its children along";
}

TEST_F(Rescans, SweepAReadableArrayBesideOneThatCannotBeRead) {
  auto& provider = static_cast<Sim::HwProvider&>(*array.parent);
  Sim::Array& sibling = machine.AddArray(provider);
  Sim::Drive& siblingDrive = machine.AddDrive(sibling);
  const Sim::Lun& siblingLun = machine.AddLun(sibling, VDS_LT_SIMPLE, Sim::kGiB, {&siblingDrive});
  Sim::Controller& spareController = machine.AddController(array);
  Sim::Drive& spareDrive = machine.AddDrive(array);
  // The provider lists the fixture's array first, then the sibling.
  const std::pair<const char*, std::function<void()>> cases[] = {
      {"the sibling's properties cannot be read",
       [&] {
         machine.Fail("IVdsSubSystem2::GetProperties2", E_FAIL, {.node = &sibling, .times = 1});
         machine.Fail("IVdsSubSystem::GetProperties", E_FAIL, {.node = &sibling, .times = 1});
       }},
      {"the list fails ahead of the sibling",
       [&] { machine.Fail("IEnumVdsObject::Next", E_FAIL, {.node = &provider, .times = 1, .after = 1}); }}};
  // Either way the fixture's array is read and the sibling is not, so the array's missing children
  // are swept while the sibling keeps its drive and LUN. In the second case `.after = 1` lets one
  // Next through, which yields the fixture's array, and fails the following one.
  for (const auto& [name, fail] : cases) {
    SCOPED_TRACE(name);
    Start();
    machine.Remove(spareController);
    machine.Remove(spareDrive);
    fail();
    EXPECT_THAT(Rescan(), testing::UnorderedElementsAre(Departed(spareController), Departed(spareDrive)));
    EXPECT_TRUE(machine.FaultReached());
    EXPECT_TRUE(Find(sibling) && Find(siblingDrive) && Find(siblingLun));
    EXPECT_TRUE(Find(controller) && Find(drive));

    machine.StopFailing();
    EXPECT_THAT(Rescan(), IsEmpty());
    // Put back so that the next case starts its service on the full machine again.
    machine.Restore(spareController);
    machine.Restore(spareDrive);
  }
}

TEST_F(Rescans, SweepWhatAnArrayFailedToList) {
  Start();
  // In contrast to the service's own lists, an array's list of LUNs that fails counts as empty.
  // The LUN is told as departed although it exists, and as arrived once the query works again.
  machine.Fail("IVdsSubSystem::QueryLuns");
  EXPECT_THAT(Rescan(), ElementsAre(Departed(lun)));
  machine.StopFailing();
  EXPECT_THAT(Rescan(), testing::Contains(Arrived(lun)));
}

}  // namespace
}  // namespace VDS::Testing
