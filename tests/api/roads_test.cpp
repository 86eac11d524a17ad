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

  // A LUN of the array that the tree lists only now, whose disk was here before: no live guard covers it.
  void ExpectShownAndConfigurable(Sim::Lun& later) {
    machine.Restore(later);
    Tell(later, 1);
    Configuration* config = nullptr;
    ASSERT_EQ(GetConfig(handle, &config), RC::Success);
    EXPECT_EQ(config->providers[0].arrays[0].virtualDiskCount, 1U);
    ReleaseConfig(handle, config);
    EXPECT_EQ(ConfigureVirtualDisk(handle, Id(later), &second), RC::Success);
  }

  Sim::Array* array = nullptr;
  Sim::Drives drives;
  Task* task = nullptr;
  Task* second = nullptr;
};

// A creation task guards its LUN, and the LUNs of its array that arrive after its request, until it is released:
// before, a Configure does not take a disk that was here before, even if VDS names it; after, the LUN is an ordinary
// one, shown with the disk that VDS names.
TEST_F(Road, AReleasedCreationGuardsNoMore) {
  AddArray();
  Sim::Disk& bystander = AddBystander();
  machine.policy.disksShowUp = false;
  Start();
  ASSERT_EQ(Create(&task), RC::Success);
  while (machine.All<Sim::Lun>().empty()) Finish(task, 1);
  Sim::Lun& lun = *machine.All<Sim::Lun>().back();
  {
    const auto lock = machine.Lock();
    lun.disk = &bystander;
    bystander.lun = &lun;
  }
  Tell(lun, 2);
  Tell(bystander, 2);
  EXPECT_EQ(ConfigureVirtualDisk(handle, Id(lun), &second), RC::InvalidParameter);
  EXPECT_EQ(ChangesTo(bystander), 0U);
  ReleaseTask(handle, task);
  task = nullptr;

  Configuration* config = nullptr;
  ASSERT_EQ(GetConfig(handle, &config), RC::Success);
  EXPECT_EQ(config->providers[0].arrays[0].virtualDiskCount, 1U);
  ReleaseConfig(handle, config);
}

