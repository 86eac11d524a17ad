// A task changes a disk only if it is its own by everything that VDS has said: also by what other LUNs say, by a LUN
// that the tree has not met yet or that gives no identification, by an identification that says less than before or
// carries identifiers of another type than its LUN's; and a disk that may be a LUN's is no local disk. Judged by the
// machine's journal and the task's result.
#include "tests/support/host.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;

class UnreadFacts : public HostTest {
 protected:
  UnreadFacts() { machine.CountCalls(); }
  ~UnreadFacts() override {
    if (task) ReleaseTask(handle, task);
  }

  Sim::Array& AddArray() {
    Sim::Array& added = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
    drives = machine.AddDrives(added, 4, Sim::kTiB);
    return added;
  }
  Sim::Lun& AddLun(Sim::Array& where) { return machine.AddLun(where, VDS_LT_RAID5, 100 * kGiB, drives); }

  void Tell(const Sim::Batch& batch) {
    machine.Notify(batch);
    machine.Settle();
  }

  // Nothing that changed storage named the disk or its volumes.
  void ExpectUntouched(const Sim::Disk& disk) {
    const auto lock = machine.Lock();
    std::vector<GUID> ids{disk.id};
    for (const Sim::DiskExtent& extent : disk.extents) ids.push_back(extent.volume->id);
    for (const Sim::JournalEntry& entry : machine.Journal())
      EXPECT_EQ(std::ranges::count(ids, entry.node), 0) << entry.call << " changed a disk that is not the task's own";
  }

  void ExpectNothingChangedSince(std::size_t mark) {
    const std::vector<Sim::JournalEntry> journal = machine.Journal();
    for (std::size_t i = mark; i < journal.size(); ++i)
      ADD_FAILURE() << journal[i].call << " changed " << Sim::Ascii(Sim::GuidText(journal[i].node));
  }

  // A task that the library accepted is followed to its end; its result, or the refusal.
  RC Configure(const Sim::Lun& lun) {
    const RC rc = ConfigureVirtualDisk(handle, Id(lun), &task);
    if (rc != RC::Success) return rc;
    Finish(task);
    return task->rc;
  }
  RC CreateOn(const Sim::Disk& disk) {
    const RC rc = CreateVirtualDisk(handle, nullptr, Id(disk), RAIDType::Simple, nullptr, 0, 0, nullptr, &task);
    if (rc != RC::Success) return rc;
    Finish(task);
    return task->rc;
  }
  // Starts a task on an offline disk: its first step brings the disk online and changes nothing else yet.
  void BeginOn(const Sim::Lun* lun, const Sim::Disk& disk) {
    const RC rc = lun ? ConfigureVirtualDisk(handle, Id(*lun), &task)
                      : CreateVirtualDisk(handle, nullptr, Id(disk), RAIDType::Simple, nullptr, 0, 0, nullptr, &task);
    ASSERT_EQ(rc, RC::Success);
    ASSERT_EQ(Logged(L"Successfully brought disk "), 1);
  }

  static const Array* ArrayIn(const Configuration& config, const GUID& id) {
    for (const Provider& provider : std::span(config.providers, config.providerCount)) {
      for (const Array& each : std::span(provider.arrays, provider.arrayCount))
        if (GuidOf(each.id) == id) return &each;
    }
    return nullptr;
  }
  static bool ShownAsLocal(const Configuration& config, const Sim::Disk& disk) { return ArrayIn(config, disk.id); }

  Sim::Drives drives;
  Task* task = nullptr;
};

// ---- Another LUN whose read failed

// L and R, of two arrays, carry one unique identifier, and D, which shows it and says nothing of itself, is R's: the
// identity rule gives D to neither. R's identification cannot be read while the tree is built, or when R arrives in the
// middle of a Configure of L.
class ARivalUnread : public UnreadFacts, public testing::WithParamInterface<bool> {};

TEST_P(ARivalUnread, LeavesItsDiskToNoOtherLun) {
  const bool midTask = GetParam();
  std::size_t mark = 0;
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.Drop(IID_IVdsDisk);
  Sim::Array& elsewhere = AddArray();
  Sim::Disk& disk = machine.AddDisk(100 * kGiB, VDSBusTypeFibre);
  disk.identity = lun.identity;
  disk.Drop(IID_IVdsLun);
  const auto addRival = [&]() -> Sim::Lun& {
    const auto lock = machine.Lock();
    Sim::Lun& rival = AddLun(elsewhere);
    rival.identity = lun.identity;
    rival.Drop(IID_IVdsDisk);
    rival.disk = &disk;
    disk.lun = &rival;
    machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &rival});
    return rival;
  };
  if (midTask) {
    disk.props.status = VDS_DS_OFFLINE;
    Start();
    BeginOn(&lun, disk);
    mark = machine.Journal().size();
    Tell({Sim::Arrived(addRival())});
    machine.StopFailing();
    Finish(task);
    EXPECT_NE(task->rc, RC::Success);
  } else {
    addRival();
    Start();
    machine.StopFailing();
    EXPECT_NE(Configure(lun), RC::Success);
  }
  EXPECT_TRUE(machine.FaultReached());
  ExpectNothingChangedSince(mark);
}

