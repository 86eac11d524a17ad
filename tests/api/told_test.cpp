// What the host is told of its virtual disks and local disks: after each batch and each rescan, the events add up to
// what a snapshot shows, and none of them contradicts what the host was told before.
#include <set>

#include "tests/support/host.h"

namespace Talvek::Testing {
namespace {

using enum EventType;
using Sim::kGiB;
using testing::Contains;
using testing::Each;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::Not;

// Events as text, "VirtualDiskDeparted {...}", so that a failure reads.
using Heard = std::vector<std::string>;

std::string Said(EventType kind, const GUID& id) {
  constexpr const char* kKinds[] = {"",
                                    "ArrayArrived",
                                    "ArrayModified",
                                    "ArrayDeparted",
                                    "VirtualDiskArrived",
                                    "VirtualDiskModified",
                                    "VirtualDiskDeparted",
                                    "PhysicalDiskArrived",
                                    "PhysicalDiskModified",
                                    "PhysicalDiskDeparted",
                                    "VirtualDiskCreated"};
  return std::string(kKinds[static_cast<int>(kind)]) + " " + Sim::Ascii(IdText(id));
}
std::string Said(EventType kind, const Sim::Node& node) { return Said(kind, node.id); }

// What alone tells the library which disk shows the LUN.
enum class PairedBy { LunsWord, DisksWord, Identification };
constexpr PairedBy kPairings[] = {PairedBy::LunsWord, PairedBy::DisksWord, PairedBy::Identification};

std::string PairingName(PairedBy pairedBy) {
  constexpr const char* kNames[] = {"LunsWord", "DisksWord", "Identification"};
  return kNames[static_cast<int>(pairedBy)];
}
void PrintTo(PairedBy pairedBy, std::ostream* out) { *out << PairingName(pairedBy); }
std::string PairingCase(const testing::TestParamInfo<PairedBy>& info) { return PairingName(info.param); }

// A host that keeps what it believes it is shown: the arrays, local disks among them, and the LUNs' virtual disks of
// its first snapshot, with those that it is told have arrived and less those that it is told have departed.
class Telling : public HostTest {
 protected:
  // A presented LUN and its disk, paired by `pairedBy` alone.
  struct Pair {
    Sim::Lun* lun;
    Sim::Disk* disk;
  };
  Pair AddPair(Sim::Array& array, PairedBy pairedBy) {
    const auto lock = machine.Lock();
    Sim::Lun& lun = AddPresentedLun(array);
    Sim::Disk& disk = *lun.disk;
    if (pairedBy != PairedBy::LunsWord) lun.Drop(IID_IVdsDisk);
    if (pairedBy != PairedBy::DisksWord) disk.Drop(IID_IVdsLun);
    if (pairedBy != PairedBy::Identification) {
      lun.identity.identifiers.clear();
      disk.identity.identifiers.clear();
    }
    return {&lun, &disk};
  }

  // Starts, and believes the first snapshot.
  void Begin() {
    Start();
    TakeEvents();
    believed = Shown();
  }

  // What comes of one batch, delivered on this thread.
  Heard Tell(const Sim::Batch& batch) {
    machine.Deliver(batch);
    return Hear();
  }
  Heard Rescan() {
    EXPECT_EQ(Refresh(handle), RC::Success);
    return Hear();
  }
  // Those since the last call, as the host hears them.
  Heard Hear() {
    Heard heard;
    for (const auto& [kind, id] : TakeEvents()) {
      Hear(kind, id);
      heard.push_back(Said(kind, id));
    }
    return heard;
  }

  bool Believes(const Sim::Lun& lun) const { return believed.contains(Key(VirtualDiskArrived, lun.id)); }

  // What the host believes is what a snapshot shows, and nothing that it was told contradicted what it believed.
  void ExpectToldAsShown() {
    EXPECT_THAT(wrong, IsEmpty());
    const std::set<std::string> shown = Shown();
    EXPECT_EQ(believed, shown);
    wrong.clear();
    believed = shown;
  }

 private:
  static std::string Key(EventType kind, const GUID& id) {
    return (kind <= ArrayDeparted ? "array " : "virtual disk ") + Sim::Ascii(IdText(id));
  }

  std::set<std::string> Shown() {
    std::set<std::string> shown;
    const Snapshot config = TakeSnapshot();
    for (const Provider& provider : std::span(config->providers, config->providerCount)) {
      for (const Array& array : std::span(provider.arrays, provider.arrayCount)) {
        shown.insert(Key(ArrayArrived, GuidOf(array.id)));
        for (const VirtualDisk& disk : std::span(array.virtualDisks, array.virtualDiskCount)) {
          if (machine.Find<Sim::Lun>(GuidOf(disk.id))) shown.insert(Key(VirtualDiskArrived, GuidOf(disk.id)));
        }
      }
    }
    return shown;
  }

