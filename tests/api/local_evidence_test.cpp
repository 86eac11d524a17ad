// A disk is kept off Local Disks, and told departed, only by evidence about that disk; and a doubt holds a task back
// only where nothing that the LUN or the disk answers rules it out: the LUN's identification, its unmasking list, or
// the bus on which the disk sits. Judged by the snapshot's Local Disks, the events, the task's result within seconds or
// at the bound, the log and the machine's journal.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;

class LocalEvidence : public TaskTest {
 protected:
  Sim::Array& AddArrayOf(VDS_HWPROVIDER_TYPE type) { return AddArray(&machine.AddHwProvider(type)); }

  // A disk whose provider gives no identification at all.
  Sim::Disk& AddUnidentifiedDisk(VDS_STORAGE_BUS_TYPE bus) {
    Sim::Disk& disk = machine.AddDisk(100 * kGiB, bus);
    machine.Fail("IVdsDisk::GetIdentificationData", E_NOTIMPL, {.node = &disk});
    return disk;
  }

  // Its IVdsDisk offered, and unreadable: the properties of its disk cannot be read.
  void BreakWord(const Sim::Lun& lun) { machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = lun.disk}); }

  // Listed, and a local task prepares it at once.
  void ExpectALocalDisk(const Sim::Disk& disk) {
    EXPECT_TRUE(ShownAsLocal(disk));
    EXPECT_EQ(CreateOn(disk, kAtOnce), RC::Success);
    EXPECT_TRUE(Formatted(disk));
  }

  // Listed; a local task on it is held, and the log names `doubt`, the LUN that it waits for.
  void ExpectHeldFor(const Sim::Disk& disk, const Sim::Lun& doubt) {
    EXPECT_TRUE(ShownAsLocal(disk));
    const std::size_t mark = Log().size();
    ExpectTaskHeld(CreateOn(disk, kAtOnce));
    ExpectNamedSince(mark, doubt);
    ExpectUntouched(disk);
  }

  // Still running after kAtOnce, and ended with InvalidParameter at the bound.
  void ExpectTaskHeld(RC rc) {
    ASSERT_EQ(rc, RC::TaskRunning);
    Task* const task = tasks.back();
    Finish(task, kBound - kAtOnce);
    EXPECT_EQ(std::pair(task->percent, task->rc), std::pair(100U, RC::InvalidParameter));
  }

  // In a line logged since `mark`.
  void ExpectNamedSince(std::size_t mark, const Sim::Lun& doubt) {
    const std::vector<std::wstring> log = Log();
    EXPECT_TRUE(std::ranges::any_of(std::span(log).subspan(mark), [&](const std::wstring& line) {
      return line.find(IdText(doubt.id)) != line.npos;
    })) << "no line names the LUN that the task waits for";
  }

  void ExpectNoneDeparted(const std::vector<const Sim::Disk*>& disks) {
    const std::vector<Seen> seen = TakeEvents();
    for (const Sim::Disk* disk : disks)
      EXPECT_EQ(std::ranges::count(seen, Seen{EventType::ArrayDeparted, disk->id}), 0)
          << Sim::Ascii(disk->friendlyName.value_or(L"")) << " is told departed, and it stays";
  }
};

// ---- One broken LUN elsewhere

// B, a presented LUN of an accepted Fibre Channel array: its IVdsDisk cannot be read, and its identification fails, is
// not given by its provider, or answers. Beside it the host's own disks: a SATA disk, a USB stick, and a SATA disk that
// gives no identification. Nothing names any of them for a LUN: each is listed, is told nothing while B arrives, and a
// local task prepares each at once, since no LUN of a Fibre Channel array reaches this host on SATA or USB.
enum class Broken { IdentificationFails, IdentificationNotGiven, WordAlone };

class OneBrokenLun : public LocalEvidence, public testing::WithParamInterface<std::tuple<Broken, bool>> {};

