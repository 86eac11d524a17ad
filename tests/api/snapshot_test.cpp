// What GetConfig says about arrays and local disks, and which reasons it logs.
#include <array>
#include <bit>
#include <span>

#include "tests/support/host.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;
using Sim::kMiB;
using testing::ElementsAre;
using testing::IsEmpty;
using Lines = std::vector<std::wstring>;
using Ids = std::vector<GUID>;

// Both the id and the version GUID of the provider that lists local disks, and the providerId of
// the arrays under it.
constexpr GUID kLocalProvider{0x16E1ED38, 0x35AB, 0x4CA5, {0xA4, 0xB6, 0xA7, 0xB1, 0x2A, 0x65, 0x1E, 0xEA}};
// The size limit is decimal. kGiB is 73,741,824 bytes more, so a test built on kGiB would miss the
// edge that the cases below probe with kBillion and kBillion - 1.
constexpr ULONGLONG kBillion = 1'000'000'000;

// Copies the bytes out, so that two bundles compare by content and length and not by address; a
// bundle of size 0 gives an empty list.
Sim::Bytes BytesOf(const ByteBundle& bundle) { return {bundle.data, bundle.data + bundle.size}; }

// Lets the rating tables below hold plain numbers and makes a mismatch print as one.
template <class Enum> unsigned Number(Enum value) { return static_cast<unsigned>(value); }

// Keeps the records' order and duplicates, so a comparison with the result also pins the order in
// the snapshot. A count of 0 gives an empty list, even with a null pointer.
template <class Record> Ids IdsOf(const Record* records, std::uint32_t count) {
  Ids ids;
  for (const Record& record : std::span(records, count)) ids.push_back(GuidOf(record.id));
  return ids;
}

// The form that osPath takes, without the final backslash that a volume's guidPath carries.
std::wstring PathOf(const Sim::Volume& volume) { return LR"(\\?\Volume)" + Sim::GuidText(volume.id); }

// A test sets up the machine, calls Look, then reads records through the finders. They all read
// config, so Look must come first, and a change made to the machine later shows only after another
// Look.
class SnapshotTest : public HostTest {
 protected:
  // Starts afresh and takes the snapshot that the functions below consult.
  void Look() {
    // The earlier snapshot is let go before the library that gave it stops. References to its
    // records must not be used past this point.
    config = nullptr;
    Stop();
    Start();
    // Taken after Start and before the snapshot, so that Reasons returns what the snapshot logs
    // and skips anything that starting up has logged.
    logStart = Log().size();
    config = TakeSnapshot();
  }

  // Flattens the providers in their order. Local disks and dynamic packs are included, since they
  // are arrays of the local provider. The pointers lead into config and last until the next Look.
  std::vector<const Array*> Arrays() const {
    std::vector<const Array*> arrays;
    for (const Provider& provider : std::span(config->providers, config->providerCount)) {
      for (const Array& array : std::span(provider.arrays, provider.arrayCount)) arrays.push_back(&array);
    }
    return arrays;
  }

  // membersOf turns one array into the span of records to search, so one loop serves arrays,
  // drives and volumes alike. The id alone is the key: the first record that carries it is
  // returned, by reference into config.
  template <class Record, class Members> const Record& Find(const Sim::Node& node, Members membersOf) const {
    for (const Array* array : Arrays()) {
      for (const Record& record : membersOf(array)) {
        if (GuidOf(record.id) == node.id) return record;
      }
    }
    // A missing record ends the test with its id in the message, so callers can use the result
    // without testing for null.
    throw std::out_of_range("No record for " + Sim::Ascii(IdText(node.id)));
  }
  // Treats the array as a span of one to reuse the search. The node may also be a local disk or a
  // dynamic pack, whose array record carries the node's own id.
  const Array& ArrayFor(const Sim::Node& node) const {
    return Find<Array>(node, [](const Array* a) { return std::span(a, 1); });
  }
  // Works for a local disk as well as for an array's drive, although the local record's id is the
  // GUID with one more zero byte.
  const PhysicalDisk& PhysicalFor(const Sim::Node& node) const {
    return Find<PhysicalDisk>(node, [](const Array* a) { return std::span(a->physicalDisks, a->physicalDiskCount); });
  }
  // The node is a LUN for a hardware array and a volume for a local disk or a dynamic pack.
  const VirtualDisk& VirtualFor(const Sim::Node& node) const {
    return Find<VirtualDisk>(node, [](const Array* a) { return std::span(a->virtualDisks, a->virtualDiskCount); });
  }

  // Relies on the local provider being the last one listed, so params.providerMask must have
  // 0x80000000 set.
  Ids LocalArrays() const {
    const Provider& local = config->providers[config->providerCount - 1];
    return IdsOf(local.arrays, local.arrayCount);
  }

  // The reasons that the snapshot has logged for a record, in order.
  Lines Reasons(const std::wstring& subject, const Sim::Node& node) {
    // The id follows the subject at once, so asking for "Local disk" does not also catch lines
    // about a "Local disk without a Windows partition".
    const std::wstring start = L"Talvek: " + subject + L' ' + IdText(node.id) + L" is unconfigurable because ";
    const Lines all = Log();
    Lines reasons;
    for (const std::wstring& line : std::span(all).subspan(logStart)) {
      // Keeps what lies between the prefix and the newline. In a line without a newline, find
      // returns npos; the length is then still larger than the rest of the line, and substr stops
      // at the end.
      if (line.starts_with(start)) reasons.push_back(line.substr(start.size(), line.find(L'\n') - start.size()));
    }
    return reasons;
  }

  // Owns the records that the finders return references to.
  Snapshot config;
  std::size_t logStart = 0;
};

