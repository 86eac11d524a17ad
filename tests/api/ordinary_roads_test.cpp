// Ordinary roads that the split between what the host is shown and what a task may change must keep: disks that a task
// configures though they cannot say everything of themselves, LUNs that VDS's word pairs, and a host that hears of
// every change of what it is shown, once, with a generation that places it; a LUN's own disk on an array whose LUNs
// look alike, a local disk whose identification VDS does not give, and tasks that an unreadable object elsewhere does
// not keep waiting.
#include "tests/support/host.h"

namespace Talvek::Testing {
namespace {

using enum EventType;
using Sim::kGiB;
using testing::Contains;

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};

class OrdinaryRoads : public HostTest {
 protected:
  ~OrdinaryRoads() override {
    machine.BeforeCall(nullptr);
    for (Task* each : tasks)
      if (each) ReleaseTask(handle, each);
  }

  Sim::Array& AddArray(Sim::HwProvider* provider = nullptr) {
    Sim::Array& added = provider ? machine.AddArray(*provider) : machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
    drives = machine.AddDrives(added, 4, Sim::kTiB);
    return added;
  }
  Sim::Lun& AddLun(Sim::Array& where) { return machine.AddLun(where, VDS_LT_RAID5, 100 * kGiB, drives); }

  // Started on a LUN or on a host disk, and followed to its end.
  RC Configure(const Sim::Node& node) {
    Task*& task = tasks.emplace_back();
    const RC rc = dynamic_cast<const Sim::Lun*>(&node)
                      ? ConfigureVirtualDisk(handle, Id(node), &task)
                      : CreateVirtualDisk(handle, nullptr, Id(node), RAIDType::Simple, nullptr, 0, 0, nullptr, &task);
    if (rc != RC::Success) return rc;
    Finish(task);
    return task->rc;
  }
  bool Formatted(const Sim::Disk& disk) {
    const auto lock = machine.Lock();
    return !disk.extents.empty() && disk.extents[0].volume->fileSystem == VDS_FST_NTFS;
  }

  std::wstring LabelOf(const Sim::Disk& disk) {
    const auto lock = machine.Lock();
    return disk.extents.empty() ? L"" : disk.extents[0].volume->label.value_or(L"");
  }

  // The virtual disks of the arrays, and the local disks, by id.
  std::vector<GUID> ShownLuns() {
    std::vector<GUID> ids;
    const Snapshot config = TakeSnapshot();
    for (const Provider& provider : std::span(config->providers, config->providerCount - 1)) {
      for (const Array& array : std::span(provider.arrays, provider.arrayCount)) {
        for (const VirtualDisk& disk : std::span(array.virtualDisks, array.virtualDiskCount))
          ids.push_back(GuidOf(disk.id));
      }
    }
    return ids;
  }
  std::vector<GUID> LocalDisks() {
    std::vector<GUID> ids;
    const Snapshot config = TakeSnapshot();
    const Provider& local = config->providers[config->providerCount - 1];
    for (const Array& array : std::span(local.arrays, local.arrayCount)) ids.push_back(GuidOf(array.id));
    return ids;
  }

  Sim::Drives drives;
  std::vector<Task*> tasks;
};

// ---- What a task may change

// A disk whose identification data VDS has never given. A LUN's disk is shown and configured: VDS's word pairs it, and
// identification that was never read can neither confirm nor contradict that. A local disk is listed, but a task
// does not change it: identification alone could show that it is a LUN's device. It changes nothing and ends with 6
// once it has waited as long as for a host disk.
class UnreadableIdentification : public OrdinaryRoads, public testing::WithParamInterface<bool> {};

TEST_P(UnreadableIdentification, KeepsNoLunsDiskFromItsTask) {
  const bool ofLun = GetParam();
  Sim::Lun* lun = ofLun ? &AddLun(AddArray()) : nullptr;
  Sim::Disk& disk = lun ? machine.Present(*lun) : machine.AddDisk();
  machine.Fail("IVdsDisk::GetIdentificationData", E_FAIL, {.node = &disk});
  Start();
  EXPECT_THAT(lun ? ShownLuns() : LocalDisks(), Contains(lun ? lun->id : disk.id));
  const std::size_t before = machine.Journal().size();
  EXPECT_EQ(Configure(lun ? static_cast<Sim::Node&>(*lun) : disk), ofLun ? RC::Success : RC::InvalidParameter);
  EXPECT_EQ(Formatted(disk), ofLun);
  EXPECT_EQ(Logged(L"could not be confirmed as the disk of"), ofLun ? 0 : 1);
  if (!ofLun) {
    EXPECT_EQ(machine.Journal().size(), before);
  }
}

INSTANTIATE_TEST_SUITE_P(, UnreadableIdentification, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "OfALun" : "Local"; });

