// The ordinary roads beside one object elsewhere whose reads keep failing, and local disks beside arrays of the same
// model. Judged by the task's result within seconds, the disk's volume and label, and the snapshot's Local Disks.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};

using Neighbours = TaskTest;

// ---- One sick LUN of another maker's array

// The neighbour N is a presented LUN of a second array, from another maker (other vendor and product), and one of its
// reads keeps failing. What it has answered already keeps it from the task's disk and from a plain local disk, whose
// inquiry data and unique identifiers are those of other devices: its identification, or its own IVdsDisk, which names
// its own disk.
enum class Sick {
  // its identification cannot be read; it carries an FC-PH name of its own
  Identification,
  // its properties cannot be read once it is in the tree, which its disk's IVdsLun reads too: that disk's
  // identification shows another device (one that its array's list never reached is a LUN that the tree lacks, which
  // holds a road whose disk it could name)
  DisksWord,
  // it carries an EUI-64 where this array's LUNs carry FC-PH names, and its IVdsDisk cannot be read
  WordOfAnotherIdentifierType,
  // its array gives no unique identifier, and its identification cannot be read
  IdentificationWithoutIdentifiers,
};
// The task's LUN L and its disk D: each one's own interface names the other (also where L's array reports an EUI-64
// and D an FC-PH name), or neither offers one and they are paired by their unique identifier.
enum class Road {
  Configure,
  ConfigureByIdentification,
  ConfigureAcrossIdentifierTypes,
  Label,
  LabelByIdentification,
  CreateOnArray,
  LocalDisk
};

class ASickLunOfAnotherMaker : public Neighbours, public testing::WithParamInterface<std::tuple<Sick, Road>> {};

TEST_P(ASickLunOfAnotherMaker, KeepsNoOrdinaryRoadWaiting) {
  const auto [sick, road] = GetParam();
  const bool byIdentification = road == Road::ConfigureByIdentification || road == Road::LabelByIdentification;
  Sim::Array& array = AddArray(&machine.AddHwProvider(VDS_HWT_FIBRE_CHANNEL));
  const Sim::Drives own = drives;
  Sim::Lun& lun = AddLun(array);
  if (byIdentification) lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  if (byIdentification) disk.Drop(IID_IVdsLun);
  if (road == Road::ConfigureAcrossIdentifierTypes) lun.identity.identifiers = {kEui};
  if (road == Road::Label || road == Road::LabelByIdentification) machine.AddVolume(disk, VDS_FST_NTFS, L"Data");
  Sim::Disk& local = machine.AddDisk();

  Sim::HwProvider& provider = machine.AddHwProvider(VDS_HWT_FIBRE_CHANNEL);
  provider.name = L"Other Fibre Channel Provider";
  Sim::Lun& neighbour = AddLun(AddArray(&provider));
  drives = own;
  neighbour.identity.vendor = "Other";
  neighbour.identity.product = "Volume";
  if (sick == Sick::WordOfAnotherIdentifierType) neighbour.identity.identifiers = {kEui};
  if (sick == Sick::IdentificationWithoutIdentifiers) neighbour.identity.identifiers.clear();
  Sim::Disk& its = machine.Present(neighbour);
  switch (sick) {
    case Sick::Identification:
    case Sick::IdentificationWithoutIdentifiers:
      machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &neighbour});
      break;
    case Sick::DisksWord: break;
    case Sick::WordOfAnotherIdentifierType: machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = &its}); break;
  }
  Start();
  if (sick == Sick::DisksWord) {
    machine.Fail("IVdsLun::GetProperties", E_FAIL, {.node = &neighbour});
    Tell({Sim::Changed(its)});
  }

  switch (road) {
    case Road::Configure:
    case Road::ConfigureByIdentification:
    case Road::ConfigureAcrossIdentifierTypes:
      EXPECT_EQ(Configure(lun, kAtOnce), RC::Success);
      EXPECT_TRUE(Formatted(disk));
      break;
    case Road::Label:
    case Road::LabelByIdentification:
      EXPECT_EQ(Label(lun, L"Other"), RC::Success);
      EXPECT_EQ(LabelOf(disk), L"Other");
      break;
    case Road::CreateOnArray: EXPECT_EQ(CreateOn(array, kAtOnce), RC::Success); break;
    case Road::LocalDisk:
      EXPECT_TRUE(ShownAsLocal(local));
      EXPECT_EQ(CreateOn(local, kAtOnce), RC::Success);
      EXPECT_TRUE(Formatted(local));
      break;
  }
  EXPECT_TRUE(machine.FaultReached());
}

