// More roads to a disk that is not the task's own: creations that the host lets go, disks that come and go, and VDS
// answers that fail once.
#include "tests/support/host.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;

Sim::Identity AllAlike() {
  return {.vendor = "Acme    ", .product = "Virtual Disk    ", .revision = "1.0 ", .serial = "ACME0001"};
}

class Road : public HostTest {
 protected:
  Road() { machine.CountCalls(); }
  ~Road() override {
    if (task) ReleaseTask(handle, task);
    if (second) ReleaseTask(handle, second);
  }
  void AddArray() {
    array = &machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
    drives = machine.AddDrives(*array, 4, Sim::kTiB);
  }
  Sim::Disk& AddBystander() {
    const auto lock = machine.Lock();
    Sim::Disk& disk = machine.AddDisk(200 * kGiB, VDSBusTypeFibre);
    disk.identity = AllAlike();
    disk.identity.bus = VDSBusTypeFibre;
    Sim::Volume& volume = machine.AddVolume(disk, VDS_FST_RAW, L"Payroll", 10 * kGiB);
    volume.usedBytes = 7 * kGiB;
    return disk;
  }
  RC Create(Task** out) {
    const DriveList list(drives);
    return CreateVirtualDisk(handle, nullptr, Id(*array), RAIDType::RAID5, list.bundles.data(), drives.size(),
                             100 * kGiB, nullptr, out);
  }
  RC Finish(Task* t, int seconds = 1000) {
    for (int second = 0; second < seconds; ++second) {
      const RC rc = UpdateTaskProgress(handle, t);
      machine.Advance(1);
      machine.Settle();
      if (rc != RC::Success || t->percent == 100) return rc;
    }
    return RC::Success;
  }
  void Tell(Sim::Node& node, int how) {  // 0 departed, 1 arrived, 2 changed
    machine.Notify({how == 0 ? Sim::Departed(node) : how == 1 ? Sim::Arrived(node) : Sim::Changed(node)});
    machine.Settle();
  }
  std::size_t ChangesTo(const Sim::Disk& disk) {
    const auto lock = machine.Lock();
    std::vector<GUID> ids{disk.id};
    for (const Sim::DiskExtent& extent : disk.extents) ids.push_back(extent.volume->id);
    std::size_t n = 0;
    for (const Sim::JournalEntry& entry : machine.Journal()) {
      if (std::ranges::count(ids, entry.node)) {
        ++n;
        ADD_FAILURE() << entry.call << " changed a disk that is not the task's own";
      }
    }
    return n;
  }

  // An array that gives all its LUNs one EUI-64. A task waits for its LUN's disk, which never comes, while the disk of
  // another host's LUN arrives, which the tree does not know. Gives that LUN.
  Sim::Lun& WaitBesideALookalike(Sim::Disk*& other) {
    AddArray();
    machine.policy.lunIdentity = AllAlike();
    machine.policy.lunIdentity->identifiers = {{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4}}};
    machine.policy.disksShowUp = false;
    Start();
    EXPECT_EQ(Create(&task), RC::Success);
    Finish(task, 20);
    Sim::Lun* otherLun = nullptr;
    {
      const auto lock = machine.Lock();
      otherLun = &machine.AddLun(*array, VDS_LT_RAID5, 50 * kGiB, drives);
      other = &machine.AddDisk(*otherLun);
    }
    return *otherLun;
  }

  Sim::Array* array = nullptr;
  Sim::Drives drives;
  Task* task = nullptr;
  Task* second = nullptr;
};

// A creation task that is released before it has learnt its LUN still guards that LUN: a later Configure does not take
// a disk that was here before, even if VDS names it.
TEST_F(Road, AReleasedCreationStillGuardsItsLun) {
  AddArray();
  Sim::Disk& bystander = AddBystander();
  machine.policy.disksShowUp = false;
  Start();
  ASSERT_EQ(Create(&task), RC::Success);
  ReleaseTask(handle, task);
  task = nullptr;
  machine.Settle();
  ASSERT_FALSE(machine.All<Sim::Lun>().empty());
  Sim::Lun& lun = *machine.All<Sim::Lun>().back();
  {
    const auto lock = machine.Lock();
    lun.disk = &bystander;
    bystander.lun = &lun;
  }
  Tell(lun, 2);
  Tell(bystander, 2);
  const RC rc = ConfigureVirtualDisk(handle, Id(lun), &second);
  if (rc == RC::Success) Finish(second);
  EXPECT_EQ(rc, RC::InvalidParameter);
  EXPECT_EQ(ChangesTo(bystander), 0U);
}