// ---- Arrays

TEST_F(SnapshotTest, MaskChoosesTheProviders) {
  const GUID sas = machine.AddHwProvider(VDS_HWT_SAS).id;
  const GUID raid = machine.AddHwProvider(VDS_HWT_PCI_RAID).id;
  const GUID unknown = machine.AddHwProvider(VDS_HWT_UNKNOWN).id;
  // Bit 0x80000000 asks for the local provider and 0x10 for the SAS one. 0x2F has neither bit, so
  // it yields the other two hardware providers alone. Whatever is chosen, hardware providers keep
  // the order in which they were added and the local one comes last.
  const std::pair<std::uint32_t, Ids> cases[] = {
      {0, {}},
      {0x80000000, {kLocalProvider}},
      {0x10, {sas}},
      {0x2F, {raid, unknown}},
      {kAllProviders, {sas, raid, unknown, kLocalProvider}},
  };
  for (const auto& [mask, expected] : cases) {
    // Each mask gets a run of its own, because Look stops and starts the library.
    params.providerMask = mask;
    Look();
    EXPECT_EQ(IdsOf(config->providers, config->providerCount), expected) << mask;
  }
}

// The first LUN is never presented to this host and must be absent from the list, while its drive
// is still shown. The second one, with a volume, and the blank one are both listed.
TEST_F(SnapshotTest, DescribesAnArrayWithItsDrivesAndTheLunsThatThisHostSees) {
  Sim::HwProvider& provider = machine.AddHwProvider(VDS_HWT_SAS);
  provider.props.guidVersionId = {1, 2, 3, {4}};
  Sim::Array& array = machine.AddArray(provider);
  // One array name of 131 characters, of which the first 128 are expected back.
  array.name = std::wstring(128, L'a') + L"cut";
  array.identification = L"rack 4";
  // Negative here and for the slot below, to show that these numbers pass through signed.
  array.props.sMaxNumberOfSlotsEachBus = -1;
  const Sim::Drives drives = machine.AddDrives(array, 2);
  Sim::Drive& drive = *drives[1];
  drive.identification = L"serial 7";
  drive.props.ulEnclosureNumber = 3;
  drive.props.sSlotNumber = -2;
  machine.AddLun(array, VDS_LT_SIMPLE, kGiB, {drives[0]});
  // The same drive is named twice among the members. The record must repeat it and keep the order.
  Sim::Lun& lun = machine.AddLun(array, VDS_LT_SPAN, 30 * kGiB, {&drive, drives[0], &drive});
  lun.identification = L"serial 8";
  const Sim::Volume& volume = machine.AddVolume(machine.Present(lun), VDS_FST_NTFS, L"", 20 * kGiB);
  const Sim::Lun& blank = AddPresentedLun(array);
  Look();

  const Provider& p = config->providers[0];
  EXPECT_EQ(Wide(p.name), L"Acme SAS Provider");
  EXPECT_EQ(Wide(p.versionText), L"1.0");
  EXPECT_EQ(std::bit_cast<GUID>(p.versionGuid), provider.props.guidVersionId);

  const Array& a = ArrayFor(array);
  EXPECT_EQ(GuidOf(a.providerId), provider.id);
  EXPECT_EQ(Wide(a.name), std::wstring(128, L'a'));
  EXPECT_EQ(Wide(a.identification), L"rack 4");
  EXPECT_EQ(a.slotsPerBus, -1);
  EXPECT_THAT(IdsOf(a.physicalDisks, a.physicalDiskCount), ElementsAre(drives[0]->id, drive.id));
  EXPECT_THAT(IdsOf(a.virtualDisks, a.virtualDiskCount), ElementsAre(lun.id, blank.id));

  const PhysicalDisk& d = PhysicalFor(drive);
  EXPECT_EQ(GuidOf(d.arrayId), array.id);
  // The drive's name is its identification text.
  EXPECT_EQ(Wide(d.name), L"serial 7");
  EXPECT_EQ(std::tie(d.enclosure, d.slot), std::tuple(3U, -2));
  // The 30 GiB span has three members of 10 GiB, two of them on this drive: 500 - 2 * 10 = 480 GiB
  // are left.
  EXPECT_EQ(std::tie(d.diskSize, d.largestFreeExtent), std::tuple(500 * kGiB, 480 * kGiB));
  // 0x1 marks a drive in use, here by the span; an unused drive has flags 0.
  EXPECT_EQ(d.flags, 0x1U);

  const VirtualDisk& v = VirtualFor(lun);
  EXPECT_EQ(GuidOf(v.arrayId), array.id);
  EXPECT_EQ(Wide(v.name), L"LUN 2");
  EXPECT_EQ(Wide(v.identification), L"serial 8");
  EXPECT_EQ(Wide(v.osPath), PathOf(volume));
  EXPECT_EQ(v.raidType, RAIDType::Span);
  // Of 30 GiB the volume takes 20, and 1 MiB of the partitioned disk does not count as free.
  EXPECT_EQ(std::tie(v.diskSize, v.freeSize), std::tuple(30 * kGiB, 10 * kGiB - kMiB));
  // Asserted, not just expected, because the next statement indexes three members.
  ASSERT_EQ(v.memberCount, 3U);
  EXPECT_THAT((Ids{GuidOf(v.members[0]), GuidOf(v.members[1]), GuidOf(v.members[2])}),
              ElementsAre(drive.id, drives[0]->id, drive.id));
  // Nothing has partitioned this disk, so the whole 10 GiB are free, without the loss of a MiB
  // seen above.
  EXPECT_EQ(VirtualFor(blank).freeSize, 10 * kGiB);
}