std::string SickName(const testing::TestParamInfo<std::tuple<Sick, Road>>& info) {
  constexpr const char* kSick[] = {"Identification", "DisksWord", "WordOfAnotherIdentifierType",
                                   "IdentificationWithoutIdentifiers"};
  constexpr const char* kRoad[] = {"Configure", "ConfigureByIdentification", "ConfigureAcrossIdentifierTypes",
                                   "Label",     "LabelByIdentification",     "CreateOnArray",
                                   "LocalDisk"};
  const auto [sick, road] = info.param;
  return std::string(kSick[static_cast<int>(sick)]) + "_" + kRoad[static_cast<int>(road)];
}

// Each sick LUN beside the roads on which what it cannot say is asked.
INSTANTIATE_TEST_SUITE_P(
    , ASickLunOfAnotherMaker,
    testing::Values(std::tuple(Sick::Identification, Road::ConfigureByIdentification),
                    std::tuple(Sick::Identification, Road::LabelByIdentification),
                    std::tuple(Sick::Identification, Road::LocalDisk),
                    std::tuple(Sick::DisksWord, Road::ConfigureByIdentification),
                    std::tuple(Sick::DisksWord, Road::LabelByIdentification),
                    std::tuple(Sick::DisksWord, Road::LocalDisk),
                    std::tuple(Sick::WordOfAnotherIdentifierType, Road::Configure),
                    std::tuple(Sick::WordOfAnotherIdentifierType, Road::Label),
                    std::tuple(Sick::WordOfAnotherIdentifierType, Road::CreateOnArray),
                    std::tuple(Sick::WordOfAnotherIdentifierType, Road::LocalDisk),
                    std::tuple(Sick::IdentificationWithoutIdentifiers, Road::ConfigureByIdentification),
                    std::tuple(Sick::IdentificationWithoutIdentifiers, Road::ConfigureAcrossIdentifierTypes),
                    std::tuple(Sick::IdentificationWithoutIdentifiers, Road::LocalDisk)),
    SickName);

// ---- A disk of an array that the host does not manage

// The host manages Fibre Channel arrays and its local disks, and not SAS arrays. A SAS array's LUN is presented: its
// disk is no LUN's of an accepted provider, so it is listed under Local Disks and prepared as one.
enum class Beside {
  // an accepted Fibre Channel array whose LUNs give the same vendor and product, as arrays of one maker do
  AManagedArrayOfTheSameModel,
  // nothing; the SAS array leaves VDS, and the disk stays as it was
  NothingAndItsArrayLeaves,
};

class ADiskOfAnArrayNotManaged : public Neighbours, public testing::WithParamInterface<Beside> {};

TEST_P(ADiskOfAnArrayNotManaged, IsALocalDisk) {
  const Beside beside = GetParam();
  params.providerMask = 0x80000000 | (1U << VDS_HWT_FIBRE_CHANNEL);
  if (beside == Beside::AManagedArrayOfTheSameModel)
    machine.Present(AddLun(AddArray(&machine.AddHwProvider(VDS_HWT_FIBRE_CHANNEL))));
  Sim::Array& unmanaged = AddArray(&machine.AddHwProvider(VDS_HWT_SAS));
  Sim::Disk& disk = machine.Present(AddLun(unmanaged));
  Start();
  if (beside == Beside::NothingAndItsArrayLeaves) {
    ASSERT_TRUE(ShownAsLocal(disk));
    machine.Remove(unmanaged);
    ASSERT_EQ(Refresh(handle), RC::Success);
    ASSERT_EQ(Refresh(handle), RC::Success);  // the disk's IVdsLun is read again once its LUN has left the tree
  }
  EXPECT_TRUE(ShownAsLocal(disk));
  EXPECT_EQ(CreateOn(disk, kAtOnce), RC::Success);
  EXPECT_TRUE(Formatted(disk));
}

INSTANTIATE_TEST_SUITE_P(, ADiskOfAnArrayNotManaged,
                         testing::Values(Beside::AManagedArrayOfTheSameModel, Beside::NothingAndItsArrayLeaves),
                         [](const testing::TestParamInfo<Beside>& info) {
                           return info.param == Beside::AManagedArrayOfTheSameModel ? "BesideTheSameModel"
                                                                                    : "ItsArrayLeft";
                         });