  void Hear(EventType kind, const GUID& id) {
    if (kind >= PhysicalDiskArrived) return;
    if (kind >= VirtualDiskArrived && !machine.Find<Sim::Lun>(id)) return;  // a local disk's volume
    const std::string key = Key(kind, id);
    const bool shown = believed.contains(key);
    switch (kind) {
      case ArrayArrived:
      case VirtualDiskArrived:
        if (shown) wrong.push_back(key + " arrived again");
        believed.insert(key);
        return;
      case ArrayModified:
      case VirtualDiskModified:
        if (!shown) wrong.push_back(key + " modified while not shown");
        return;
      default:
        if (!shown) wrong.push_back(key + " departed while not shown");
        believed.erase(key);
    }
  }

  std::set<std::string> believed;
  std::vector<std::string> wrong;  // what the host was told that contradicted what it believed
};

// ---- A disk back under its own id, whose first read of its IVdsLun fails

// The simulator cannot fail a query for one interface alone: this counts the disk's queries on its arrival, from 0, to
// the one for its IVdsLun.
constexpr int kIVdsLunQueryOnArrival = 2;

// The disk leaves and comes back, and cannot say whose it is at first: it is shown neither as the LUN's nor as a local
// disk until it can, and then the virtual disk arrives again.

class BackUnread : public Telling, public testing::WithParamInterface<PairedBy> {};

TEST_P(BackUnread, IsShownOnlyOnceItSaysWhoseItIs) {
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  const auto [lun, disk] = AddPair(array, GetParam());
  Begin();
  ASSERT_TRUE(Believes(*lun));

  machine.Remove(*disk);
  EXPECT_THAT(Tell({Sim::Departed(*disk)}), Contains(Said(VirtualDiskDeparted, *lun)));
  machine.Restore(*disk);
  machine.Fail("IUnknown::QueryInterface", E_FAIL, {.node = disk, .times = 1, .after = kIVdsLunQueryOnArrival});
  EXPECT_THAT(Tell({Sim::Arrived(*disk)}), IsEmpty());
  EXPECT_TRUE(machine.FaultReached());
  ExpectToldAsShown();

  EXPECT_THAT(Rescan(), Contains(Said(VirtualDiskArrived, *lun)));
  ExpectToldAsShown();
  EXPECT_TRUE(Believes(*lun));
}

INSTANTIATE_TEST_SUITE_P(, BackUnread, testing::ValuesIn(kPairings), PairingCase);

// ---- Two paths to one device

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};

// Only identification pairs the LUN with its two paths; the first, in no pack and of the lower id, is shown. When it
// leaves, the virtual disk stays with the other: a change, not a departure. The parameter: whether the path's
// departure is told, or found at a Refresh.
class ShownPathLeaving : public Telling, public testing::WithParamInterface<bool> {};

TEST_P(ShownPathLeaving, IsToldAsAChangeOfTheVirtualDisk) {
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  const auto [lun, first] = AddPair(array, PairedBy::Identification);
  lun->identity.identifiers = {kEui};
  first->identity = lun->identity;
  Sim::Disk& second = machine.AddDisk(lun->props.ullSize, lun->identity.bus);
  second.identity = lun->identity;
  second.Drop(IID_IVdsLun);
  Begin();
  ASSERT_TRUE(Believes(*lun));

  machine.Remove(*first);
  const Heard heard = GetParam() ? Tell({Sim::Departed(*first)}) : Rescan();
  EXPECT_THAT(heard, Not(Contains(Said(VirtualDiskDeparted, *lun))));
  EXPECT_THAT(heard, Contains(Said(VirtualDiskModified, *lun)));
  ExpectToldAsShown();
  EXPECT_TRUE(Believes(*lun));
}

INSTANTIATE_TEST_SUITE_P(, ShownPathLeaving, testing::Bool(),
                         [](const auto& info) { return info.param ? "Told" : "FoundGone"; });

// ---- Pairings that start or end while both objects stay

// Paired only by the LUN's own IVdsDisk: no unique identifier, and the disk offers no IVdsLun. Its disk surfaces after
// the LUN: the virtual disk is shown, and told, at the disk's arrival.
TEST_F(Telling, ALateDiskOfALunThatNamesItArrivesAsItsVirtualDisk) {
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  Sim::Lun& lun = machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, {});
  lun.identity.identifiers.clear();
  Begin();
  Sim::Disk* disk = nullptr;
  {
    const auto lock = machine.Lock();
    disk = &machine.Present(lun);
    disk->Drop(IID_IVdsLun);
  }
  EXPECT_THAT(Tell({Sim::Arrived(*disk)}), Contains(Said(VirtualDiskArrived, lun)));
  ExpectToldAsShown();
  EXPECT_TRUE(Believes(lun));
}