// The first rows set one array flag and at most one RAID flag each, so every translated bit shows
// by itself: flag 0x8 gives 0x2 and RAID flag 0x10 gives 0x100, together 0x102.
TEST_F(SnapshotTest, CapabilitiesFollowTheArraysFlags) {
  struct Case {
    ULONG flags;
    ULONG raidFlags;
    std::uint32_t capabilities;
    // The kind matters only in the last rows. Flags 0xF809 with RAID flag 0x8 give 0xFF over a
    // hybrid provider; over iSCSI the five levels, 0x4 to 0x40 or 0x7C in all, drop out and leave
    // 0x83. Adding flag 0x40000 brings them back.
    VDS_HWPROVIDER_TYPE kind = VDS_HWT_SAS;
    // Filled in by the loop below, so that one Look can serve all rows and each row still finds
    // its own record.
    const Sim::Array* array = nullptr;
  };
  Case cases[] = {
      {0x1, 0x8, 0x81},
      {0x8, 0x10, 0x102},
      {0x800, 0x100, 0x204},
      {0x1000, 0x800, 0x408},
      {0x2000, 0x4000, 0x810},
      {0x4000, 0, 0x20},
      {0x8000, 0, 0x40},
      // Over iSCSI alone, the five basic levels need an array that sets up its own targets.
      {0xF809, 0x8, 0x83, VDS_HWT_ISCSI},
      {0x4F809, 0x8, 0xFF, VDS_HWT_ISCSI},
      {0xF809, 0x8, 0xFF, VDS_HWT_HYBRID},
  };
  for (Case& c : cases) {
    Sim::Array& array = machine.AddArray(c.kind);
    array.props.ulFlags = c.flags;
    array.props.ulSupportedRaidTypeFlags = c.raidFlags;
    c.array = &array;
  }
  Look();
  for (const Case& c : cases) EXPECT_EQ(ArrayFor(*c.array).capabilities, c.capabilities) << &c - cases;
}

// Each of the three hot spare flags gives 3: the spare bit 0x2 and also the in-use bit 0x1, though
// no LUN lies on the drive. A bus that is neither SATA nor SAS is reported as Other.
TEST_F(SnapshotTest, DrivesTellTheirUseAndBus) {
  struct Case {
    ULONG vdsFlags;
    VDS_STORAGE_BUS_TYPE vdsBus;
    std::uint32_t flags;
    BusType bus;
  };
  const Case cases[] = {
      {0, VDSBusTypeSata, 0, BusType::SATA},
      {VDS_DRF_HOTSPARE, VDSBusTypeSas, 3, BusType::SAS},
      {VDS_DRF_HOTSPARE_IN_USE, VDSBusTypeFibre, 3, BusType::Other},
      {VDS_DRF_HOTSPARE_STANDBY, VDSBusTypeUnknown, 3, BusType::Other},
  };
  Sim::Array& array = machine.AddArray();
  for (const Case& c : cases) {
    Sim::Drive& drive = machine.AddDrive(array);
    drive.props.ulFlags = c.vdsFlags;
    drive.props.busType = c.vdsBus;
  }
  Look();
  // The drives were added in the order of the cases, so one index serves both.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const PhysicalDisk& record = PhysicalFor(*array.drives[i]);
    EXPECT_EQ(std::tie(record.flags, record.busType), std::tie(cases[i].flags, cases[i].bus)) << i;
  }
}

// The type decides first, FCPH name before EUI-64 before SCSI name string: in the first case one
// byte beats three. Within a type the longer wins, {5, 5} over {1} and {2}, and then the lower.
TEST_F(SnapshotTest, DeviceIdentifierIsTheBestThenLongestThenLowest) {
  constexpr auto kFcph = VDSStorageIdTypeFCPHName;
  constexpr auto kEui = VDSStorageIdTypeEUI64;
  constexpr auto kName = VDSStorageIdTypeScsiNameString;
  struct Case {
    std::vector<std::pair<VDS_STORAGE_IDENTIFIER_TYPE, Sim::Bytes>> offered;
    Sim::Bytes chosen;
  };
  // Bytes compare as unsigned: {6} is chosen over {0x80}, which would be lowest if read as signed.
  // In the last case a vendor id is no candidate and an empty name gives nothing, so the
  // identifier stays empty.
  const Case cases[] = {
      {{{kEui, {1, 1}}, {kFcph, {2}}, {kName, {3, 3, 3}}}, {2}}, {{{kName, {1, 1}}, {kEui, {4}}}, {4}},
      {{{kEui, {1}}, {kEui, {5, 5}}, {kEui, {2}}}, {5, 5}},      {{{kName, {0x80}}, {kName, {6}}, {kName, {7}}}, {6}},
      {{{VDSStorageIdTypeVendorId, {8}}, {kName, {}}}, {}},
  };
  Sim::Array& array = machine.AddArray();
  for (const Case& c : cases) {
    Sim::Lun& lun = AddPresentedLun(array);
    auto& identifiers = lun.disk->identity.identifiers;
    // The identifiers that the simulated disk came with are cleared first, or they could win over
    // the ones offered here.
    identifiers.clear();
    for (const auto& [type, bytes] : c.offered) identifiers.push_back({VDSStorageIdCodeSetBinary, type, bytes});
    lun.identity.identifiers = identifiers;  // a disk that shows another device is not the LUN's
  }
  Look();
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(BytesOf(VirtualFor(*array.luns[i]).deviceIdentifier), cases[i].chosen) << i;
}

// ---- Conditions