TEST_P(OneBrokenLun, HidesNoLocalDisk) {
  const auto [broken, arrivesLater] = GetParam();
  Sim::Disk& sata = machine.AddDisk();
  Sim::Disk& stick = machine.AddRemovableDisk();
  Sim::Disk& bare = AddUnidentifiedDisk(VDSBusTypeSata);
  Sim::Array& array = AddArray();
  const auto addBroken = [&] {
    Sim::Lun& lun = AddLun(array);
    machine.Present(lun);
    BreakWord(lun);
    if (broken != Broken::WordAlone)
      machine.Fail("IVdsLun::GetIdentificationData", broken == Broken::IdentificationFails ? E_FAIL : E_NOTIMPL,
                   {.node = &lun});
    return &lun;
  };
  if (!arrivesLater) addBroken();
  Start();
  if (arrivesLater) {
    ASSERT_TRUE(ShownAsLocal(sata) && ShownAsLocal(stick) && ShownAsLocal(bare));
    TakeEvents();
    Sim::Lun* lun = nullptr;
    {
      const auto lock = machine.Lock();
      lun = addBroken();
    }
    Tell({Sim::Arrived(*lun), Sim::Arrived(*lun->disk)});
    ExpectNoneDeparted({&sata, &stick, &bare});
  }
  for (const auto& [disk, what] : {std::pair(&sata, "the SATA disk"), std::pair(&stick, "the USB stick"),
                                   std::pair(&bare, "the SATA disk without identification")}) {
    SCOPED_TRACE(what);
    ExpectALocalDisk(*disk);
  }
  EXPECT_TRUE(machine.FaultReached());
}

std::string BrokenName(const testing::TestParamInfo<std::tuple<Broken, bool>>& info) {
  constexpr const char* kBroken[] = {"IdentificationFails", "IdentificationNotGiven", "WordAlone"};
  const auto [broken, later] = info.param;
  return std::string(kBroken[static_cast<int>(broken)]) + (later ? "_ArrivesLater" : "_FromTheStart");
}

INSTANTIATE_TEST_SUITE_P(, OneBrokenLun,
                         testing::Combine(testing::Values(Broken::IdentificationFails, Broken::IdentificationNotGiven,
                                                          Broken::WordAlone),
                                          testing::Bool()),
                         BrokenName);

// ---- A disk of an array's model

// D is the disk of a LUN of a second array of the same model as the managed array A: the vendor and product of A's
// LUNs, with a serial number and an FC-PH name of its own. No provider of VDS holds the second array, and D stays.
// Nothing names D for a LUN of A: it is a local disk, whether A's LUNs are there from the start, or one is made
// masked while the host runs and is deleted again, or the second array was managed, left, and the library started
// again.
enum class Model { ShownFromTheStart, ShownByAMaskedLunMadeLater, OfAnArrayThatLeftBeforeARestart };

class ADiskOfAnArraysModel : public LocalEvidence, public testing::WithParamInterface<Model> {};

TEST_P(ADiskOfAnArraysModel, IsALocalDisk) {
  const Model model = GetParam();
  Sim::Array& managed = AddArray();
  if (model != Model::ShownByAMaskedLunMadeLater) machine.Present(AddLun(managed));
  Sim::Array& second = AddArray();
  Sim::Disk& disk = machine.Present(AddLun(second));
  if (model != Model::OfAnArrayThatLeftBeforeARestart) machine.Remove(second);
  Start();
  switch (model) {
    case Model::ShownFromTheStart: break;
    case Model::ShownByAMaskedLunMadeLater: {
      ASSERT_TRUE(ShownAsLocal(disk));
      TakeEvents();
      Sim::Lun* masked = nullptr;
      {
        const auto lock = machine.Lock();
        masked = &machine.AddLun(managed, VDS_LT_SIMPLE, 10 * kGiB, {});
      }
      Tell({Sim::Arrived(*masked)});
      ExpectNoneDeparted({&disk});
      EXPECT_TRUE(ShownAsLocal(disk));
      machine.Remove(*masked);
      Tell({Sim::Departed(*masked)});
      ExpectNoneDeparted({&disk});
      break;
    }
    case Model::OfAnArrayThatLeftBeforeARestart:
      machine.Remove(second);
      ASSERT_EQ(Refresh(handle), RC::Success);
      EXPECT_FALSE(ShownAsLocal(disk));  // it was a LUN's device while the library ran
      Stop();
      Start();
      break;
  }
  ExpectALocalDisk(disk);
}