// ---- A short failure

// A LUN M is made on an array and stays masked from this host, as most of an array's LUNs are; both reads of its
// identification as it arrives fail, and the next would answer. A local disk is still listed, and a task prepares it:
// M's identification, read again, shows M's own device.
TEST_F(Neighbours, AMaskedLunWhoseArrivalReadsFailedKeepsNoLocalDiskFromItsTask) {
  Sim::Array& array = AddArray(&machine.AddHwProvider(VDS_HWT_FIBRE_CHANNEL));
  Sim::Disk& local = machine.AddDisk();
  Start();
  TakeEvents();
  Sim::Lun* masked = nullptr;
  {
    const auto lock = machine.Lock();
    masked = &AddLun(array);
  }
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = masked, .times = 2});
  Tell({Sim::Arrived(*masked)});
  ASSERT_TRUE(machine.FaultReached());
  EXPECT_THAT(TakeEvents(), testing::Not(testing::Contains(Seen{EventType::ArrayDeparted, local.id})));
  EXPECT_TRUE(ShownAsLocal(local));
  EXPECT_EQ(CreateOn(local, kAtOnce), RC::Success);
  EXPECT_TRUE(Formatted(local));
}

// ---- Beside the road

constexpr std::uint32_t kFibreChannelAndLocal = 0x80000000 | (1U << VDS_HWT_FIBRE_CHANNEL);
const Sim::Identity::Identifier kOtherEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {9, 9, 9, 9, 1, 2, 3, 4}};

class BesideTheRoad : public TaskTest {
 protected:
  Sim::Array& AddArrayOf(VDS_HWPROVIDER_TYPE type) { return AddArray(&machine.AddHwProvider(type)); }
  void GiveEveryNewLun(std::vector<Sim::Identity::Identifier> identifiers) {
    machine.policy.lunIdentity = Sim::Identity{
        .vendor = "Acme", .product = "Virtual Disk", .serial = "0001", .identifiers = std::move(identifiers)};
  }
  // The label of L's volume is set, or a Configure of L formats D, at once.
  void ExpectLabelledOrConfigured(bool label, const Sim::Lun& lun, const Sim::Disk& disk) {
    if (label) {
      EXPECT_EQ(Label(lun, L"Other"), RC::Success);
      EXPECT_EQ(LabelOf(disk), L"Other");
    } else {
      EXPECT_EQ(Configure(lun, kAtOnce), RC::Success);
      EXPECT_TRUE(Formatted(disk));
    }
  }
  // Listed, and a local task prepares it at once.
  void ExpectALocalDisk(const Sim::Disk& disk) {
    EXPECT_TRUE(ShownAsLocal(disk));
    EXPECT_EQ(CreateOn(disk, kAtOnce), RC::Success);
    EXPECT_TRUE(Formatted(disk));
  }
};

// ---- A sick sibling whose identification rules nothing out

// L and its disk D name each other. S, another presented LUN of L's array, cannot read its IVdsDisk. The array gives
// no unique identifier, or its LUNs report EUI-64s where their disks report FC-PH names: S and D carry no identifier
// of one type. D's own word names L, and VDS names D for no other LUN: whatever S's IVdsDisk says, D is L's.
enum class SiblingRoad {
  Configure,
  ConfigureAcrossIdentifierTypes,
  Label,
  CreateOnArray,
  LocalDiskOfAnArrayNotManaged,  // S's array is a SAS array, which the host does not manage; D is a local disk
};

class ASickSibling : public BesideTheRoad, public testing::WithParamInterface<SiblingRoad> {};