// One node of each kind for each value of VDS's status or health.
class ConditionTest : public SnapshotTest {
 protected:
  struct Nodes {
    Sim::Array& array;
    Sim::Drive& drive;
    Sim::Lun& lun;
    Sim::Disk& localDisk;
    Sim::Volume& localVolume;
  };

  // Calls set with every value from 0 to count - 1, on five nodes per value, and then takes a
  // single snapshot. The value is thus the index into nodes and into the expected table.
  template <class Set> void LookAtValues(std::size_t count, Set set) {
    for (std::size_t value = 0; value < count; ++value) {
      Sim::Array& array = machine.AddArray();
      // The local volume lies on a disk of its own, not on localDisk, so the value set on
      // localDisk cannot colour the volume's rating.
      const Nodes& n = nodes.emplace_back(Nodes{array, machine.AddDrive(array), AddPresentedLun(array),
                                                machine.AddDisk(), machine.AddVolume(machine.AddDisk())});
      // The props are five different types, so set must be generic; the fold calls it once for
      // each node.
      std::apply([&](auto&... node) { (set(node.props, value), ...); },
                 std::tie(n.array, n.drive, n.lun, n.localDisk, n.localVolume));
    }
    Look();
  }

  // `rate` picks the status or the health.
  template <class Rate> std::array<unsigned, 5> Ratings(const Nodes& n, Rate rate) const {
    // The order must match the columns of kRatings. A local disk is rated by its array record and
    // a local volume by its virtual disk record.
    return {Number(rate(ArrayFor(n.array))), Number(rate(PhysicalFor(n.drive))), Number(rate(VirtualFor(n.lun))),
            Number(rate(ArrayFor(n.localDisk))), Number(rate(VirtualFor(n.localVolume)))};
  }

  // Ties the flag to the log: a record is flagged unconfigurable exactly when at least one reason
  // was logged for it, and the status reason appears once or not at all. The flag is 0x4 on a
  // physical disk and 0x2 on a virtual one.
  void ExpectBadCondition(const Nodes& n, bool drive, bool lun, bool volume) {
    const auto expect = [this](bool expected, bool flagged, const wchar_t* subject, const Sim::Node& node) {
      const Lines reasons = Reasons(subject, node);
      EXPECT_EQ(flagged, !reasons.empty()) << subject;
      EXPECT_EQ(std::ranges::count(reasons, L"of its status"), expected ? 1 : 0) << subject;
    };
    expect(drive, PhysicalFor(n.drive).flags & 0x4, L"Physical disk", n.drive);
    expect(lun, VirtualFor(n.lun).flags & 0x2, L"Virtual disk", n.lun);
    expect(volume, VirtualFor(n.localVolume).flags & 0x2, L"Local disk", n.localVolume);
  }

  std::vector<Nodes> nodes;
};

TEST_F(ConditionTest, EachKindOfRecordRatesStatusItsOwnWay) {
  // Array, drive, LUN, local disk, local volume.
  constexpr std::array<unsigned, 5> kRatings[] = {
      {0, 0, 0, 0, 0},            // unknown
      {1, 1, 1, 1, 1},            // online
      {100, 100, 100, 100, 0},    // not ready
      {0, 0, 0, 1, 1},            // no media
      {100, 100, 100, 100, 100},  // offline
      {200, 200, 200, 200, 200},  // failed
      {0, 0, 0, 100, 0},          // missing
      {0, 0, 0, 0, 0},            // unassigned
      {0, 100, 0, 0, 0},          // removed
      {1, 0, 0, 0, 0},            // partially managed
  };
  // Each kind of node has its own status enum, so the number is copied in as raw bytes. That lets
  // one list of values run over all kinds, including values for which a kind has no name.
  LookAtValues(std::size(kRatings), [](auto& props, std::size_t value) {
    const auto number = static_cast<ULONG>(value);
    std::memcpy(&props.status, &number, sizeof number);
  });
  for (std::size_t value = 0; value < nodes.size(); ++value) {
    SCOPED_TRACE(value);
    const Nodes& n = nodes[value];
    const auto& expected = kRatings[value];
    EXPECT_EQ(Ratings(n, [](const auto& record) { return record.status; }), expected);
    // A status rated 100 or more makes a record unconfigurable. For value 2, not ready, that holds
    // for the drive and the LUN (100) but not for the local volume (0).
    ExpectBadCondition(n, expected[1] >= 100, expected[2] >= 100, expected[4] >= 100);
    // These fields say 2 for yes and 1 for no; 0 is never expected.
    EXPECT_EQ(PhysicalFor(n.drive).notReady, value == 2 ? 2U : 1U);
  }
}

TEST_F(ConditionTest, EachKindOfRecordRatesHealthItsOwnWay) {
  // Array, drive, LUN, local disk, local volume; then the LUN's redundancy.
  constexpr std::pair<std::array<unsigned, 5>, unsigned> kRatings[] = {
      {{0, 0, 0, 0, 0}, 1},            // unknown
      {{1, 1, 1, 1, 1}, 1},            // healthy
      {{1, 1, 100, 1, 100}, 2},        // rebuilding
      {{0, 0, 0, 0, 0}, 1},            // stale
      {{100, 100, 100, 100, 100}, 1},  // failing
      {{100, 100, 100, 100, 100}, 1},  // failing redundancy
      {{100, 100, 100, 100, 100}, 4},  // failed redundancy
      {{100, 100, 100, 100, 100}, 3},  // failed redundancy, failing
      {{200, 200, 200, 200, 200}, 1},  // failed
      {{0, 1, 0, 0, 0}, 1},            // replaced
      {{0, 100, 0, 0, 0}, 1},          // pending failure
      {{100, 0, 0, 100, 0}, 1},        // degraded
  };
  // Unlike status, health has one enum type for every kind, so a cast is enough.
  LookAtValues(std::size(kRatings),
               [](auto& props, std::size_t value) { props.health = static_cast<VDS_HEALTH>(value); });
  for (std::size_t value = 0; value < nodes.size(); ++value) {
    SCOPED_TRACE(value);
    const Nodes& n = nodes[value];
    EXPECT_EQ(Ratings(n, [](const auto& record) { return record.health; }), kRatings[value].first);
    // Health is judged more mildly than status: ratings of 100 leave a record configurable, and
    // only value 8, rated 200, is refused. The logged reason still reads "of its status".
    ExpectBadCondition(n, value == 8, value == 8, value == 8);
    EXPECT_EQ(Number(VirtualFor(n.lun).redundancyState), kRatings[value].second);
    EXPECT_EQ(PhysicalFor(n.drive).rebuilding, value == 2 ? 2U : 1U);
  }
}