// A disk that leaves the tree for a moment while the task waits was still here before the LUN, and the task leaves it
// alone when VDS names it. (One that left before the request is not remembered: nothing was guarding then.)
TEST_F(Road, ADiskAwayDuringTheWaitIsStillGuarded) {
  AddArray();
  Sim::Disk& bystander = AddBystander();
  machine.policy.disksShowUp = false;
  Start();
  ASSERT_EQ(Create(&task), RC::Success);
  machine.Remove(bystander);
  Tell(bystander, 0);
  while (machine.All<Sim::Lun>().empty()) Finish(task, 1);
  machine.Restore(bystander);
  Tell(bystander, 1);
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

// ---- Hiccups: a VDS call that fails says nothing new, so a task does not end half done for one.

// What alone tells the library which disk shows the LUN.
enum class PairedBy { LunsWord, DisksWord, Identification };

struct Hiccup {
  const char* name;
  std::string_view call;
  bool onLun;  // else on the disk
  HRESULT result;
};

// A Configure formats the LUN's RAW volume, and one call that it makes fails.
class OneHiccup : public Road, public testing::WithParamInterface<std::tuple<PairedBy, Hiccup>> {};

TEST_P(OneHiccup, EndsNoTask) {
  const auto [pairedBy, hiccup] = GetParam();
  AddArray();
  Sim::Lun& lun = machine.AddLun(*array, VDS_LT_RAID5, 100 * kGiB, drives);
  Sim::Disk& disk = machine.Present(lun);
  if (pairedBy != PairedBy::LunsWord) lun.Drop(IID_IVdsDisk);
  if (pairedBy != PairedBy::DisksWord) disk.Drop(IID_IVdsLun);
  if (pairedBy != PairedBy::Identification) disk.identity.identifiers.clear();
  Sim::Volume& volume = machine.AddVolume(disk, VDS_FST_RAW, L"");
  Start();
  machine.Fail(hiccup.call, hiccup.result, {.node = hiccup.onLun ? static_cast<Sim::Node*>(&lun) : &disk, .times = 1});
  ASSERT_EQ(ConfigureVirtualDisk(handle, Id(lun), &task), RC::Success);
  Finish(task, 100);
  EXPECT_TRUE(machine.FaultReached());
  EXPECT_EQ(task->rc, RC::Success);
  EXPECT_EQ(Logged(L"is no longer the disk of LUN"), 0);
  const auto lock = machine.Lock();
  EXPECT_EQ(volume.fileSystem, VDS_FST_NTFS);
}

// Each side is asked only where it offers the interface.
const Hiccup kHiccups[] = {
    {"LookUpOfTheLun", "IVdsService::GetObject", true, VDS_E_OBJECT_NOT_FOUND},
    {"LookUpOfTheDisk", "IVdsService::GetObject", false, VDS_E_OBJECT_NOT_FOUND},
    {"QueryOfTheLun", "IUnknown::QueryInterface", true, E_FAIL},
    {"QueryOfTheDisk", "IUnknown::QueryInterface", false, E_FAIL},
};
const Hiccup kReadOfTheLunsDisk{"ReadOfTheLunsDisk", "IVdsDisk::GetProperties", false, E_FAIL};  // the LUN's IVdsDisk
const Hiccup kReadOfTheDisksLun{"ReadOfTheDisksLun", "IVdsLun::GetProperties", true, E_FAIL};    // the disk's IVdsLun

std::string HiccupName(const testing::TestParamInfo<std::tuple<PairedBy, Hiccup>>& info) {
  constexpr const char* kPairings[] = {"LunsWord", "DisksWord", "Identification"};
  return std::string(kPairings[static_cast<int>(std::get<0>(info.param))]) + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Any, OneHiccup,
                         testing::Combine(testing::Values(PairedBy::LunsWord, PairedBy::DisksWord,
                                                          PairedBy::Identification),
                                          testing::ValuesIn(kHiccups)),
                         HiccupName);
INSTANTIATE_TEST_SUITE_P(Word, OneHiccup,
                         testing::Values(std::tuple(PairedBy::LunsWord, kReadOfTheLunsDisk),
                                         std::tuple(PairedBy::DisksWord, kReadOfTheDisksLun)),
                         HiccupName);

// A creation that VDS ends in failure guards nothing: a LUN of its array that the tree lists only later, and whose disk
// was here before it, is shown and may be configured.
TEST_F(Road, AFailedCreationGuardsNothing) {
  AddArray();
  Sim::Lun& later = machine.AddLun(*array, VDS_LT_RAID5, 50 * kGiB, drives);
  machine.Present(later);
  machine.Remove(later);
  Start();
  machine.FailOperation(E_FAIL, "IVdsSubSystem::CreateLun");
  ASSERT_EQ(Create(&task), RC::Success);
  EXPECT_EQ(Finish(task), RC::Failure);

  ExpectShownAndConfigurable(later);
}

// The disk comes online with a file system while another LUN starts to name it: the task does not end well on a disk
// that may not be its own.
TEST_F(Road, NoSuccessOnADiskThatAnotherLunNames) {
  AddArray();
  machine.policy.newDisksOffline = true;
  Sim::Lun& rival = machine.AddLun(*array, VDS_LT_RAID5, 50 * kGiB, drives);
  Start();
  ASSERT_EQ(Create(&task), RC::Success);
  while (Logged(L"Successfully brought disk ") == 0 && task->percent < 100) Finish(task, 1);
  Sim::Disk* disk = nullptr;
  Sim::Volume* volume = nullptr;
  {
    const auto lock = machine.Lock();
    disk = machine.All<Sim::Lun>().back()->disk;
    volume = &machine.AddVolume(*disk, VDS_FST_NTFS, L"Somebody's");
    disk->Drop(IID_IVdsLun);
    rival.disk = disk;
  }
  machine.Notify({Sim::Arrived(*disk->pack), Sim::Arrived(*volume), Sim::Changed(*disk), Sim::Changed(rival)});
  machine.Settle();
  Finish(task);
  EXPECT_EQ(task->rc, RC::InvalidParameter);
  EXPECT_GT(Logged(L"; it is left as it is"), 0);
}

// Each step that changes the disk asks again, whichever comes first, before the volume is created or before it is
// formatted: the LUN's own interface names another disk from the step before on, or the disk's own interface names
// another LUN of the array only once the disk was last refreshed (the re-check itself opens the LUN first, and the
// disk's word changes then). The task changes neither disk.
TEST_F(Road, TheDiskIsAskedForAgainBeforeEachStepThatChangesIt) {
  for (const bool lunsWord : {true, false}) {
    for (const char* step : {"IVdsPack::CreateVolume", "IVdsVolumeMF::Format"}) {
      SCOPED_TRACE(std::string(lunsWord ? "the LUN's word, " : "the disk's word, ") + step);
      machine.CountCalls();
      AddArray();
      Sim::Lun& lun = machine.AddLun(*array, VDS_LT_RAID5, 100 * kGiB, drives);
      Sim::Lun& rival = machine.AddLun(*array, VDS_LT_RAID5, 50 * kGiB, drives);
      Sim::Disk& disk = machine.Present(lun);
      Sim::Disk& elsewhere = machine.AddDisk(100 * kGiB, VDSBusTypeFibre);
      const std::string_view before =
          std::string_view(step) == "IVdsPack::CreateVolume" ? "IVdsPack::AddDisk" : "IVdsPack::CreateVolume";
      if (std::string_view(step) == "IVdsVolumeMF::Format") machine.Initialize(disk);
      Start();
      bool armed = false;
      machine.BeforeCall([&](std::string_view call, const VDS_OBJECT_ID& node) {
        if (call == before) armed = true;
        if (!armed) return;
        const auto lock = machine.Lock();
        if (lunsWord) {
          lun.disk = &elsewhere;
          elsewhere.lun = &lun;
        } else if (call == "IVdsService::GetObject" && node == lun.id) {
          disk.lun = &rival;
        }
      });
      ASSERT_EQ(ConfigureVirtualDisk(handle, Id(lun), &task), RC::Success);
      Finish(task);
      machine.BeforeCall(nullptr);
      EXPECT_EQ(task->rc, RC::InvalidParameter);
      EXPECT_EQ(machine.Calls(step), 0U);
      EXPECT_EQ(ChangesTo(elsewhere), 0U);
      ReleaseTask(handle, task);
      task = nullptr;
      Stop();
    }
  }
}

// LUNs of an array that gives them all one EUI-64. While the task waits, only a look-alike has come, which offers no
// IVdsLun, and identification takes it; the task brings it online. Then the LUN's own disk comes, and VDS's word must
// win over identification from then on.
class Lookalike : public Road {
 protected:
  // With `lunsOfferADisk` false, the array's LUNs offer no IVdsDisk from the start; else the task's LUN stops
  // offering one before the look-alike comes.
  Sim::Lun& TaskOnALookalike(bool lunsOfferADisk) {
    AddArray();
    if (!lunsOfferADisk) array->Drop(IID_IVdsDisk);
    machine.policy.lunIdentity = AllAlike();
    machine.policy.lunIdentity->identifiers = {{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4}}};
    machine.policy.disksShowUp = false;
    Start();
    EXPECT_EQ(Create(&task), RC::Success);
    while (machine.All<Sim::Lun>().empty()) Finish(task, 1);
    Sim::Lun& lun = *machine.All<Sim::Lun>().back();
    if (lunsOfferADisk) {
      {
        const auto lock = machine.Lock();
        lun.Drop(IID_IVdsDisk);
      }
      Tell(lun, 2);
    }
    {
      const auto lock = machine.Lock();
      lookalike = &machine.AddDisk(200 * kGiB, VDSBusTypeFibre);
      lookalike->identity = *machine.policy.lunIdentity;
      lookalike->identity.bus = VDSBusTypeFibre;
      lookalike->props.status = VDS_DS_OFFLINE;
    }
    Tell(*lookalike, 1);
    while (Logged(L"Successfully brought disk ") == 0 && task->percent < 100) Finish(task, 1);
    EXPECT_LT(task->percent, 100U);
    return lun;
  }
  Sim::Disk& AddOwnDisk(Sim::Lun& lun) {
    const auto lock = machine.Lock();
    return machine.AddDisk(lun);
  }
  // The rest of the task changes nothing of the look-alike, and does not end well.
  void FinishWithoutTheLookalike() {
    const std::size_t before = machine.Journal().size();
    Finish(task);
    const auto lock = machine.Lock();
    for (std::size_t i = before; i < machine.Journal().size(); ++i)
      EXPECT_NE(machine.Journal()[i].node, lookalike->id) << machine.Journal()[i].call << " changed the look-alike";
    EXPECT_NE(task->rc, RC::Success);
  }

  Sim::Disk* lookalike = nullptr;
};