TEST_P(ASickSibling, KeepsNoRoadWaiting) {
  const SiblingRoad road = GetParam();
  if (road == SiblingRoad::LocalDiskOfAnArrayNotManaged) params.providerMask = kFibreChannelAndLocal;
  if (road != SiblingRoad::ConfigureAcrossIdentifierTypes) GiveEveryNewLun({});
  Sim::Array& array =
      AddArrayOf(road == SiblingRoad::LocalDiskOfAnArrayNotManaged ? VDS_HWT_SAS : VDS_HWT_FIBRE_CHANNEL);
  Sim::Lun& lun = AddLun(array);
  Sim::Disk& disk = machine.Present(lun);
  if (road == SiblingRoad::Label) machine.AddVolume(disk, VDS_FST_NTFS, L"Data");
  Sim::Lun& sibling = AddLun(array);
  machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = &machine.Present(sibling)});  // what S's IVdsDisk reads
  if (road == SiblingRoad::ConfigureAcrossIdentifierTypes) {
    lun.identity.identifiers = {kEui};
    sibling.identity.identifiers = {kOtherEui};
  }
  Start();
  switch (road) {
    case SiblingRoad::Configure:
    case SiblingRoad::ConfigureAcrossIdentifierTypes:
      EXPECT_EQ(Configure(lun, kAtOnce), RC::Success);
      EXPECT_TRUE(Formatted(disk));
      break;
    case SiblingRoad::Label:
      EXPECT_EQ(Label(lun, L"Other"), RC::Success);
      EXPECT_EQ(LabelOf(disk), L"Other");
      break;
    case SiblingRoad::CreateOnArray: EXPECT_EQ(CreateOn(array, kAtOnce), RC::Success); break;
    case SiblingRoad::LocalDiskOfAnArrayNotManaged: ExpectALocalDisk(disk); break;
  }
  EXPECT_TRUE(machine.FaultReached());
}

std::string RoadName(const testing::TestParamInfo<SiblingRoad>& info) {
  constexpr const char* kNames[] = {"Configure", "ConfigureAcrossIdentifierTypes", "Label", "CreateOnArray",
                                    "LocalDiskOfAnArrayNotManaged"};
  return kNames[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(, ASickSibling,
                         testing::Values(SiblingRoad::Configure, SiblingRoad::ConfigureAcrossIdentifierTypes,
                                         SiblingRoad::Label, SiblingRoad::CreateOnArray,
                                         SiblingRoad::LocalDiskOfAnArrayNotManaged),
                         RoadName);

// A masked LUN of a SAS array, which the host does not manage, whose identification keeps failing. No LUN of that array
// can make a disk a LUN's here: a local task does not wait for it.
TEST_F(BesideTheRoad, ASickLunOfAnArrayNotManagedKeepsNoLocalTaskWaiting) {
  params.providerMask = kFibreChannelAndLocal;
  Sim::Lun& sick = AddLun(AddArrayOf(VDS_HWT_SAS));
  Sim::Disk& disk = machine.AddDisk();
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &sick});
  Start();
  ExpectALocalDisk(disk);
  EXPECT_TRUE(machine.FaultReached());
}

// ---- A deleted LUN on an array that gives all its LUNs one unique identifier

// Each LUN's own IVdsDisk names its disk, and the disks offer no IVdsLun. Another LUN of the array is deleted, and its
// disk goes with it: L's disk is still L's by VDS's word, and by the identifier that L carries too.
TEST_F(BesideTheRoad, ALunDeletedOnAnArrayOfOneIdentifierTakesNoDiskFromAnother) {
  GiveEveryNewLun({kEui});
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  Sim::Disk& disk = machine.Present(lun);
  disk.Drop(IID_IVdsLun);
  Sim::Lun& deleted = AddLun(array);
  Sim::Disk& its = machine.Present(deleted);
  its.Drop(IID_IVdsLun);
  Start();
  machine.Remove(deleted);
  machine.Remove(its);
  Tell({Sim::Departed(deleted), Sim::Departed(its)});
  EXPECT_EQ(Configure(lun, kAtOnce), RC::Success);
  EXPECT_TRUE(Formatted(disk));
  EXPECT_EQ(Label(lun, L"Other"), RC::Success);
}

// ---- Disks that are no LUN's

// The disk of a SAS LUN, which the host does not manage: the LUN offers no IVdsDisk, the disk's IVdsLun names it. The
// SAS array leaves VDS, and the disk stays.
TEST_F(BesideTheRoad, ADiskOfAnArrayNotManagedStaysLocalOnceItsArrayLeft) {
  params.providerMask = kFibreChannelAndLocal;
  Sim::Array& array = AddArrayOf(VDS_HWT_SAS);
  Sim::Lun& lun = AddLun(array);
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  Start();
  ASSERT_TRUE(ShownAsLocal(disk));
  machine.Remove(array);
  ASSERT_EQ(Refresh(handle), RC::Success);
  ASSERT_EQ(Refresh(handle), RC::Success);  // the disk's IVdsLun is read again once its LUN has left the tree
  ExpectALocalDisk(disk);
}