// ---- Why a virtual disk is unconfigurable

// An edit to a fixed disk with one NTFS volume, and what comes of it.
struct VolumeCase {
  // A plain function pointer suffices because the edits capture nothing. The edit runs after the
  // volume is on the disk and before the snapshot.
  void (*edit)(Sim::Disk&, Sim::Volume&);
  std::uint32_t flags;
  // Compared as a whole, so order and repeats count; left empty, it means that nothing may be
  // logged.
  Lines reasons = {};
};

// The flags add up: 0x1 for a volume with a known file system, 0x2 unconfigurable, 0x4 system
// disk, 0x8 read-only. A read-only disk gives 0x1 + 0x2 + 0x8 = 0xB. A RAW volume or none at all
// gives 0, which leaves the LUN configurable.
TEST_F(SnapshotTest, LunIsJudgedByItsDiskAndLargestVolume) {
  const VolumeCase cases[] = {
      {[](auto&, auto&) {}, 0x1},
      {[](auto&, auto& v) { v.fileSystem = VDS_FST_RAW; }, 0},
      {[](auto&, auto& v) { v.gone = true; }, 0},
      {[](auto&, auto& v) { v.fileSystem = VDS_FST_UNKNOWN; }, 0x2, {L"its file system is unknown"}},
      {[](auto&, auto& v) { v.guidPath = L""; }, 0x2, {L"we don't have OS device path"}},
      {[](auto& d, auto&) { d.props.ulFlags = VDS_DF_CURRENT_READ_ONLY; }, 0xB, {L"it is read-only"}},
      {[](auto&, auto& v) { v.props.ulFlags = VDS_VF_BOOT_VOLUME; }, 0x7, {L"it is a system disk"}},
      {[](auto& d, auto& v) {
         // Every cause at once. Read-only is logged twice, for the disk and for the volume, but
         // sets one bit, so the flags stay at 0xF.
         d.props.ulFlags = VDS_DF_READ_ONLY | VDS_DF_SYSTEM_DISK;
         v.props.ulFlags = VDS_VF_READONLY;
         d.lun->props.status = VDS_LS_OFFLINE;
       },
       0xF,
       {L"it is read-only", L"it is a system disk", L"it is read-only", L"of its status"}},
  };
  std::vector<const Sim::Lun*> luns;
  for (const VolumeCase& c : cases) {
    Sim::Disk& disk = *luns.emplace_back(&AddPresentedLun(machine.AddArray()))->disk;
    // A smaller RAW volume comes first and must be passed over for the one that edit changes;
    // judged by it, the LUN would have flags 0. Where 0 is the expected answer it is gone, so that
    // it cannot be the source of that answer.
    machine.AddVolume(disk, VDS_FST_RAW, L"", kGiB).gone = c.flags == 0;
    c.edit(disk, machine.AddVolume(disk));
  }
  Look();
  for (std::size_t i = 0; i < luns.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(VirtualFor(*luns[i]).flags, cases[i].flags);
    EXPECT_EQ(Reasons(L"Virtual disk", *luns[i]), cases[i].reasons);
    // A system disk also marks its array with 0x100000. Each LUN has an array of its own, so the
    // bit can be traced to one case.
    EXPECT_EQ(ArrayFor(*luns[i]->parent).capabilities & 0x100000, cases[i].flags & 0x4 ? 0x100000U : 0U);
  }
}

TEST_F(SnapshotTest, LunOnADynamicDiskHasNoPath) {
  const Sim::Lun& lun = AddPresentedLun(machine.AddArray());
  machine.Initialize(*lun.disk, VDS_PST_GPT, &machine.AddPack(machine.dynamic));
  machine.AddVolume(*lun.disk);
  Look();
  // Just 0x2: the NTFS volume on the disk adds no 0x1 and gives no path.
  EXPECT_EQ(VirtualFor(lun).flags, 0x2U);
  EXPECT_EQ(Wide(VirtualFor(lun).osPath), L"");
  EXPECT_THAT(Reasons(L"Virtual disk", lun), ElementsAre(L"it is a dynamic disk"));
}