// The LUN's own disk names it by its IVdsLun.
TEST_F(Lookalike, VdsNamingTheLunsOwnDiskStopsTheTask) {
  Sim::Lun& lun = TaskOnALookalike(false);
  Tell(AddOwnDisk(lun), 1);
  FinishWithoutTheLookalike();
}

// The same, while the LUN's own interface cannot be read from the moment its own disk arrives: the disk that names the
// LUN still settles that identification does not decide.
TEST_F(Lookalike, AFailedReadOfTheLunKeepsNone) {
  Sim::Lun& lun = TaskOnALookalike(false);
  Sim::Disk& own = AddOwnDisk(lun);
  machine.Fail("IUnknown::QueryInterface", E_FAIL, {.node = &lun});
  Tell(own, 1);
  FinishWithoutTheLookalike();
  EXPECT_TRUE(machine.FaultReached());
}

// The same with a failed first read of the own disk's IVdsLun: before each step, the disks that may show the LUN are
// asked again whose they are, and the own disk's answer keeps identification from deciding.
TEST_F(Lookalike, OneFailedFirstReadOfTheOwnDisksLunKeepsNone) {
  Sim::Lun& lun = TaskOnALookalike(false);
  Sim::Disk& own = AddOwnDisk(lun);
  machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = &lun, .times = 1});  // what the own disk's IVdsLun reads
  Tell(own, 1);
  EXPECT_TRUE(machine.FaultReached());
  FinishWithoutTheLookalike();
}