// The LUN's IVdsDisk names the disk and the disk's IVdsLun names the LUN. The array reports an EUI-64 for the LUN, the
// disk an FCPH name of its own: VDS's word on both sides still pairs them.
TEST_F(OrdinaryRoads, BothWordsPairALunWhoseArrayGivesAnotherIdentifier) {
  Sim::Lun& lun = AddLun(AddArray());
  Sim::Disk& disk = machine.Present(lun);
  lun.identity.identifiers = {kEui};
  Start();
  EXPECT_THAT(ShownLuns(), Contains(lun.id));
  EXPECT_EQ(Configure(lun), RC::Success);
  EXPECT_TRUE(Formatted(disk));
}

// A host disk in a dynamic pack, or one backed by a file, has no volume: the size that it may take is told, and the
// task that would take it is accepted.
TEST_F(OrdinaryRoads, CreatesOnEveryDiskWhoseSizeItTells) {
  Sim::Disk& dynamicDisk = machine.AddDisk();
  machine.Initialize(dynamicDisk, VDS_PST_GPT, &machine.AddPack(machine.dynamic));
  Sim::Disk& fileBacked = machine.AddDisk(100 * kGiB, VDSBusTypeFileBackedVirtual);
  Start();
  for (const Sim::Disk* disk : {&dynamicDisk, &fileBacked}) {
    std::uint64_t largest = 0;
    ASSERT_EQ(GetMaxVirtalDiskSize(handle, Id(*disk), RAIDType::Simple, nullptr, 0, largest), RC::Success);
    Task*& task = tasks.emplace_back();
    EXPECT_EQ(CreateVirtualDisk(handle, nullptr, Id(*disk), RAIDType::Simple, nullptr, 0, 0, nullptr, &task),
              RC::Success);
  }
}

// ---- What the host is told

// An array leaves while its LUN's disk stays on this host. The host hears that the virtual disk has departed; the disk
// is no local disk, whatever a later read says, since VDS has named it for that LUN.
TEST_F(OrdinaryRoads, ADiskWhoseArrayLeftIsToldGoneAndNotLocal) {
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  const Sim::Disk& disk = machine.Present(lun);
  Start();
  TakeEvents();
  machine.Remove(array);
  machine.Deliver({Sim::Departed(array)});
  std::vector<Seen> heard = TakeEvents();
  EXPECT_THAT(heard, Contains(Seen{VirtualDiskDeparted, lun.id}));
  ASSERT_EQ(Refresh(handle), RC::Success);
  heard = TakeEvents();
  EXPECT_THAT(LocalDisks(), testing::Not(Contains(disk.id)));
  EXPECT_THAT(heard, testing::Not(Contains(Seen{ArrayArrived, disk.id})));
  EXPECT_EQ(Configure(disk), RC::InvalidParameter);
}

// Two paths to a LUN that offers no IVdsDisk: the one shown names the LUN, the other offers no IVdsLun and shares the
// LUN's identification. When the first leaves, the host is told the departure only if the snapshot no longer shows the
// virtual disk.
TEST_F(OrdinaryRoads, APathThatLeavesIsToldAsTheSnapshotShowsIt) {
  Sim::Lun& lun = AddLun(AddArray());
  lun.identity.identifiers = {kEui};
  Sim::Disk& named = machine.Present(lun);
  lun.Drop(IID_IVdsDisk);
  Sim::Disk& other = machine.AddDisk(lun.props.ullSize, lun.identity.bus);
  other.identity = lun.identity;
  other.Drop(IID_IVdsLun);
  Start();
  ASSERT_THAT(ShownLuns(), Contains(lun.id));
  TakeEvents();
  machine.Remove(named);
  machine.Deliver({Sim::Departed(named)});
  const bool departed = std::ranges::count(TakeEvents(), Seen{VirtualDiskDeparted, lun.id}) > 0;
  EXPECT_EQ(departed, !std::ranges::count(ShownLuns(), lun.id));
}

// What a batch tells is recorded as told only if the host hears it. Here memory runs out while the batch makes the
// second of two arrivals: the host hears neither then, and both later.
TEST_F(OrdinaryRoads, ABatchThatIsLostIsToldAgain) {
  Sim::Array& array = AddArray();
  Sim::Lun& first = AddLun(array);
  Sim::Lun& second = AddLun(array);
  machine.AddVolume(machine.Present(first));
  Sim::Disk& secondDisk = machine.Present(second);
  machine.AddVolume(secondDisk);
  machine.Remove(first);
  machine.Remove(second);
  Start();
  TakeEvents();
  // The second virtual disk's record asks for its free space.
  bool thrown = false;
  machine.BeforeCall([&](std::string_view call, const VDS_OBJECT_ID& node) {
    if (thrown || call != "IVdsDisk::QueryExtents" || node != secondDisk.id) return;
    thrown = true;
    throw std::bad_alloc();
  });
  machine.Restore(first);
  machine.Restore(second);
  machine.Deliver({Sim::Arrived(first), Sim::Arrived(second)});
  machine.BeforeCall(nullptr);
  ASSERT_TRUE(thrown);
  std::vector<Seen> heard = TakeEvents();
  for (Sim::Lun* lun : {&first, &second}) lun->props.health = VDS_H_FAILING;
  machine.Deliver({Sim::Changed(first), Sim::Changed(second)});
  std::ranges::copy(TakeEvents(), std::back_inserter(heard));
  for (const Sim::Lun* lun : {&first, &second}) {
    ASSERT_THAT(ShownLuns(), Contains(lun->id));
    EXPECT_THAT(heard, Contains(Seen{VirtualDiskArrived, lun->id}));
  }
}