// A local volume is treated unlike a LUN: being read-only (0x8) or a system volume (0x4) sets its
// bit but not 0x2, so 0x8000000D is still configurable. All rows carry 0x80000000.
TEST_F(SnapshotTest, LocalVolumeIsJudgedByItselfAndItsDisk) {
  // One text covers two causes, so the case with no path and the case one byte too small expect
  // the same line.
  const Lines small{L"we don't have its OS device path or because it is smaller than 1 billion bytes"};
  // Exactly kBillion passes and kBillion - 1 does not. The limit spares removable disks, where 1
  // MiB passes, and a RAM disk of 1 MiB logs only that it is a RAM disk.
  const VolumeCase cases[] = {
      {[](auto&, auto& v) { v.props.ullSize = kBillion; }, 0x80000001},
      {[](auto&, auto& v) { v.props.ullSize = kBillion - 1; }, 0x80000002, small},
      {[](auto& d, auto& v) { d.removable = true, v.props.ullSize = kMiB; }, 0xA0000001},
      {[](auto&, auto& v) { v.guidPath = L""; }, 0x80000002, small},
      {[](auto&, auto& v) { v.ramDisk = true, v.props.ullSize = kMiB; }, 0x80000002, {L"it is a RAM disk"}},
      {[](auto&, auto& v) { v.fileSystem = VDS_FST_RAW; }, 0x80000000},
      {[](auto&, auto& v) { v.fileSystem = VDS_FST_UNKNOWN; }, 0x80000002, {L"its file system is unknown"}},
      {[](auto&, auto& v) { v.props.ulFlags = VDS_VF_FVE_ENABLED | VDS_VF_SYSTEM_VOLUME; }, 0x80000015},
      {[](auto&, auto& v) { v.props.ulFlags = VDS_VF_READONLY | VDS_VF_BOOT_VOLUME; }, 0x8000000D},
      {[](auto& d, auto&) { d.props.ulFlags = VDS_DF_READ_ONLY, d.props.BusType = VDSBusType1394; }, 0xC0000009},
  };
  std::vector<const Sim::Volume*> volumes;
  for (const VolumeCase& c : cases) {
    Sim::Disk& disk = machine.AddDisk();
    Sim::Volume& volume = machine.AddVolume(disk);
    c.edit(disk, volume);
    volumes.push_back(&volume);
  }
  Look();
  for (std::size_t i = 0; i < volumes.size(); ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t flags = cases[i].flags;
    EXPECT_EQ(VirtualFor(*volumes[i]).flags, flags);
    EXPECT_EQ(Reasons(L"Local disk", *volumes[i]), cases[i].reasons);
    // The array repeats the top four bits of its volume's flags and turns 0x4 into 0x100000: flags
    // 0x80000015 give capabilities 0x80100000.
    EXPECT_EQ(ArrayFor(*volumes[i]->extents[0].disk).capabilities, (flags & 0xF0000000) | (flags & 0x4 ? 0x100000 : 0));
  }
  // Read-only local volumes appear among the cases, yet none of them logs a reason for it.
  EXPECT_EQ(Logged(L"read-only"), 0);
}

// ---- Local disks

TEST_F(SnapshotTest, LocalProviderIsThereWithoutAnyDisk) {
  Look();
  ASSERT_EQ(config->providerCount, 1U);
  const Provider& local = config->providers[0];
  EXPECT_EQ(Wide(local.name), L"Local Disks");
  EXPECT_EQ(Wide(local.versionText), L"ZEL_v0.0.6209r");
  EXPECT_EQ(std::bit_cast<GUID>(local.versionGuid), kLocalProvider);
  EXPECT_EQ(local.arrayCount, 0U);
  EXPECT_EQ(local.arrays, nullptr);
}

// Left out are a LUN's disk, a file-backed virtual disk, a CD-ROM, a disk whose pack is offline
// and an offline dynamic pack. A disk in a dynamic pack is represented by the pack, which comes
// last although it was added first.
TEST_F(SnapshotTest, ListsRealDisksInIdOrderAndThenDynamicPacks) {
  Sim::Pack& dynamic = machine.AddPack(machine.dynamic);
  machine.Initialize(machine.AddDisk(), VDS_PST_GPT, &dynamic);
  const Sim::Disk& blank = machine.AddDisk();
  Sim::Disk& basic = machine.AddDisk();
  machine.Initialize(basic);
  const Sim::Disk& ofLun = *AddPresentedLun(machine.AddArray(VDS_HWT_SAS)).disk;
  machine.AddDisk(kGiB, VDSBusTypeFileBackedVirtual);
  machine.AddDisk().props.dwDeviceType = FILE_DEVICE_CD_ROM;
  machine.Initialize(machine.AddDisk()).props.status = VDS_PS_OFFLINE;
  machine.AddPack(machine.dynamic).props.status = VDS_PS_OFFLINE;
  Look();
  EXPECT_THAT(LocalArrays(), ElementsAre(blank.id, basic.id, dynamic.id));

  // Without the SAS provider its LUN is unknown to the library, so the LUN's disk now counts as
  // local and takes its place in id order.
  params.providerMask &= ~0x10U;
  Look();
  EXPECT_THAT(LocalArrays(), ElementsAre(blank.id, basic.id, ofLun.id, dynamic.id));
}