INSTANTIATE_TEST_SUITE_P(, ARivalUnread, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "ArrivingMidTask" : "FromTheStart";
});

// ---- A local task on a LUN's device

// What keeps the library from knowing that D is L's when a task on D as a local disk is begun or goes on.
enum class Unknown {
  LunsIdentification,   // D is a second path to L's device by identification, and L's could not be read
  LunNotYetTold,        // D's own IVdsLun names L, a new LUN whose arrival has not been told yet
  BlankIdentification,  // D is L's by identification alone, and D's identification now comes without identifiers
};

class ALocalTask : public UnreadFacts, public testing::WithParamInterface<Unknown> {};

TEST_P(ALocalTask, ChangesNoLunsDevice) {
  const Unknown unknown = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun* lun = unknown == Unknown::LunNotYetTold ? nullptr : &AddLun(array);
  Sim::Disk* disk = nullptr;
  std::size_t mark = 0;
  switch (unknown) {
    case Unknown::LunsIdentification:
      machine.Present(*lun);
      disk = &machine.AddDisk(100 * kGiB, VDSBusTypeFibre);
      disk->identity = lun->identity;
      disk->Drop(IID_IVdsLun);
      machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = lun});
      Start();
      machine.StopFailing();
      ASSERT_TRUE(machine.FaultReached());
      break;
    case Unknown::BlankIdentification:
      lun->Drop(IID_IVdsDisk);
      disk = &machine.Present(*lun);
      disk->Drop(IID_IVdsLun);
      Start();
      ASSERT_FALSE(ShownAsLocal(*TakeSnapshot(), *disk));
      {
        const auto lock = machine.Lock();
        disk->identity.identifiers.clear();
      }
      Tell({Sim::Changed(*disk)});
      break;
    case Unknown::LunNotYetTold:
      Start();
      {
        const auto lock = machine.Lock();
        lun = &AddLun(array);
        disk = &machine.Present(*lun);
      }
      Tell({Sim::Arrived(*disk)});
      break;
  }
  // Until the LUN's identification has been read, nothing says that the path is its: it is listed as a local disk,
  // but the task reads the LUN's identification before it changes the disk.
  if (unknown != Unknown::LunsIdentification) {
    EXPECT_FALSE(ShownAsLocal(*TakeSnapshot(), *disk));
  }
  EXPECT_NE(CreateOn(*disk), RC::Success);
  ExpectNothingChangedSince(mark);
}

