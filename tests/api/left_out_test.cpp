// LUNs that the tree lacks because a look-up failed as their array's list of LUNs was read, or as the tree took in a
// LUN that the list named. Judged by the machine's journal, the task's result and the snapshot's Local Disks.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};

// The look-up of a LUN that fails: as its array lists it (its interface, or its properties), or as the tree takes in
// the LUN that the list named.
struct LookUp {
  const char* call;
  const char* name;
};

const LookUp kLookUps[] = {{"IUnknown::QueryInterface", "Interface"},
                           {"IVdsLun::GetProperties", "Properties"},
                           {"IVdsService::GetObject", "Object"}};

void PrintTo(const LookUp& lookUp, std::ostream* out) { *out << lookUp.name; }

class LeftOut : public TaskTest {
 protected:
  // The look-up fails each time that it is tried while the tree is built; then the LUN answers.
  void StartWithout(const Sim::Lun& lun, const LookUp& lookUp = kLookUps[0]) {
    machine.Fail(lookUp.call, E_FAIL, {.node = &lun});
    Start();
    ASSERT_TRUE(machine.FaultReached());
    machine.StopFailing();
  }
};

// L's array gives no unique identifier; L's own IVdsDisk names D, which offers no IVdsLun. L was left out as the tree
// was built, so that nothing named D then, and D is listed as a local disk: a local task must take L in before it
// prepares D. The host hears of L as of any LUN that arrives.
class ALunLeftOut : public LeftOut, public testing::WithParamInterface<LookUp> {};

TEST_P(ALunLeftOut, KeepsALocalTaskOffItsDevice) {
  Sim::Lun& lun = AddLun(AddArray());
  lun.identity.identifiers.clear();
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  StartWithout(lun, GetParam());
  ASSERT_TRUE(ShownAsLocal(disk));
  TakeEvents();
  ExpectRefused(CreateOn(disk));
  ExpectUntouched(disk);
  EXPECT_FALSE(ShownAsLocal(disk));
  EXPECT_THAT(TakeEvents(), testing::Contains(Seen{EventType::VirtualDiskArrived, lun.id}));
}

INSTANTIATE_TEST_SUITE_P(, ALunLeftOut, testing::ValuesIn(kLookUps),
                         [](const testing::TestParamInfo<LookUp>& info) { return info.param.name; });

// L takes D by identification (neither offers an interface that names the other), or by its own IVdsDisk where D offers
// no IVdsLun. S, of another array, names D by its own IVdsDisk, and was left out as the tree was built: a Configure of
// L must hear it.
using RivalCase = std::tuple<bool, LookUp>;  // by identification, and the look-up that fails

class ARivalLeftOut : public LeftOut, public testing::WithParamInterface<RivalCase> {};

TEST_P(ARivalLeftOut, KeepsAConfigureOffTheDisk) {
  const auto& [byIdentification, lookUp] = GetParam();
  Sim::Lun& lun = AddLun(AddArray());
  if (byIdentification) lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  Sim::Lun& rival = AddLun(AddArray());
  rival.identity.identifiers = {kEui};
  rival.disk = &disk;
  StartWithout(rival, lookUp);
  ExpectRefused(Configure(lun));
  ExpectUntouched(disk);
}

std::string RivalCaseName(const testing::TestParamInfo<RivalCase>& info) {
  const auto& [byIdentification, lookUp] = info.param;
  return std::string(byIdentification ? "ByIdentification" : "ByItsOwnWord") + lookUp.name;
}

INSTANTIATE_TEST_SUITE_P(, ARivalLeftOut, testing::Combine(testing::Bool(), testing::ValuesIn(kLookUps)),
                         RivalCaseName);

// ---- A LUN that stays unreadable

// A LUN of an array of this provider type is left out, and its look-ups keep failing. A local task on a disk whose bus
// that array's LUNs may arrive on waits for it, and ends with 6 once it has waited as long as for a host disk; on
// another bus it goes on at once. Either way the snapshot lists the disk throughout.
struct Bus {
  VDS_HWPROVIDER_TYPE provider;
  VDS_STORAGE_BUS_TYPE bus;
  bool waits;
  const char* name;
};

void PrintTo(const Bus& bus, std::ostream* out) { *out << bus.name; }

class AnUnreadableLun : public LeftOut, public testing::WithParamInterface<Bus> {};

TEST_P(AnUnreadableLun, HoldsALocalTaskOnlyOnABusOfItsArray) {
  const Bus& param = GetParam();
  Sim::Array& array = AddArray(&machine.AddHwProvider(param.provider));
  const Sim::Lun& unreadable = AddLun(array);
  Sim::Disk& disk = machine.AddDisk(100 * Sim::kGiB, param.bus);
  machine.Fail("IUnknown::QueryInterface", E_FAIL, {.node = &unreadable});
  Start();
  ASSERT_TRUE(ShownAsLocal(disk));
  if (!param.waits) {
    EXPECT_EQ(CreateOn(disk, kAtOnce), RC::Success);
    EXPECT_TRUE(Formatted(disk));
  } else {
    EXPECT_EQ(CreateOn(disk, kAtOnce), RC::TaskRunning);
    EXPECT_TRUE(ShownAsLocal(disk));
    EXPECT_GT(Logged(L"A LUN of subsystem " + IdText(array.id) + L" could not be taken in"), 0);
    Finish(tasks.back(), kBound);
    EXPECT_EQ(tasks.back()->percent, 100U);
    EXPECT_EQ(tasks.back()->rc, RC::InvalidParameter);
    ExpectUntouched(disk);
  }
  EXPECT_TRUE(ShownAsLocal(disk));
}