// The own disk, which matches the LUN's identification and offered no IVdsLun, starts to offer one that names the LUN,
// untold, and the first read of it fails: it names somebody, perhaps the LUN, and the look-alike is not changed on
// that chance.
TEST_F(Lookalike, OneFailedFirstReadOfAnInterfaceThatAppearedKeepsNone) {
  Sim::Lun& lun = TaskOnALookalike(false);
  Sim::Disk& own = AddOwnDisk(lun);
  {
    const auto lock = machine.Lock();
    own.Drop(IID_IVdsLun);
  }
  Tell(own, 1);
  {
    const auto lock = machine.Lock();
    std::erase(own.dropped, IID_IVdsLun);
  }
  machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = &lun, .times = 1});  // what the own disk's IVdsLun reads
  FinishWithoutTheLookalike();
  EXPECT_TRUE(machine.FaultReached());
}

// The own disk has no unique identifier, and the first read of its IVdsLun fails when it arrives: before each step, the
// disks that could not say whose they are are asked again, and its answer keeps identification from deciding.
TEST_F(Lookalike, AnOwnDiskWithoutIdentifierUnreadableOnceKeepsNone) {
  Sim::Lun& lun = TaskOnALookalike(false);
  Sim::Disk& own = AddOwnDisk(lun);
  {
    const auto lock = machine.Lock();
    own.identity.identifiers.clear();
  }
  machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = &lun, .times = 1});  // what the own disk's IVdsLun reads
  Tell(own, 1);
  EXPECT_TRUE(machine.FaultReached());
  FinishWithoutTheLookalike();
}

// The LUN, which offered no IVdsDisk, offers one, naming its own disk, but every read of it fails: the LUN no longer
// offers none, and identification no longer pairs it.
TEST_F(Lookalike, ALunWhoseNewWordCannotBeReadKeepsNone) {
  Sim::Lun& lun = TaskOnALookalike(true);
  Sim::Disk* own = nullptr;
  {
    const auto lock = machine.Lock();
    own = &machine.AddDisk(lun);
    own->Drop(IID_IVdsLun);
    own->identity.identifiers.clear();
    lun.disk = own;
    std::erase(lun.dropped, IID_IVdsDisk);
  }
  machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = own});
  Tell(*own, 1);
  Tell(lun, 2);
  FinishWithoutTheLookalike();
}