std::string ModelName(const testing::TestParamInfo<Model>& info) {
  constexpr const char* kNames[] = {"ShownFromTheStart", "ShownByAMaskedLunMadeLater",
                                    "OfAnArrayThatLeftBeforeARestart"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, ADiskOfAnArraysModel,
                         testing::Values(Model::ShownFromTheStart, Model::ShownByAMaskedLunMadeLater,
                                         Model::OfAnArrayThatLeftBeforeARestart),
                         ModelName);

// ---- A LUN that cannot have the disk

// The roads on which a LUN that has never said what it is, since its identification keeps failing, is asked before a
// disk changes: those of a LUN L that offers no IVdsDisk and whose disk D offers no IVdsLun, so that identification
// pairs them; and that of a local disk on SCSI, a bus that says nothing of the array behind it.
enum class Road { ConfigureByIdentification, LabelByIdentification, LocalDisk };

std::string RoadName(Road road) {
  constexpr const char* kNames[] = {"ConfigureByIdentification", "LabelByIdentification", "LocalDisk"};
  return kNames[static_cast<int>(road)];
}

class BesideADoubt : public LocalEvidence {
 protected:
  struct Subject {
    Sim::Lun* lun;  // null for a local disk
    Sim::Disk* disk;
  };

  Subject AddSubject(Road road, Sim::Array& array) {
    if (road == Road::LocalDisk) return {nullptr, &machine.AddDisk(100 * kGiB, VDSBusTypeScsi)};
    Sim::Lun& lun = AddLun(array);
    lun.Drop(IID_IVdsDisk);
    Sim::Disk& disk = machine.Present(lun);
    disk.Drop(IID_IVdsLun);
    if (road == Road::LabelByIdentification) machine.AddVolume(disk, VDS_FST_NTFS, L"Data");
    return {&lun, &disk};
  }

  void ExpectEndsWell(Road road, const Subject& subject) {
    switch (road) {
      case Road::ConfigureByIdentification:
        EXPECT_EQ(Configure(*subject.lun, kAtOnce), RC::Success);
        EXPECT_TRUE(Formatted(*subject.disk));
        break;
      case Road::LabelByIdentification:
        EXPECT_EQ(Label(*subject.lun, L"Other"), RC::Success);
        EXPECT_EQ(LabelOf(*subject.disk), L"Other");
        break;
      case Road::LocalDisk: ExpectALocalDisk(*subject.disk); break;
    }
  }

  // The task waits for `doubt`, or the label fails; the log names that LUN.
  void ExpectHeld(Road road, const Subject& subject, const Sim::Lun& doubt) {
    const std::size_t mark = Log().size();
    switch (road) {
      case Road::ConfigureByIdentification:
        ExpectTaskHeld(Configure(*subject.lun, kAtOnce));
        ExpectNamedSince(mark, doubt);
        ExpectUntouched(*subject.disk);
        break;
      case Road::LabelByIdentification:
        EXPECT_NE(Label(*subject.lun, L"Other"), RC::Success);
        EXPECT_EQ(LabelOf(*subject.disk), L"Data");
        ExpectNamedSince(mark, doubt);
        break;
      case Road::LocalDisk: ExpectHeldFor(*subject.disk, doubt); break;
    }
  }
};

// M, another LUN of L's array (or of an accepted array, beside the local disk), is masked from this host, and its
// identification keeps failing. It has no disk here: each road ends well at once.
class AMaskedLun : public BesideADoubt, public testing::WithParamInterface<Road> {};

TEST_P(AMaskedLun, KeepsNoRoadWaiting) {
  const Road road = GetParam();
  Sim::Array& array = AddArray();
  const Subject subject = AddSubject(road, array);
  Sim::Lun& masked = AddLun(array);
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &masked});
  Start();
  ExpectEndsWell(road, subject);
  EXPECT_TRUE(machine.FaultReached());
}

INSTANTIATE_TEST_SUITE_P(, AMaskedLun,
                         testing::Values(Road::ConfigureByIdentification, Road::LabelByIdentification, Road::LocalDisk),
                         [](const testing::TestParamInfo<Road>& info) { return RoadName(info.param); });

// N, a presented LUN of another maker's Fibre Channel array, names its own disk by its IVdsDisk, and its identification
// keeps failing. D, a SATA disk, gives no identification: no LUN of a Fibre Channel array reaches this host on SATA.
TEST_F(LocalEvidence, ALunOfAnotherMakerKeepsNoSataDiskWaiting) {
  Sim::Lun& neighbour = AddLun(AddArrayOf(VDS_HWT_FIBRE_CHANNEL));
  neighbour.identity.vendor = "Other";
  neighbour.identity.product = "Volume";
  machine.Present(neighbour);
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &neighbour});
  Sim::Disk& disk = AddUnidentifiedDisk(VDSBusTypeSata);
  Start();
  ExpectALocalDisk(disk);
  EXPECT_TRUE(machine.FaultReached());
}

