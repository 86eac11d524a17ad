// VDS's word as it stands now: a LUN back under a new id, two LUNs of one unique identifier, a word that a failed read
// leaves unsure, and a LUN that was there before the one whose device it names left. Judged by the machine's journal.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};
const Sim::Identity::Identifier kOtherEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {9, 9, 9, 9, 1, 2, 3, 4}};

class Word : public TaskTest {
 protected:
  // The path of the volume with which the snapshot shows the LUN, or nothing if it is not shown.
  std::optional<std::wstring> ShownPath(const Sim::Lun& lun) {
    const Snapshot config = TakeSnapshot();
    for (const Provider& provider : std::span(config->providers, config->providerCount)) {
      for (const Array& array : std::span(provider.arrays, provider.arrayCount)) {
        for (const VirtualDisk& shown : std::span(array.virtualDisks, array.virtualDiskCount))
          if (GuidOf(shown.id) == lun.id) return Wide(shown.osPath);
      }
    }
    return std::nullopt;
  }
};

// L's disk D holds a volume; S, a SATA disk, is a local disk. A change notice for L, then one for D, finds each
// unreadable once. What the host is shown rests on what was last known: nothing is told, S stays listed, L is shown
// with D's volume as before, and a label of L, which reads both again, ends 0 at once.
TEST_F(Word, AReadThatFailsOnceHidesAndUnpairsNothing) {
  Sim::Lun& lun = AddLun(AddArray());
  Sim::Disk& disk = machine.Present(lun);
  machine.AddVolume(disk, VDS_FST_NTFS, L"Data");
  const Sim::Disk& local = machine.AddDisk();
  Start();
  const std::optional<std::wstring> path = ShownPath(lun);
  ASSERT_TRUE(path && !path->empty());
  TakeEvents();
  for (const Sim::Node* node : std::initializer_list<const Sim::Node*>{&lun, &disk}) {
    machine.Fail("IVdsService::GetObject", E_FAIL, {.node = node, .times = 1});
    Tell({Sim::Changed(*node)});
    ASSERT_TRUE(machine.FaultReached());
  }
  EXPECT_THAT(TakeEvents(), testing::IsEmpty());
  EXPECT_TRUE(ShownAsLocal(local));
  EXPECT_EQ(ShownPath(lun), path);
  EXPECT_EQ(Label(lun, L"Archive"), RC::Success);
  EXPECT_EQ(LabelOf(disk), L"Archive");
}

// L leaves VDS, and its device D comes back under a new id with L's identification: over two notices (L's departure,
// then the newcomer's arrival), or within one rescan, which takes the newcomer in before L leaves the tree. VDS names D
// for the newcomer by both words, or, where neither side offers an interface, identification alone pairs them. Or L
// comes back under its own id. What VDS said of L refuses D to no LUN that came after it: a Configure ends 0 at once.
enum class Back { NewIdOverTwoNotices, NewIdInOneRescan, UnderItsOwnId };

class ALunBack : public Word, public testing::WithParamInterface<std::tuple<bool, Back>> {};

TEST_P(ALunBack, TakesItsDeviceAtOnce) {
  const auto [byIdentification, back] = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& old = AddLun(array);
  Sim::Disk& disk = machine.Present(old);
  if (byIdentification) {
    old.Drop(IID_IVdsDisk);
    disk.Drop(IID_IVdsLun);
  }
  Start();
  machine.Remove(old);
  Sim::Lun* lun = &old;
  if (back == Back::UnderItsOwnId) {
    Tell({Sim::Departed(old)});
    machine.Restore(old);
    Tell({Sim::Arrived(old)});
  } else {
    {
      const auto lock = machine.Lock();
      lun = &AddLun(array);
      lun->identity = old.identity;
      lun->mask = old.mask;
      if (byIdentification) lun->Drop(IID_IVdsDisk);
      lun->disk = &disk;
      disk.lun = lun;
      old.disk = nullptr;
    }
    if (back == Back::NewIdOverTwoNotices) {
      Tell({Sim::Departed(old)});
      Tell({Sim::Arrived(*lun)});
    } else {
      ASSERT_EQ(Refresh(handle), RC::Success);
    }
  }
  EXPECT_EQ(Configure(*lun, kAtOnce), RC::Success);
  EXPECT_TRUE(Formatted(disk));
}