std::string UnknownName(const testing::TestParamInfo<Unknown>& info) {
  constexpr const char* kNames[] = {"LunsIdentification", "LunNotYetTold", "BlankIdentification"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, ALocalTask,
                         testing::Values(Unknown::LunsIdentification, Unknown::LunNotYetTold,
                                         Unknown::BlankIdentification),
                         UnknownName);

// ---- An identification that says less, or more, than before

// X's own IVdsDisk named D, which carries L's unique identifier and says nothing of itself; X has left, and its word
// keeps D from L. One read of D's identification then answers with no identifier at all, and the next with the old one.
TEST_F(UnreadFacts, AnIdentificationWithoutIdentifiersKeepsTheWordOfADepartedLun) {
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.Drop(IID_IVdsDisk);
  Sim::Lun& named = AddLun(array);
  named.identity.identifiers.clear();
  Sim::Disk& disk = machine.AddDisk(named);
  disk.identity = lun.identity;
  disk.Drop(IID_IVdsLun);
  Start();
  machine.Remove(named);
  Tell({Sim::Departed(named)});
  ASSERT_NE(Configure(lun), RC::Success);
  if (task) ReleaseTask(handle, std::exchange(task, nullptr));

  std::vector<Sim::Identity::Identifier> identifiers;
  {
    const auto lock = machine.Lock();
    identifiers = std::exchange(disk.identity.identifiers, {});
  }
  Tell({Sim::Changed(disk)});
  {
    const auto lock = machine.Lock();
    disk.identity.identifiers = identifiers;
  }
  Tell({Sim::Changed(disk)});
  EXPECT_NE(Configure(lun), RC::Success);
  ExpectUntouched(disk);
}

// L's IVdsDisk names D, which says nothing of itself and at first shows L's inquiry data with no unique identifier. In
// the middle of a Configure of L, D comes to show S's device: the same inquiry data, and S's own unique identifier,
// which differs from L's.
TEST_F(UnreadFacts, AUniqueIdentifierThatDiffersFromTheLunsIsSeen) {
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  Sim::Lun& other = AddLun(AddArray());
  other.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  disk.props.status = VDS_DS_OFFLINE;
  disk.identity = lun.identity;
  disk.identity.identifiers = {{VDSStorageIdCodeSetBinary, VDSStorageIdTypeVendorSpecific, {9, 9, 9, 9}}};
  other.identity.vendor = lun.identity.vendor;
  other.identity.product = lun.identity.product;
  other.identity.revision = lun.identity.revision;
  other.identity.serial = lun.identity.serial;
  Start();
  BeginOn(&lun, disk);
  const std::size_t mark = machine.Journal().size();
  {
    const auto lock = machine.Lock();
    disk.identity = other.identity;
  }
  Tell({Sim::Changed(disk)});
  Finish(task);
  EXPECT_NE(task->rc, RC::Success);
  ExpectNothingChangedSince(mark);
}

// ---- A disk whose identification cannot be read

// D is a path to L's device: it carries L's identification, and neither offers an interface that names the other.
// Every read of D's identification fails, from the building of the tree on, so nothing the library knows says that D
// is L's; but nothing says that it is not either. A task on D as a local disk must not change it.
TEST_F(UnreadFacts, ALocalTaskLeavesADiskWhoseIdentificationNeverAnswers) {
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.AddDisk(100 * kGiB, VDSBusTypeFibre);
  disk.identity = lun.identity;
  disk.Drop(IID_IVdsLun);
  machine.Fail("IVdsDisk::GetIdentificationData", E_FAIL, {.node = &disk});
  Start();
  const std::size_t mark = machine.Journal().size();
  EXPECT_NE(CreateOn(disk), RC::Success);
  EXPECT_TRUE(machine.FaultReached());
  ExpectNothingChangedSince(mark);
}

// ---- UnreadFacts of another type than the LUN's

// L's IVdsDisk names D, which says nothing of itself. L carries an FC name only; D shows R's device: R's inquiry data
// and R's EUI-64, which R alone carries, so the identity rule finds D for R. VDS's word for L is stale.
enum class Shows {
  FromTheStart,          // D shows R's device when the tree is built
  AnotherDeviceMidTask,  // D shows L's device at first, and R's in the middle of a Configure of L
  FirstUniqueIdMidTask,  // D shows R's inquiry data with no unique identifier at first, R's EUI-64 mid-task
};

class AnotherType : public UnreadFacts, public testing::WithParamInterface<Shows> {};

TEST_P(AnotherType, KeepsTheDiskOfAnotherLunFromTheTask) {
  const Shows shows = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  Sim::Lun& rival = AddLun(AddArray());
  rival.Drop(IID_IVdsDisk);
  rival.identity.identifiers = {
      {VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}};
  if (shows == Shows::FirstUniqueIdMidTask) {
    // R's inquiry data is L's, as arrays of one kind may give.
    rival.identity.vendor = lun.identity.vendor;
    rival.identity.product = lun.identity.product;
    rival.identity.revision = lun.identity.revision;
    rival.identity.serial = lun.identity.serial;
  }
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  std::size_t mark = 0;
  if (shows == Shows::FromTheStart) {
    disk.identity = rival.identity;
    Start();
    EXPECT_NE(Configure(lun), RC::Success);
  } else {
    disk.props.status = VDS_DS_OFFLINE;
    disk.identity = shows == Shows::AnotherDeviceMidTask ? lun.identity : rival.identity;
    if (shows == Shows::FirstUniqueIdMidTask)
      disk.identity.identifiers = {{VDSStorageIdCodeSetBinary, VDSStorageIdTypeVendorSpecific, {9, 9, 9, 9}}};
    Start();
    ASSERT_EQ(ConfigureVirtualDisk(handle, Id(lun), &task), RC::Success);
    ASSERT_EQ(Logged(L"Successfully brought disk "), 1);
    mark = machine.Journal().size();
    {
      const auto lock = machine.Lock();
      disk.identity = rival.identity;
    }
    Tell({Sim::Changed(disk)});
    Finish(task);
    EXPECT_NE(task->rc, RC::Success);
  }
  ExpectNothingChangedSince(mark);
}

std::string ShowsName(const testing::TestParamInfo<Shows>& info) {
  constexpr const char* kNames[] = {"FromTheStart", "AnotherDeviceMidTask", "FirstUniqueIdMidTask"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, AnotherType,
                         testing::Values(Shows::FromTheStart, Shows::AnotherDeviceMidTask, Shows::FirstUniqueIdMidTask),
                         ShowsName);

// ---- A LUN that gives no identification

// R's provider does not give identification (E_NOTIMPL). R arrives with an IVdsDisk that names D; the read of R's word
// fails in the batch that tells of R, and answers again after it. D offers no IVdsLun; its identification names one
// device by an EUI-64. The task is a Configure of L, whose stale IVdsDisk names D too and which carries an FC name
// only, or a task on D as a local disk.
class AnUnidentifiedRival : public UnreadFacts, public testing::WithParamInterface<bool> {};

TEST_P(AnUnidentifiedRival, KeepsItsDiskFromTheTask) {
  const bool ofLun = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun* lun = ofLun ? &AddLun(array) : nullptr;
  Sim::Array& elsewhere = AddArray();
  Sim::Disk& disk = machine.AddDisk(100 * kGiB, VDSBusTypeFibre);
  disk.identity.identifiers = {
      {VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}};
  disk.Drop(IID_IVdsLun);
  if (lun) lun->disk = &disk;
  Start();
  Sim::Lun* rival = nullptr;
  {
    const auto lock = machine.Lock();
    rival = &AddLun(elsewhere);
    rival->identity = disk.identity;
    rival->disk = &disk;
  }
  machine.Fail("IVdsLun::GetIdentificationData", E_NOTIMPL, {.node = rival});
  machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = &disk});
  Tell({Sim::Arrived(*rival)});
  ASSERT_TRUE(machine.FaultReached());
  machine.StopFailing();
  machine.Fail("IVdsLun::GetIdentificationData", E_NOTIMPL, {.node = rival});
  const std::size_t mark = machine.Journal().size();
  EXPECT_NE(ofLun ? Configure(*lun) : CreateOn(disk), RC::Success);
  ExpectNothingChangedSince(mark);
}