// A provider that VDS no longer lists takes its LUNs along without a notification; the Refresh that finds it tells
// the host. Those events come after the snapshot taken before the Refresh, and their generation says so.
TEST_F(OrdinaryRoads, WhatARefreshTellsIsNewerThanTheSnapshotBeforeIt) {
  Sim::HwProvider& provider = machine.AddHwProvider(VDS_HWT_FIBRE_CHANNEL);
  machine.Present(AddLun(AddArray(&provider)));
  Start();
  const std::uint32_t before = TakeSnapshot()->providers[0].generation;
  std::vector<std::uint32_t> generations;
  onEvent = [&](const Event& event) { generations.push_back(event.generation); };
  machine.Remove(provider);
  Refresh(handle);  // the provider's own refresh fails
  TakeEvents();
  ASSERT_FALSE(generations.empty());
  EXPECT_THAT(generations, testing::Each(testing::Gt(before)));
}

// Every LUN of the array gives the same inquiry data and one EUI-64; each LUN's IVdsDisk names its disk and the disk's
// IVdsLun names the LUN back. One LUN's identification cannot be read. VDS's word pairs that LUN with its disk, and
// the identity rule finds the disk for the other LUN too, as it finds every disk of the array for every LUN: that says
// nothing against the pairing. The LUN is configured, or its volume labelled.
class AlikeLuns : public OrdinaryRoads, public testing::WithParamInterface<bool> {};

TEST_P(AlikeLuns, KeepTheirOwnDisks) {
  const bool label = GetParam();
  machine.policy.lunIdentity =
      Sim::Identity{.vendor = "Acme",
                    .product = "Virtual Disk",
                    .revision = "1.0",
                    .serial = "ACME0001",
                    .identifiers = {{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}}}};
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  Sim::Disk& disk = machine.Present(lun);
  machine.Present(AddLun(array));
  if (label) machine.AddVolume(disk, VDS_FST_NTFS, L"Data");
  machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  Start();
  if (label) {
    const std::basic_string<WChar> text = HostText(L"Other");
    EXPECT_EQ(SetVirtualDiskOSLabel(handle, Id(lun), text.c_str()), RC::Success);
    EXPECT_EQ(LabelOf(disk), L"Other");
  } else {
    EXPECT_EQ(Configure(lun), RC::Success);
    EXPECT_TRUE(Formatted(disk));
  }
  EXPECT_EQ(Logged(L"shows the device of another LUN"), 0);
}

INSTANTIATE_TEST_SUITE_P(, AlikeLuns, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Label" : "Configure"; });

// A local disk whose provider does not give identification data at all: it never will, so no identification can
// ever show that it is a LUN's device, and it offers no IVdsLun. It is listed, and a task configures it.
class IdentificationNotGiven : public OrdinaryRoads, public testing::WithParamInterface<HRESULT> {};

TEST_P(IdentificationNotGiven, KeepsNoLocalDiskFromItsTask) {
  Sim::Disk& disk = machine.AddDisk();
  machine.Fail("IVdsDisk::GetIdentificationData", GetParam(), {.node = &disk});
  Start();
  EXPECT_EQ(Configure(disk), RC::Success);
  EXPECT_TRUE(Formatted(disk));
}

INSTANTIATE_TEST_SUITE_P(, IdentificationNotGiven, testing::Values(E_NOTIMPL, VDS_E_NOT_SUPPORTED),
                         [](const testing::TestParamInfo<HRESULT>& info) {
                           return info.param == E_NOTIMPL ? "NotImplemented" : "NotSupported";
                         });

// Another LUN's disk answers nothing from the start: its IVdsDisk is offered, but its properties cannot be read. A
// LUN of another array, and a local disk, are configured all the same.
class UnreadableNeighbour : public OrdinaryRoads, public testing::WithParamInterface<bool> {};

TEST_P(UnreadableNeighbour, KeepsNoOtherTaskWaiting) {
  const bool ofLun = GetParam();
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  drives = machine.AddDrives(array, 4, Sim::kTiB);
  Sim::Lun& neighbour = AddLun(array);
  const Sim::Disk& broken = machine.Present(neighbour);
  Sim::Lun* lun = ofLun ? &AddLun(array) : nullptr;
  Sim::Disk& disk = lun ? machine.Present(*lun) : machine.AddDisk();
  machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = &broken});
  Start();
  EXPECT_EQ(Configure(lun ? static_cast<Sim::Node&>(*lun) : disk), RC::Success);
  EXPECT_TRUE(Formatted(disk));
}

INSTANTIATE_TEST_SUITE_P(, UnreadableNeighbour, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "OfALun" : "Local"; });

}  // namespace
}  // namespace Talvek::Testing