std::string BackName(const testing::TestParamInfo<std::tuple<bool, Back>>& info) {
  constexpr const char* kBack[] = {"NewIdOverTwoNotices", "NewIdInOneRescan", "UnderItsOwnId"};
  return std::string(std::get<0>(info.param) ? "ByIdentification" : "ByBothWords") +
         kBack[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(, ALunBack,
                         testing::Combine(testing::Bool(),
                                          testing::Values(Back::NewIdOverTwoNotices, Back::NewIdInOneRescan,
                                                          Back::UnderItsOwnId)),
                         BackName);

// An array gives its LUNs one identity, with one EUI-64, and its LUNs offer no IVdsDisk. VDS, which matches by that
// identifier, has the IVdsLun of X's disk name L as well, or, on the way of a creation, has the disk of X, which
// arrives while the task waits, name the new LUN. No disk is L's by the words of both sides: a Configure, a label or a
// creation changes neither disk, and the log says why. Where the LUNs offer IVdsDisk, and both words pair each LUN with
// its own disk, each ends 0 at once.
enum class Road { Configure, Label, Creation };

class OneIdentifierOfTwoLuns : public Word, public testing::WithParamInterface<std::tuple<Road, bool>> {};

TEST_P(OneIdentifierOfTwoLuns, LeavesTheDisksToTheWordsOfBothSides) {
  const auto [road, vdsMatchesByIt] = GetParam();
  machine.policy.lunIdentity = {
      .vendor = "Acme", .product = "Virtual Disk", .serial = "ACME0001", .identifiers = {kEui}};
  Sim::Array& array = AddArray();
  if (vdsMatchesByIt) array.Drop(IID_IVdsDisk);
  Sim::Lun& other = AddLun(array);
  Sim::Lun* lun = road == Road::Creation ? nullptr : &AddLun(array);
  Sim::Disk* others = nullptr;
  Sim::Disk* mine = nullptr;
  if (lun) {
    others = &machine.Present(other);  // the first by id
    mine = &machine.Present(*lun);
    if (vdsMatchesByIt) others->lun = lun;
  }
  if (road == Road::Label) {
    machine.AddVolume(*mine, VDS_FST_NTFS, L"Mine");
    machine.AddVolume(*others, VDS_FST_NTFS, L"Other");
  }
  machine.policy.disksShowUp = road != Road::Creation || !vdsMatchesByIt;
  Start();

  RC rc = RC::Success;
  if (road == Road::Configure) rc = Configure(*lun, kAtOnce);
  if (road == Road::Label) rc = Label(*lun, L"New");
  if (road == Road::Creation) {
    rc = CreateOn(array, 20);
    if (vdsMatchesByIt) {
      ASSERT_EQ(rc, RC::TaskRunning);
      {
        const auto lock = machine.Lock();
        lun = machine.All<Sim::Lun>().back();
        others = &machine.AddDisk(other);
        others->lun = lun;
        mine = &machine.AddDisk(*lun);
      }
      Tell({Sim::Arrived(*others), Sim::Arrived(*mine)});
      rc = Follow(RC::Success, kBound);
    } else {
      mine = machine.All<Sim::Lun>().back()->disk;
    }
  }

  ASSERT_NE(mine, nullptr);
  if (others) ExpectUntouched(*others);
  if (road == Road::Label) {
    EXPECT_EQ(LabelOf(*others), L"Other");
  }
  if (vdsMatchesByIt) {
    ExpectRefused(rc);
    ExpectUntouched(*mine);
    EXPECT_EQ(Logged(L"and VDS does not name it and LUN"), 1);
  } else {
    EXPECT_EQ(rc, RC::Success);
    if (road == Road::Label) {
      EXPECT_EQ(LabelOf(*mine), L"New");
    } else {
      EXPECT_TRUE(Formatted(*mine));
    }
  }
}

std::string RoadName(const testing::TestParamInfo<std::tuple<Road, bool>>& info) {
  constexpr const char* kRoads[] = {"Configure", "Label", "Creation"};
  return std::string(kRoads[static_cast<int>(std::get<0>(info.param))]) +
         (std::get<1>(info.param) ? "MatchedByTheIdentifier" : "PairedByBothWords");
}

INSTANTIATE_TEST_SUITE_P(, OneIdentifierOfTwoLuns,
                         testing::Combine(testing::Values(Road::Configure, Road::Label, Road::Creation),
                                          testing::Bool()),
                         RoadName);

// L and D carry one EUI-64, and only identification pairs them (L offers no IVdsDisk, D no IVdsLun). M, of another
// array, carries no unique identifier, and is paired with its own disk E. Either M's IVdsDisk comes to name D, where E
// carries another EUI-64 (so what M said before rules it out as D's), or E's IVdsLun comes to name L, where M offers no
// IVdsDisk (so E would be L's disk, not D). VDS tells it, but what the notice brings to read fails: M's word once, or
// the refresh of the one that changed once, or every call on it from then on. What it said before is not known to hold:
// a Configure of L asks it again before it changes D, and leaves D alone.
// The refresh of the one that changed fails with `failure`, once or from then on; or only M's word fails once. A
// refresh that says the object is not found, or deleted, while it stays in VDS is a failure like any other.
struct Unread {
  const char* name;
  bool lunChanges;
  bool wordOnly;
  HRESULT failure = E_FAIL;
  bool once = true;
};
void PrintTo(const Unread& unread, std::ostream* out) { *out << unread.name; }

class ARivalUnreadOnItsNotice : public Word, public testing::WithParamInterface<Unread> {};

TEST_P(ARivalUnreadOnItsNotice, IsAskedAgainBeforeTheDiskChanges) {
  const Unread& unread = GetParam();
  Sim::Lun& lun = AddLun(AddArray());
  lun.identity.identifiers = {kEui};
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  Sim::Lun& rival = AddLun(AddArray());
  rival.identity.identifiers.clear();
  if (!unread.lunChanges) rival.Drop(IID_IVdsDisk);
  Sim::Disk& its = machine.Present(rival);
  if (unread.lunChanges) its.identity.identifiers = {kOtherEui};
  Start();
  {
    const auto lock = machine.Lock();
    if (unread.lunChanges) {
      rival.disk = &disk;
    } else {
      its.lun = &lun;
    }
  }
  const Sim::Node& changed = unread.lunChanges ? static_cast<const Sim::Node&>(rival) : its;
  if (unread.wordOnly) {
    machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = &disk, .times = 1});  // what M's IVdsDisk reads
  } else {
    machine.Fail("IVdsService::GetObject", unread.failure, {.node = &changed, .times = unread.once ? 1 : INT_MAX});
  }
  Tell({Sim::Changed(changed)});
  ASSERT_TRUE(machine.FaultReached());
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
}