// Only identification pairs them, by an EUI-64. Another LUN that shows the same inquiry data and EUI-64 arrives: the
// disk is no longer shown as the first LUN's, and the host is told so.
TEST_F(Telling, APairingThatLapsesIsToldAsADeparture) {
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  const auto [lun, disk] = AddPair(array, PairedBy::Identification);
  lun->identity.identifiers = {kEui};
  disk->identity = lun->identity;
  Begin();
  ASSERT_TRUE(Believes(*lun));

  Sim::Lun& twin = machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, {});
  twin.identity = lun->identity;
  twin.Drop(IID_IVdsDisk);
  EXPECT_THAT(Tell({Sim::Arrived(twin)}), Contains(Said(VirtualDiskDeparted, *lun)));
  ExpectToldAsShown();
  EXPECT_FALSE(Believes(*lun));
}

// ---- A LUN and its disk that leave together

// One departure of the virtual disk, whichever way the library learns of it, and nothing of it after that.
enum class Road { LunThenDisk, DiskThenLun, ArrayWithDisk, FoundGone };

class LeavingTogether : public Telling, public testing::WithParamInterface<std::tuple<PairedBy, Road>> {};

TEST_P(LeavingTogether, IsToldOneDepartureAndNothingAfterIt) {
  const auto [pairedBy, road] = GetParam();
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  const auto [lun, disk] = AddPair(array, pairedBy);
  Begin();
  ASSERT_TRUE(Believes(*lun));

  Sim::Node& leaving = road == Road::ArrayWithDisk ? static_cast<Sim::Node&>(array) : *lun;
  machine.Remove(leaving);
  machine.Remove(*disk);
  Heard heard;
  switch (road) {
    case Road::LunThenDisk: heard = Tell({Sim::Departed(*lun), Sim::Departed(*disk)}); break;
    case Road::DiskThenLun: heard = Tell({Sim::Departed(*disk), Sim::Departed(*lun)}); break;
    case Road::ArrayWithDisk: heard = Tell({Sim::Departed(array), Sim::Departed(*disk)}); break;
    case Road::FoundGone: heard = Rescan(); break;
  }
  const auto departure = std::ranges::find(heard, Said(VirtualDiskDeparted, *lun));
  ASSERT_NE(departure, heard.end());
  EXPECT_THAT(std::vector(std::next(departure), heard.end()), Each(Not(HasSubstr(Sim::Ascii(IdText(lun->id))))));
  ExpectToldAsShown();
}

std::string RoadName(const testing::TestParamInfo<std::tuple<PairedBy, Road>>& info) {
  constexpr const char* kRoads[] = {"LunThenDisk", "DiskThenLun", "ArrayWithDisk", "FoundGone"};
  return PairingName(std::get<0>(info.param)) + kRoads[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(, LeavingTogether,
                         testing::Combine(testing::ValuesIn(kPairings),
                                          testing::Values(Road::LunThenDisk, Road::DiskThenLun, Road::ArrayWithDisk,
                                                          Road::FoundGone)),
                         RoadName);

// ---- A disk that leaves untold and comes back under its id showing another LUN

// Paired the same way before and after. The first LUN's virtual disk has departed, and the other's has arrived.
class BackAsAnothers : public Telling, public testing::WithParamInterface<PairedBy> {};

TEST_P(BackAsAnothers, IsToldAsOneVirtualDiskLeavingAndTheOtherArriving) {
  Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
  const auto [lun, disk] = AddPair(array, GetParam());
  Sim::Lun& other = machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, {});
  if (GetParam() != PairedBy::LunsWord) other.Drop(IID_IVdsDisk);
  if (GetParam() != PairedBy::Identification) other.identity.identifiers.clear();
  Begin();
  ASSERT_TRUE(Believes(*lun));

  {
    const auto lock = machine.Lock();
    lun->disk = nullptr;
    other.disk = disk;
    disk->lun = &other;
    disk->identity = other.identity;
  }
  const Heard heard = Tell({Sim::Arrived(*disk)});
  EXPECT_THAT(heard, Contains(Said(VirtualDiskDeparted, *lun)));
  EXPECT_THAT(heard, Contains(Said(VirtualDiskArrived, other)));
  ExpectToldAsShown();
  EXPECT_FALSE(Believes(*lun));
  EXPECT_TRUE(Believes(other));
}

INSTANTIATE_TEST_SUITE_P(, BackAsAnothers, testing::ValuesIn(kPairings), PairingCase);

}  // namespace
}  // namespace Talvek::Testing