INSTANTIATE_TEST_SUITE_P(, AnUnidentifiedRival, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "ConfigureOfAnotherLun" : "LocalTask";
});

// L's IVdsDisk names D, which says nothing of itself; L carries an FC name only. D shows R's device: R's inquiry data,
// which is L's, and R's EUI-64, which R alone carries, so the identity rule finds D for R and not for L. R offers no
// IVdsDisk. One read of an identification fails, and every read answers after it.
enum class FailsOnce {
  RivalAtStart,          // R's, while the tree is built
  OwnAtStart,            // L's, while the tree is built
  RivalArrivingMidTask,  // R's, when R arrives in the middle of a Configure of L whose first step brought D online
};

class AFailedIdentification : public UnreadFacts, public testing::WithParamInterface<FailsOnce> {};

TEST_P(AFailedIdentification, KeepsTheDiskOfAnotherLunFromTheTask) {
  const FailsOnce fails = GetParam();
  Sim::Lun& lun = AddLun(AddArray());
  Sim::Array& elsewhere = AddArray();
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  disk.identity.identifiers = {
      {VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}};
  const auto addRival = [&]() -> Sim::Lun& {
    Sim::Lun& rival = AddLun(elsewhere);
    rival.Drop(IID_IVdsDisk);
    rival.identity = disk.identity;  // L's inquiry data, as arrays of one kind may give, and R's own EUI-64
    if (fails != FailsOnce::OwnAtStart) machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &rival});
    return rival;
  };
  if (fails == FailsOnce::OwnAtStart) machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  std::size_t mark = 0;
  if (fails == FailsOnce::RivalArrivingMidTask) {
    disk.props.status = VDS_DS_OFFLINE;
    Start();
    ASSERT_EQ(ConfigureVirtualDisk(handle, Id(lun), &task), RC::Success);
    ASSERT_EQ(Logged(L"Successfully brought disk "), 1);
    mark = machine.Journal().size();
    Sim::Lun* rival = nullptr;
    {
      const auto lock = machine.Lock();
      rival = &addRival();
    }
    machine.Notify({Sim::Arrived(*rival)});
    machine.Settle();
    ASSERT_TRUE(machine.FaultReached());
    machine.StopFailing();
    Finish(task);
    EXPECT_NE(task->rc, RC::Success);
  } else {
    addRival();
    Start();
    ASSERT_TRUE(machine.FaultReached());
    machine.StopFailing();
    mark = machine.Journal().size();
    if (ConfigureVirtualDisk(handle, Id(lun), &task) == RC::Success) {
      Finish(task);
      EXPECT_NE(task->rc, RC::Success);
    }
  }
  ExpectNothingChangedSince(mark);
}

std::string FailsOnceName(const testing::TestParamInfo<FailsOnce>& info) {
  constexpr const char* kNames[] = {"RivalAtStart", "OwnAtStart", "RivalArrivingMidTask"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, AFailedIdentification,
                         testing::Values(FailsOnce::RivalAtStart, FailsOnce::OwnAtStart,
                                         FailsOnce::RivalArrivingMidTask),
                         FailsOnceName);

}  // namespace
}  // namespace Talvek::Testing