TEST_F(SnapshotTest, DescribesAFixedDiskWithItsVolumes) {
  Sim::Disk& disk = machine.AddDisk(100 * kGiB);
  const Sim::Volume& first = machine.AddVolume(disk, VDS_FST_NTFS, L"", 10 * kGiB);
  const Sim::Volume& second = machine.AddVolume(disk, VDS_FST_NTFS, L"", 20 * kGiB);
  Look();

  const Array& a = ArrayFor(disk);
  EXPECT_EQ(GuidOf(a.providerId), kLocalProvider);
  EXPECT_EQ(Wide(a.name), L"PhysicalDrive1");
  EXPECT_THAT(IdsOf(a.virtualDisks, a.virtualDiskCount), ElementsAre(first.id, second.id));
  ASSERT_EQ(a.physicalDiskCount, 1U);

  const PhysicalDisk& d = a.physicalDisks[0];
  // The disk's array and physical records share an id, told apart by one zero byte at the end of
  // the physical one.
  Sim::Bytes longId = BytesOf(a.id);
  longId.push_back(0);
  EXPECT_EQ(BytesOf(d.id), longId);
  EXPECT_EQ(BytesOf(d.arrayId), BytesOf(a.id));
  EXPECT_EQ(Wide(d.name), L"Acme Disk 1");
  // 100 - 10 - 20 = 70 GiB, less the MiB that the partition table costs.
  EXPECT_EQ(std::tie(d.diskSize, d.largestFreeExtent), std::tuple(100 * kGiB, 70 * kGiB - kMiB));
  EXPECT_EQ(std::tie(d.flags, d.notReady, d.rebuilding), std::tuple(1U, 1U, 1U));
  EXPECT_EQ(std::tie(d.status, d.health, d.busType), std::tuple(Condition::Normal, Condition::Normal, BusType::Other));

  const VirtualDisk& v = VirtualFor(second);
  EXPECT_EQ(GuidOf(v.arrayId), disk.id);
  EXPECT_EQ(Wide(v.name), L"HarddiskVolume2");
  EXPECT_EQ(Wide(v.osPath), PathOf(second));
  // A local volume reports no free space and no members, whatever is left on its disk.
  EXPECT_EQ(std::tie(v.diskSize, v.freeSize, v.memberCount), std::tuple(20 * kGiB, 0U, 0U));
  EXPECT_EQ(std::tie(v.raidType, v.redundancyState), std::tuple(RAIDType::Simple, RedundancyState::Normal));
}

TEST_F(SnapshotTest, DiskWithoutAPartitionNeedsRoomAndMustBeOnline) {
  Sim::Disk& roomy = machine.AddDisk(kBillion + kMiB);
  // Once the partition table has taken its MiB, 999,999,999 bytes remain, one too few.
  Sim::Disk& tight = machine.AddDisk(kBillion + kMiB - 1);
  machine.Initialize(tight);
  Sim::Disk& offline = machine.AddDisk(100 * kGiB);
  offline.props.status = VDS_DS_OFFLINE;
  Look();

  const std::wstring subject = L"Local disk without a Windows partition";
  EXPECT_THAT(Reasons(subject, roomy), IsEmpty());
  EXPECT_THAT(Reasons(subject, tight), ElementsAre(L"it has less than 1 billion bytes of unpartitioned space"));
  // The number is the rating that the snapshot gives the status, not the VDS value.
  EXPECT_THAT(Reasons(subject, offline), ElementsAre(L"its status is not OK (100)"));
  EXPECT_EQ(std::tuple(PhysicalFor(roomy).flags, PhysicalFor(tight).flags, PhysicalFor(offline).flags),
            std::tuple(0U, 4U, 4U));
  // Being offline makes the disk unconfigurable but does not hide its free space.
  EXPECT_EQ(PhysicalFor(offline).largestFreeExtent, 100 * kGiB);
}

// Three states of a removable drive: loaded, empty but still with a volume, and with no volume at
// all. The second and third add 0x10000000 to the 0xE0000000 of the first.
TEST_F(SnapshotTest, RemovableDiskShowsOnlyItsLargestVolume) {
  Sim::Disk& loaded = machine.AddRemovableDisk();
  machine.AddVolume(loaded, VDS_FST_FAT, L"", kGiB);
  const Sim::Volume& largest = machine.AddVolume(loaded);
  const Sim::Disk& empty = machine.AddRemovableDisk(0);
  Sim::Disk& bare = machine.AddRemovableDisk();
  bare.props.status = VDS_DS_NO_MEDIA;
  Look();

  EXPECT_EQ(ArrayFor(loaded).capabilities, 0xE0000000U);
  EXPECT_THAT(IdsOf(ArrayFor(loaded).virtualDisks, ArrayFor(loaded).virtualDiskCount), ElementsAre(largest.id));
  EXPECT_EQ(PhysicalFor(loaded).flags, 1U);

  const PhysicalDisk& drive = PhysicalFor(empty);
  EXPECT_EQ(std::tie(drive.flags, drive.status, drive.health), std::tuple(0U, Condition::Degraded, Condition::Unknown));
  EXPECT_EQ(VirtualFor(*empty.extents[0].volume).flags, 0xF0000000U);

  const Array& a = ArrayFor(bare);
  // The array record stays, though it has neither a physical nor a virtual disk under it.
  EXPECT_EQ(std::tie(a.capabilities, a.physicalDiskCount, a.virtualDiskCount), std::tuple(0xF0000000U, 0U, 0U));
  EXPECT_EQ(Logged(L"!Talvek: Discovered removable media but no volume for disk " + IdText(bare.id)), 1);
}