// ---- A doubt that nothing rules out

// U, a presented LUN of an accepted Fibre Channel array, cannot say which disk is its own: its IVdsDisk cannot be
// read. D gives no identification, on a bus that says nothing of the array behind it. U names no disk, so D is listed;
// but U may be D's device, and a local task on D waits for it.
class ADoubtNothingRulesOut : public LocalEvidence, public testing::WithParamInterface<VDS_STORAGE_BUS_TYPE> {};

TEST_P(ADoubtNothingRulesOut, ListsTheDiskAndHoldsItsTask) {
  Sim::Lun& unsure = AddLun(AddArray());
  machine.Present(unsure);
  BreakWord(unsure);
  Sim::Disk& disk = AddUnidentifiedDisk(GetParam());
  Start();
  ExpectHeldFor(disk, unsure);
}

INSTANTIATE_TEST_SUITE_P(, ADoubtNothingRulesOut, testing::Values(VDSBusTypeUnknown, VDSBusTypeScsi, VDSBusTypeFibre),
                         [](const testing::TestParamInfo<VDS_STORAGE_BUS_TYPE>& info) {
                           return info.param == VDSBusTypeUnknown ? "Unknown"
                                  : info.param == VDSBusTypeScsi  ? "Scsi"
                                                                  : "Fibre";
                         });

// ---- A rule-out whose truth changes

// M, a LUN of an accepted array, has no disk here and its identification keeps failing. While M's unmasking list names
// none of this host's ports and initiators, a road beside it ends well at once. Then what ruled M out stops holding,
// told by VDS or not: its list comes to name this host, or to be all, or cannot be read. The same road, on another
// disk, now waits for M.
enum class Unmasked { ToThisPort, ToThisPortUntold, ToAll, ToThisInitiator, ListUnreadable };

class AMaskThatChanges : public BesideADoubt, public testing::WithParamInterface<std::tuple<Unmasked, Road>> {};

TEST_P(AMaskThatChanges, RulesTheLunOutNoLonger) {
  const auto [change, road] = GetParam();
  Sim::Array& array = AddArrayOf(change == Unmasked::ToThisInitiator ? VDS_HWT_ISCSI : VDS_HWT_FIBRE_CHANNEL);
  const Subject first = AddSubject(road, array);
  const Subject second = AddSubject(road, array);
  Sim::Lun& masked = AddLun(array);
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &masked});
  Start();
  ExpectEndsWell(road, first);
  {
    const auto lock = machine.Lock();
    switch (change) {
      case Unmasked::ToThisPort:
      case Unmasked::ToThisPortUntold: masked.mask = machine.service.ports.front()->PortName(); break;
      case Unmasked::ToAll: masked.mask = L"*"; break;
      case Unmasked::ToThisInitiator: masked.mask = machine.service.initiatorName; break;
      case Unmasked::ListUnreadable: break;
    }
  }
  if (change == Unmasked::ListUnreadable) machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = &masked});
  if (change != Unmasked::ToThisPortUntold) Tell({Sim::Changed(masked)});
  ExpectHeld(road, second, masked);
}

std::string ChangeName(const testing::TestParamInfo<std::tuple<Unmasked, Road>>& info) {
  constexpr const char* kNames[] = {"ToThisPort", "ToThisPortUntold", "ToAll", "ToThisInitiator", "ListUnreadable"};
  const auto [change, road] = info.param;
  return std::string(kNames[static_cast<int>(change)]) + "_" + RoadName(road);
}

INSTANTIATE_TEST_SUITE_P(, AMaskThatChanges,
                         testing::Values(std::tuple(Unmasked::ToThisPort, Road::LocalDisk),
                                         std::tuple(Unmasked::ToThisPortUntold, Road::LocalDisk),
                                         std::tuple(Unmasked::ToAll, Road::LocalDisk),
                                         std::tuple(Unmasked::ToThisInitiator, Road::LocalDisk),
                                         std::tuple(Unmasked::ListUnreadable, Road::LocalDisk),
                                         std::tuple(Unmasked::ToThisPort, Road::ConfigureByIdentification),
                                         std::tuple(Unmasked::ToThisPortUntold, Road::ConfigureByIdentification),
                                         std::tuple(Unmasked::ToThisPort, Road::LabelByIdentification)),
                         ChangeName);