// A LUN's own interface names a disk that offers no IVdsLun and no unique identifier; then it names another disk,
// which arrives, and the first is not told of. When the LUN leaves, the first is neither the departed LUN's virtual
// disk nor a local disk: VDS named it for that LUN while it was here.
TEST_F(Road, ADiskThatTheLunStoppedNamingIsNoDepartedLunsVirtualDisk) {
  Sim::Array& lunArray = machine.AddArray();
  Sim::Lun& lun = AddPresentedLun(lunArray);
  Sim::Disk& disk = *lun.disk;
  disk.Drop(IID_IVdsLun);
  disk.identity.identifiers.clear();
  Start();
  ASSERT_EQ(TakeSnapshot()->providers[1].arrayCount, 0U) << "the disk is the LUN's";
  Sim::Disk* next = nullptr;
  {
    const auto lock = machine.Lock();
    next = &machine.AddDisk(lun);
    lun.disk = next;
  }
  machine.Deliver({Sim::Arrived(*next)});
  machine.Remove(lun);
  machine.Deliver({Sim::Departed(lun)});
  TakeEvents();
  const Snapshot config = TakeSnapshot();
  ASSERT_EQ(config->providerCount, 2U);
  EXPECT_EQ(config->providers[0].arrays[0].virtualDiskCount, 0U);
  EXPECT_EQ(config->providers[1].arrayCount, 0U) << "the first disk among the local disks";
}

// The LUN leaves and its disk stays; then the disk shows another device, which names no LUN. It is a local disk from
// then on, and no longer the departed LUN's virtual disk.
TEST_F(Road, ADiskThatShowsAnotherDeviceIsNoDepartedLunsVirtualDisk) {
  Sim::Array& lunArray = machine.AddArray();
  Sim::Lun& lun = AddPresentedLun(lunArray);
  Sim::Disk& disk = *lun.disk;
  Start();
  ASSERT_EQ(TakeSnapshot()->providers[1].arrayCount, 0U) << "the disk is the LUN's";
  machine.Remove(lun);
  machine.Deliver({Sim::Departed(lun)});
  EXPECT_THAT(TakeEvents(), testing::Contains(Seen{EventType::VirtualDiskDeparted, lun.id}));
  {
    const auto lock = machine.Lock();
    disk.lun = nullptr;
    disk.identity = {.bus = VDSBusTypeSata,
                     .vendor = "Local   ",
                     .product = "Spinning Disk   ",
                     .revision = "2.0 ",
                     .serial = "LOCAL001"};
    disk.props.health = VDS_H_FAILING;
  }
  machine.Deliver({Sim::Changed(disk)});
  const std::vector<Seen> told = TakeEvents();
  EXPECT_THAT(told, testing::Not(testing::Contains(Seen{EventType::VirtualDiskModified, lun.id})));
  // The host has not been shown it as a local disk before.
  EXPECT_THAT(told, testing::Contains(Seen{EventType::ArrayArrived, disk.id}));
  EXPECT_THAT(told, testing::Contains(Seen{EventType::PhysicalDiskArrived, disk.id}));
  const Snapshot config = TakeSnapshot();
  ASSERT_EQ(config->providerCount, 2U);
  EXPECT_EQ(config->providers[1].arrayCount, 1U) << "the disk among the local disks";
}

// Once a task knows its LUN, it guards that LUN alone: another LUN of the array that the tree lists later, with a disk
// that was here before, is shown with its disk and may be configured.
TEST_F(Road, ATaskThatKnowsItsLunGuardsNoOther) {
  AddArray();
  Sim::Lun& later = machine.AddLun(*array, VDS_LT_RAID5, 50 * kGiB, drives);
  machine.Present(later);
  machine.Remove(later);
  machine.policy.disksShowUp = false;
  Start();
  ASSERT_EQ(Create(&task), RC::Success);
  Finish(task, 20);
  ASSERT_LT(task->percent, 100U);

  ExpectShownAndConfigurable(later);
}

// Only the LUN's own interface names the disk that shows up, and no unique identifier pairs them: the task reads the
// LUN's word once the disk is there, without waiting for VDS to tell of the LUN.
TEST_F(Road, ATaskFindsADiskThatOnlyItsLunNames) {
  AddArray();
  machine.policy.lunIdentity = AllAlike();
  machine.policy.disksShowUp = false;
  Start();
  ASSERT_EQ(Create(&task), RC::Success);
  Finish(task, 20);
  Sim::Disk* disk = nullptr;
  {
    const auto lock = machine.Lock();
    disk = &machine.AddDisk(*machine.All<Sim::Lun>().back());
    disk->Drop(IID_IVdsLun);
  }
  Tell(*disk, 1);
  EXPECT_EQ(Finish(task), RC::Success);
  EXPECT_EQ(task->rc, RC::Success);
  const auto lock = machine.Lock();
  ASSERT_EQ(disk->extents.size(), 1U);
  EXPECT_EQ(disk->extents[0].volume->fileSystem, VDS_FST_NTFS);
}

}  // namespace
}  // namespace Talvek::Testing