// A disk that was away from the tree for a moment at the request was still here before the LUN, and the task leaves it
// alone when VDS names it.
TEST_F(Road, ADiskAwayAtTheRequestIsStillGuarded) {
  AddArray();
  Sim::Disk& bystander = AddBystander();
  machine.policy.disksShowUp = false;
  Start();
  machine.Remove(bystander);
  Tell(bystander, 0);
  ASSERT_EQ(Create(&task), RC::Success);
  machine.Restore(bystander);
  Tell(bystander, 1);
  while (machine.All<Sim::Lun>().empty()) Finish(task, 1);
  {
    const auto lock = machine.Lock();
    Sim::Lun& lun = *machine.All<Sim::Lun>().back();
    lun.disk = &bystander;
    bystander.lun = &lun;
  }
  Finish(task);
  EXPECT_EQ(task->rc, RC::DiskNotFound);
  EXPECT_EQ(ChangesTo(bystander), 0U);
}

// The look-alike names that LUN itself, and one whose IVdsLun cannot be read is no candidate either.
TEST_F(Road, ADiskWhoseLunCannotBeReadIsNoCandidate) {
  Sim::Disk* other = nullptr;
  machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = &WaitBesideALookalike(other)});
  Tell(*other, 1);
  Finish(task);
  EXPECT_EQ(task->rc, RC::DiskNotFound);
  EXPECT_EQ(ChangesTo(*other), 0U);
}

// The same with one failed call only, just before the deadline.
TEST_F(Road, ADiskWhoseLunCannotBeReadOnceIsNoCandidate) {
  Sim::Disk* other = nullptr;
  Sim::Lun& otherLun = WaitBesideALookalike(other);
  Tell(*other, 1);
  Finish(task, 270);
  ASSERT_NE(task->percent, 100U);
  machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = &otherLun, .times = 1});
  Finish(task);
  EXPECT_EQ(task->rc, RC::DiskNotFound);
  EXPECT_EQ(ChangesTo(*other), 0U);
}

// The task holds the LUN object that it was given. If the tree loses the LUN for a moment and builds it again, the task
// still finds its own disk.
TEST_F(Road, ALunThatTheTreeBuildsAgainKeepsItsTask) {
  AddArray();
  machine.policy.diskDelay = 100;
  Start();
  ASSERT_EQ(Create(&task), RC::Success);
  Finish(task, 20);
  Sim::Lun& lun = *machine.All<Sim::Lun>().back();
  machine.Remove(lun);
  Tell(lun, 0);
  machine.Restore(lun);
  Tell(lun, 1);
  EXPECT_EQ(Finish(task), RC::Success);
  EXPECT_EQ(task->rc, RC::Success);
}

// The pairing may change while the task works: each step that changes the disk asks again whose it is. Here another
// LUN starts to name the disk too, which names neither.
TEST_F(Road, EachStepAsksAgainWhoseTheDiskIs) {
  AddArray();
  machine.policy.newDisksOffline = true;
  Sim::Lun& rival = machine.AddLun(*array, VDS_LT_RAID5, 50 * kGiB, drives);
  Start();
  ASSERT_EQ(Create(&task), RC::Success);
  while (Logged(L"Successfully brought disk ") == 0 && task->percent < 100) Finish(task, 1);
  {
    const auto lock = machine.Lock();
    Sim::Disk& disk = *machine.All<Sim::Lun>().back()->disk;
    disk.Drop(IID_IVdsLun);
    rival.disk = &disk;
  }
  Tell(rival, 2);
  Finish(task);
  EXPECT_EQ(task->rc, RC::InvalidParameter);
  EXPECT_EQ(machine.Calls("IVdsPack::AddDisk") + machine.Calls("IVdsVolumeMF::Format"), 0U);
  EXPECT_GT(Logged(L"; it is left as it is"), 0);
}

// The disk leaves the tree for a moment while the task works, and comes back as another object of the same id: the
// task goes on with it.
TEST_F(Road, ATaskFollowsItsDiskBackIntoTheTree) {
  AddArray();
  machine.policy.newDisksOffline = true;
  Start();
  ASSERT_EQ(Create(&task), RC::Success);
  while (Logged(L"Successfully brought disk ") == 0 && task->percent < 100) Finish(task, 1);
  Sim::Disk* disk = machine.All<Sim::Lun>().back()->disk;
  machine.Remove(*disk);
  Tell(*disk, 0);
  machine.Restore(*disk);
  Tell(*disk, 1);
  Finish(task);
  EXPECT_EQ(task->rc, RC::Success);
}

}  // namespace
}  // namespace Talvek::Testing