INSTANTIATE_TEST_SUITE_P(, ARivalUnreadOnItsNotice,
                         testing::Values(Unread{"TheLunsWordOnce", true, true}, Unread{"TheLunOnce", true, false},
                                         Unread{"EveryCallOnTheLun", true, false, E_FAIL, false},
                                         Unread{"TheDiskOnce", false, false},
                                         Unread{"EveryCallOnTheDisk", false, false, E_FAIL, false},
                                         Unread{"TheLunNotFoundOnce", true, false, VDS_E_OBJECT_NOT_FOUND},
                                         Unread{"TheLunDeletedOnce", true, false, VDS_E_OBJECT_DELETED},
                                         Unread{"TheDiskNotFoundOnce", false, false, VDS_E_OBJECT_NOT_FOUND},
                                         Unread{"TheDiskDeletedOnce", false, false, VDS_E_OBJECT_DELETED}),
                         [](const testing::TestParamInfo<Unread>& info) { return std::string(info.param.name); });

// A and L, of one array, carry one identity: EUI-64, vendor, product and serial number. D is A's device, and only
// identification pairs them (A offers no IVdsDisk, D no IVdsLun). A leaves, by a notice or at a rescan, and D stays;
// only then L's own IVdsDisk comes to name D. L was there before A left, beside A and as A's look-alike, also where L
// then drops out of VDS and comes back under its own id, by notices or at rescans: D may still be A's device, and a
// Configure of L leaves it alone.
enum class Leaves { ByANotice, AtARescan, AndLBouncesOverTwoNotices, AndLBouncesAtTwoRescans };

class ALookalikeOfALunThatLeft : public Word, public testing::WithParamInterface<Leaves> {};

TEST_P(ALookalikeOfALunThatLeft, DoesNotTakeItsDevice) {
  const Leaves leaves = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& departed = AddLun(array);
  departed.identity.identifiers = {kEui};
  Sim::Disk& disk = machine.Present(departed);
  departed.Drop(IID_IVdsDisk);
  disk.Drop(IID_IVdsLun);
  Sim::Lun& lun = AddLun(array);
  lun.identity = departed.identity;
  Start();
  // VDS's change is heard at a rescan, or by the notice.
  const auto hear = [&](bool atARescan, const VDS_NOTIFICATION& notice) {
    if (!atARescan) return Tell({notice});
    EXPECT_EQ(Refresh(handle), RC::Success);
  };
  machine.Remove(departed);
  hear(leaves == Leaves::AtARescan, Sim::Departed(departed));
  if (leaves >= Leaves::AndLBouncesOverTwoNotices) {
    const bool atRescans = leaves == Leaves::AndLBouncesAtTwoRescans;
    machine.Remove(lun);
    hear(atRescans, Sim::Departed(lun));
    machine.Restore(lun);
    hear(atRescans, Sim::Arrived(lun));
  }
  {
    const auto lock = machine.Lock();
    lun.disk = &disk;
  }
  Tell({Sim::Changed(lun)});
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
  EXPECT_EQ(Logged(L"carries the unique identifier of a LUN that has left"), 1);
}

std::string LeavesName(const testing::TestParamInfo<Leaves>& info) {
  constexpr const char* kNames[] = {"LeftByANotice", "LeftAtARescan", "AndLBouncesOverTwoNotices",
                                    "AndLBouncesAtTwoRescans"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, ALookalikeOfALunThatLeft,
                         testing::Values(Leaves::ByANotice, Leaves::AtARescan, Leaves::AndLBouncesOverTwoNotices,
                                         Leaves::AndLBouncesAtTwoRescans),
                         LeavesName);

}  // namespace
}  // namespace Talvek::Testing