INSTANTIATE_TEST_SUITE_P(, AnUnreadableLun,
                         testing::Values(Bus{VDS_HWT_FIBRE_CHANNEL, VDSBusTypeScsi, true, "FibreChannelScsi"},
                                         Bus{VDS_HWT_FIBRE_CHANNEL, VDSBusTypeUnknown, true, "FibreChannelUnknown"},
                                         Bus{VDS_HWT_FIBRE_CHANNEL, VDSBusTypeSata, false, "FibreChannelSata"},
                                         Bus{VDS_HWT_ISCSI, VDSBusTypeUsb, false, "IscsiUsb"},
                                         Bus{VDS_HWT_PCI_RAID, VDSBusTypeSata, true, "PciRaidSata"}),
                         [](const testing::TestParamInfo<Bus>& info) { return info.param.name; });

// Beside such a LUN of another array, a Configure of L on D, whose own interfaces name each other, goes on at once: a
// word of the LUN left out could not make D its own. Where they are paired by identification, it waits.
class AnUnreadableLunBeside : public LeftOut, public testing::WithParamInterface<bool> {};

TEST_P(AnUnreadableLunBeside, HoldsOnlyAConfigureThatItsWordCouldRefuse) {
  const bool byIdentification = GetParam();
  Sim::Lun& lun = AddLun(AddArray());
  if (byIdentification) lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  if (byIdentification) disk.Drop(IID_IVdsLun);
  const Sim::Lun& unreadable = AddLun(AddArray());
  machine.Fail("IUnknown::QueryInterface", E_FAIL, {.node = &unreadable});
  Start();
  if (!byIdentification) {
    EXPECT_EQ(Configure(lun, kAtOnce), RC::Success);
    EXPECT_TRUE(Formatted(disk));
  } else {
    EXPECT_EQ(Configure(lun), RC::InvalidParameter);
    ExpectUntouched(disk);
  }
}

INSTANTIATE_TEST_SUITE_P(, AnUnreadableLunBeside, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "ByIdentification" : "ByTheirWords";
});

// A LUN of a SAS array, which the host does not manage, is left out and stays unreadable; another LUN of that array is
// in the tree. It is no doubt for a local task.
TEST_F(LeftOut, AnUnreadableLunOfAnArrayNotManagedHoldsNoLocalTask) {
  params.providerMask = 0x80000000 | (1U << VDS_HWT_FIBRE_CHANNEL);
  Sim::Array& array = AddArray(&machine.AddHwProvider(VDS_HWT_SAS));
  AddLun(array);
  const Sim::Lun& unreadable = AddLun(array);
  Sim::Disk& disk = machine.AddDisk(100 * Sim::kGiB, VDSBusTypeScsi);
  machine.Fail("IUnknown::QueryInterface", E_FAIL, {.node = &unreadable});
  Start();
  EXPECT_EQ(CreateOn(disk, kAtOnce), RC::Success);
  EXPECT_TRUE(Formatted(disk));
}

// ---- When the doubt ends

// A LUN that the tree holds and whose look-ups fail from some time on leaves no doubt when its array lists its LUNs
// again on a notice: the list does not name it, and it is the one that could not be read. A rescan takes it from the
// tree, and then it does: a local task on a disk that it could be the device of waits.
class ALunOfTheTree : public LeftOut, public testing::WithParamInterface<bool> {};

TEST_P(ALunOfTheTree, LeftOutOnlyByARescan) {
  const bool rescan = GetParam();
  Sim::Array& array = AddArray();
  const Sim::Lun& lun = AddLun(array);
  const Sim::Disk& disk = machine.AddDisk(100 * Sim::kGiB, VDSBusTypeScsi);
  Start();
  machine.Fail("IUnknown::QueryInterface", E_FAIL, {.node = &lun});
  Tell({Sim::Changed(array)});
  if (rescan) {
    ASSERT_EQ(Refresh(handle), RC::Success);
  }
  ASSERT_TRUE(machine.FaultReached());
  machine.CountCalls();
  EXPECT_EQ(CreateOn(disk, kAtOnce), rescan ? RC::TaskRunning : RC::Success);
  EXPECT_EQ(machine.Calls("IVdsSubSystem::QueryLuns") > 0, rescan);
}

INSTANTIATE_TEST_SUITE_P(, ALunOfTheTree, testing::Bool(), [](const testing::TestParamInfo<bool>& info) {
  return info.param ? "AfterARescan" : "OnANotice";
});

// With every list whole, no road lists an array's LUNs. A LUN left out as the tree was built is taken in by the first
// local task, which then goes on, and from then on the lists are whole again.
TEST_F(LeftOut, AWholeListEndsTheDoubt) {
  Sim::Array& array = AddArray();
  Sim::Lun& labelled = AddLun(array);
  machine.AddVolume(machine.Present(labelled), VDS_FST_NTFS, L"Data");
  Sim::Lun& lun = AddLun(array);
  machine.Present(lun);
  const Sim::Lun& late = AddLun(array);
  Sim::Disk& first = machine.AddDisk(100 * Sim::kGiB, VDSBusTypeScsi);
  Sim::Disk& second = machine.AddDisk(100 * Sim::kGiB, VDSBusTypeScsi);
  StartWithout(late);
  machine.CountCalls();
  EXPECT_EQ(CreateOn(first, kAtOnce), RC::Success);
  EXPECT_GT(machine.Calls("IVdsSubSystem::QueryLuns"), 0U);

  machine.CountCalls();
  EXPECT_EQ(CreateOn(second, kAtOnce), RC::Success);
  EXPECT_EQ(Label(labelled, L"Archive"), RC::Success);
  EXPECT_EQ(Configure(lun, kAtOnce), RC::Success);
  EXPECT_EQ(machine.Calls("IVdsSubSystem::QueryLuns"), 0U);
}

}  // namespace
}  // namespace Talvek::Testing