// The same M, on a host whose HBA ports or iSCSI initiator name VDS could not list: a list that names none of the
// names known here may name one that is not known, and rules nothing out.
class AMaskOfAnUnknownHost : public BesideADoubt, public testing::WithParamInterface<const char*> {};

TEST_P(AMaskOfAnUnknownHost, RulesNothingOut) {
  Sim::Array& array = AddArray();
  const Subject subject = AddSubject(Road::LocalDisk, array);
  Sim::Lun& masked = AddLun(array);
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &masked});
  machine.Fail(GetParam());
  Start();
  ExpectHeld(Road::LocalDisk, subject, masked);
}

INSTANTIATE_TEST_SUITE_P(, AMaskOfAnUnknownHost,
                         testing::Values("IVdsServiceHba::QueryHbaPorts", "IVdsServiceIscsi::GetInitiatorName"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param)
                               .substr(0, std::string(info.param).find(':'))
                               .substr(std::string("IVdsService").size());
                         });

// M, a LUN of a PCI RAID array, which cannot mask, has an empty unmasking list, and its identification keeps failing.
// An empty list there says nothing: a local task on a SCSI disk, a bus that says nothing either, waits for M.
TEST_F(LocalEvidence, AnEmptyListOnAnArrayThatCannotMaskRulesNothingOut) {
  Sim::Lun& lun = AddLun(AddArrayOf(VDS_HWT_PCI_RAID));
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  Sim::Disk& disk = machine.AddDisk(100 * kGiB, VDSBusTypeScsi);
  Start();
  ExpectHeldFor(disk, lun);
}

// ---- What does name a disk

// D offers an IVdsLun that cannot be read: the LUN that it names, on a SAS array that the host does not manage, cannot
// be read either, and nothing else ties D to a LUN. D may be any LUN's: it is not listed, and no local task prepares
// it.
TEST_F(LocalEvidence, ADiskWhoseOwnWordCannotBeReadIsNoLocalDisk) {
  params.providerMask = 0x80000000 | (1U << VDS_HWT_FIBRE_CHANNEL);
  Sim::Lun& lun = AddLun(AddArrayOf(VDS_HWT_SAS));
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = &lun});
  Start();
  EXPECT_FALSE(ShownAsLocal(disk));
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}

// D carries the FC-PH name of L, a LUN of an accepted array, under other vendor and product strings; neither offers an
// interface that names the other, so nothing pairs them. D may still be L's device: it is no local disk, while L stays
// and once L's array has left.
class ADiskThatCarriesALunsIdentifier : public LocalEvidence, public testing::WithParamInterface<bool> {};

TEST_P(ADiskThatCarriesALunsIdentifier, IsNoLocalDisk) {
  const bool arrayLeaves = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.AddDisk();
  disk.identity.identifiers = lun.identity.identifiers;
  disk.identity.vendor = "Other";
  disk.identity.product = "Device";
  Start();
  if (arrayLeaves) {
    machine.Remove(array);
    ASSERT_EQ(Refresh(handle), RC::Success);
  }
  EXPECT_FALSE(ShownAsLocal(disk));
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
}

INSTANTIATE_TEST_SUITE_P(, ADiskThatCarriesALunsIdentifier, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "ItsArrayLeft" : "ItStays";
                         });

// D arrives while the host runs, and its IVdsLun names X, a LUN of an accepted array that VDS has not told of. Then D
// stops offering IVdsLun. VDS named D for X, whose provider the library does not know: it is no local disk.
TEST_F(LocalEvidence, ADiskNamedForALunNeverToldIsNoLocalDisk) {
  Sim::Array& array = AddArray();
  Start();
  Sim::Disk* disk = nullptr;
  {
    const auto lock = machine.Lock();
    Sim::Lun& untold = AddLun(array);
    disk = &machine.AddDisk();
    disk->lun = &untold;
  }
  Tell({Sim::Arrived(*disk)});
  {
    const auto lock = machine.Lock();
    disk->Drop(IID_IVdsLun);
  }
  Tell({Sim::Changed(*disk)});
  EXPECT_FALSE(ShownAsLocal(*disk));
  ExpectRefused(CreateOn(*disk));
  ExpectUntouched(*disk);
}

}  // namespace
}  // namespace Talvek::Testing