// L's provider gives no identification (E_NOTIMPL): L and its disk D name each other. Beside them stands a masked LUN M
// of another maker's array, whose identification keeps failing. Nothing that M's identification could say changes
// whose D is, since L's own identification can show nothing: a Configure and a label of L end well at once.
class AnUnidentifiedTaskLun : public BesideTheRoad, public testing::WithParamInterface<bool> {};

TEST_P(AnUnidentifiedTaskLun, WaitsForNoSickMaskedLunElsewhere) {
  const bool label = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  Sim::Disk& disk = machine.Present(lun);
  if (label) machine.AddVolume(disk, VDS_FST_NTFS, L"Data");
  machine.Fail("IVdsLun::GetIdentificationData", E_NOTIMPL, {.node = &lun});
  Sim::HwProvider& provider = machine.AddHwProvider(VDS_HWT_FIBRE_CHANNEL);
  provider.name = L"Other Fibre Channel Provider";
  const Sim::Drives own = drives;
  Sim::Lun& masked = AddLun(AddArray(&provider));
  drives = own;
  masked.identity.vendor = "Other";
  masked.identity.product = "Volume";
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &masked});
  Start();
  ExpectLabelledOrConfigured(label, lun, disk);
}

std::string LabelOrConfigure(const testing::TestParamInfo<bool>& info) { return info.param ? "Label" : "Configure"; }

INSTANTIATE_TEST_SUITE_P(, AnUnidentifiedTaskLun, testing::Bool(), LabelOrConfigure);

// L offers no IVdsDisk; D's IVdsLun names L. M, on another array, with its own disk E, answers nothing: its
// IVdsDisk (E's properties) and its identification fail. A Configure and a label of L must not wait for M.
class ASickLunElsewhere : public BesideTheRoad, public testing::WithParamInterface<bool> {};

TEST_P(ASickLunElsewhere, DoesNotStopTheDisksOwnWord) {
  const bool label = GetParam();
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  if (label) machine.AddVolume(disk, VDS_FST_NTFS, L"Data");
  Sim::Lun& sick = AddLun(AddArray());
  Sim::Disk& sickDisk = machine.Present(sick);
  machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = &sickDisk});  // what its IVdsDisk reads
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &sick});
  Start();
  ExpectLabelledOrConfigured(label, lun, disk);
}

INSTANTIATE_TEST_SUITE_P(, ASickLunElsewhere, testing::Bool(), LabelOrConfigure);

// L offers no IVdsDisk and D no IVdsLun: identification pairs them. L leaves and its device comes back as L2, a new
// object with L's unique identifier, whose own IVdsDisk names D. A Configure of L2 changes D.
TEST_F(BesideTheRoad, ALunBackUnderANewIdTakesItsDisk) {
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  Sim::Disk& disk = machine.Present(lun);
  lun.Drop(IID_IVdsDisk);
  disk.Drop(IID_IVdsLun);
  Start();
  machine.Remove(lun);
  Tell({Sim::Departed(lun)});
  Sim::Lun& back = AddLun(array);
  {
    const auto lock = machine.Lock();
    back.identity = lun.identity;
    back.mask = lun.mask;
    back.disk = &disk;
    disk.lun = &back;
    lun.disk = nullptr;
  }
  Tell({Sim::Arrived(back), Sim::Changed(disk)});
  EXPECT_EQ(Configure(back, kAtOnce), RC::Success);
  EXPECT_TRUE(Formatted(disk));
}

// Beside a managed array of the same model, a SAS LUN S of an array that the host does not manage is presented, and
// VDS's word pairs S with its disk. S's provider gives no identification at all, so none can ever contradict that
// word: the disk is a local disk.
TEST_F(BesideTheRoad, ADiskOfAnUnmanagedLunWithoutIdentificationIsLocal) {
  params.providerMask = kFibreChannelAndLocal;
  machine.Present(AddLun(AddArrayOf(VDS_HWT_FIBRE_CHANNEL)));
  Sim::Lun& sas = AddLun(AddArrayOf(VDS_HWT_SAS));
  Sim::Disk& disk = machine.Present(sas);
  machine.Fail("IVdsLun::GetIdentificationData", E_NOTIMPL, {.node = &sas});
  Start();
  ExpectALocalDisk(disk);
}

}  // namespace
}  // namespace Talvek::Testing