// Eight volumes are added and six listed: the failed one and the one without a path are left out.
// The six types then map to RAID types 0 to 5 in the same order.
TEST_F(SnapshotTest, DynamicPackListsItsUsableVolumes) {
  Sim::Disk& disk = machine.AddDisk();
  const Sim::Pack& pack = machine.Initialize(disk, VDS_PST_GPT, &machine.AddPack(machine.dynamic));
  // 2 GiB is above the billion-byte limit, so size is no reason for any of these volumes to be
  // flagged.
  const auto add = [&]() -> Sim::Volume& { return machine.AddVolume(disk, VDS_FST_NTFS, L"", 2 * kGiB); };
  add().props.status = VDS_VS_FAILED;
  add().guidPath = L"";
  for (const auto type : {VDS_VT_UNKNOWN, VDS_VT_SIMPLE, VDS_VT_SPAN, VDS_VT_STRIPE, VDS_VT_MIRROR, VDS_VT_PARITY})
    add().props.type = type;
  pack.volumes.back()->props.ulFlags = VDS_VF_READONLY | VDS_VF_SYSTEM_VOLUME;
  Look();

  const Array& a = ArrayFor(pack);
  EXPECT_EQ(GuidOf(a.providerId), kLocalProvider);
  EXPECT_EQ(std::pair(Wide(a.name), Wide(a.identification)), std::pair(*pack.name, *pack.name));
  // The pack does not take up 0x100000 from its system volume, as a disk's array would, and it
  // lists no physical disks.
  EXPECT_EQ(std::tie(a.capabilities, a.physicalDiskCount), std::tuple(0x88000000U, 0U));
  EXPECT_EQ(std::tie(a.status, a.health), std::tuple(Condition::Normal, Condition::Normal));
  ASSERT_EQ(a.virtualDiskCount, 6U);
  for (unsigned i = 0; i < 6; ++i) EXPECT_EQ(Number(a.virtualDisks[i].raidType), i);
  EXPECT_EQ(GuidOf(a.virtualDisks[5].arrayId), pack.id);
  EXPECT_EQ(a.virtualDisks[5].flags, 0x8000000DU);
}

TEST_F(SnapshotTest, DiskIdentificationIsCutFromTheDevicePath) {
  const std::wstring diskClass = L"#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
  const std::pair<Sim::Text, std::wstring> cases[] = {
      {LR"(\\?\usbstor#disk&ven_acme&prod_flash&rev_1.00#0001&0)" + diskClass, LR"(SIMHOST\&acme&flash&1.00#0001&0)"},
      {LR"(IDE\DiskAcme&VEN_a&PROD_b&REV_c)", LR"(SIMHOST\Acme&a&b&c)"},
      {L"Sbp2#x&ven_a&Ven_b&vEn_c", LR"(SIMHOST\x&ven_a&b&vEn_c)"},
      {L"mpio#scsi#1", LR"(SIMHOST\scsi#1)"},
      {L"scsi#1", LR"(SIMHOST\scsi#1)"},  // too short to lose its enumerator
      {L"scsi#disk" + diskClass, L"SIMHOST\\" + diskClass},
      {std::wstring(200, L'x'), L"SIMHOST\\" + std::wstring(120, L'x')},
      {L"scsi#disk", L""},
      {std::nullopt, L""},
  };
  for (const auto& c : cases) machine.AddDisk().devicePath = c.first;
  Look();
  // Disks are listed in the order in which they were added, so the index matches the case; at
  // throws if fewer are listed.
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(Wide(Arrays().at(i)->identification), cases[i].second);
}

TEST_F(SnapshotTest, VolumeIdentityComesFromItsPathAndTheHostName) {
  const std::wstring guid = L"{6b29fc40-CA47-1067-b31d-00dd010662da}";
  // The first three fields of a GUID are stored low byte first, so 6b29fc40 becomes 40 FC 29 6B;
  // the last eight bytes keep their written order. The identification, by contrast, keeps the
  // path's mix of upper and lower case.
  Sim::Bytes bytes{0x40, 0xFC, 0x29, 0x6B, 0x47, 0xCA, 0x67, 0x10, 0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA};
  Sim::Volume& volume = machine.AddVolume(machine.AddDisk());
  volume.guidPath = LR"(\\?\Volume)" + guid + L'\\';
  // Takes a new snapshot on every call, because the host name changes between calls. It reads
  // bytes by reference and so sees what is appended later.
  const auto expect = [&](const std::wstring& prefix) {
    Look();
    EXPECT_EQ(Wide(VirtualFor(volume).identification), prefix + guid);
    EXPECT_EQ(BytesOf(VirtualFor(volume).deviceIdentifier), bytes);
  };
  expect(L"SIMHOST\\");
  // With no computer name the prefix goes, backslash included, while the device identifier stays
  // the same.
  machine.Fail("GetComputerNameW");
  expect(L"");
  params.hostName = u"H1";
  // A host name given in the parameters also enters the device identifier, as UTF-16 with the low
  // byte first: 16 + 4 = 20 bytes. The computer's own name does not.
  bytes.insert(bytes.end(), {'H', 0, '1', 0});
  expect(L"H1\\");
}

TEST_F(SnapshotTest, PathThatHoldsNoGuidGivesNoDeviceIdentifier) {
  // A sign or a 0x prefix is accepted by common number parsers, so every character must be a hex
  // digit in its own right. A digit too many and a name other than Volume also give no GUID.
  for (const wchar_t* path : {LR"(\\?\Volume{6b29fc4g-ca47-1067-b31d-00dd010662da}\)",
                              LR"(\\?\Volume{6b29fc40-+a47-1067-b31d-00dd010662da}\)",
                              LR"(\\?\Volume{6b29fc40-ca47-0x67-b31d-00dd010662da}\)",
                              LR"(\\?\Volume{6b29fc40-ca47-1067-b31d-00dd010662dz}\)",
                              LR"(\\?\Volume{6b29fc40-ca47-1067-b31d-00dd010662da0}\)",
                              LR"(\\?\Folder{6b29fc40-ca47-1067-b31d-00dd010662da}\)"}) {
    machine.AddVolume(machine.AddDisk()).guidPath = path;
  }
  Look();
  for (const Sim::Volume* volume : machine.All<Sim::Volume>()) {
    // The OS path is still given when its GUID cannot be read; it loses only the final backslash.
    EXPECT_EQ(Wide(VirtualFor(*volume).osPath) + L'\\', volume->guidPath);
    EXPECT_THAT(BytesOf(VirtualFor(*volume).deviceIdentifier), IsEmpty()) << volume->guidPath;
  }
}

}  // namespace
}  // namespace Talvek::Testing
