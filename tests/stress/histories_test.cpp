// Random histories: storage comes, changes and goes, disks come to show other devices or outlast their LUNs, VDS tells
// of it badly or fails to answer, and the host carries on in between, creating on arrays and host disks, configuring,
// retrying what failed, and labelling. Some histories are ordinary instead, but for one neighbour whose reads keep
// failing: there every task and label succeeds at once, or beside a broken LUN every one that it cannot hold; and every
// host disk that nothing names is listed, and none told departed.
// A history runs on one thread and follows from its seed. TALVEK_SEED=n replays one and prints its steps and its log.
// TALVEK_HISTORIES=n plays seeds 1 to n in place of the usual ones, and TALVEK_HISTORIES=m-n seeds m to n; either goes
// on past the histories that fail, and ends with the failures by kind.
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <list>
#include <map>
#include <random>
#include <set>

#include "tests/stress/invariants.h"

namespace Talvek::Testing {
namespace {

constexpr std::uint32_t kHistories = 300;
constexpr int kSteps = 120;
// One history in so many is ordinary but for one neighbour that cannot answer: a sick one, or a broken LUN (see
// AddSickNeighbour, AddBrokenLun).
constexpr std::size_t kOrdinaryEvery = 4;

// The first words of the histories' own complaints.
constexpr const char* kNotItsOwn = "Changed a disk that is not its own";
constexpr const char* kLunsAsLocal = "Changed a LUN's device as a local disk";
constexpr const char* kAgainThroughAPath = "Prepared a device again through another path";
constexpr const char* kFormattedData = "Formatted a volume that holds data";
constexpr const char* kNoFileSystem = "Ended 0 without a file system";
constexpr const char* kSickNeighbour = "Failed on the ordinary road beside a sick neighbour";
constexpr const char* kRetryRefused = "Refused a retry while a failed task was held";
constexpr const char* kLocalHidden = "Did not list a local disk that nothing names";
constexpr const char* kLunsListed = "Listed a LUN's device as a local disk";
constexpr const char* kLocalDeparted = "Told a local disk departed while it stays";
constexpr const char* kComplaints[] = {kNotItsOwn,
                                       kLunsAsLocal,
                                       kAgainThroughAPath,
                                       kFormattedData,
                                       kNoFileSystem,
                                       kSickNeighbour,
                                       kRetryRefused,
                                       kLocalHidden,
                                       kLunsListed,
                                       kLocalDeparted,
                                       HostView::kShownUntold,
                                       HostView::kGoneUntold,
                                       HostView::kToldTwice,
                                       HostView::kToldGoneTwice,
                                       HostView::kToldAfterGone,
                                       HostView::kToldNotShown,
                                       HostView::kLeftUntold,
                                       kRescansDisagree};

const testing::TestResult& Results() { return *testing::UnitTest::GetInstance()->current_test_info()->result(); }

int FailedParts() {
  int failed = 0;
  for (int i = 0; i < Results().total_part_count(); ++i) failed += Results().GetTestPartResult(i).failed() ? 1 : 0;
  return failed;
}

class History {
 public:
  History(std::uint32_t seed, bool narrate) : random(seed), narrate(narrate), machine(seed), view(machine) {
    params.providerMask = kAllProviders;
    machine.Hold();
    ordinary = OneIn(kOrdinaryEvery);
    // Long enough for an ordinary one to tell a task that waits for nothing from one that waits the whole bound.
    params.diskWaitSeconds = ordinary ? 60 : 20;
    broken = ordinary && OneIn(2);
    machine.policy.newDisksOffline = OneIn(3);
    machine.policy.newDisksReadOnly = OneIn(3);
    // The LUNs of one array may offer no IVdsDisk, and their disks then no IVdsLun either.
    const std::size_t wordless = Below(8);
    for (const VDS_HWPROVIDER_TYPE kind : {VDS_HWT_FIBRE_CHANNEL, VDS_HWT_ISCSI}) {
      Sim::Array& array = machine.AddArray(kind);
      machine.AddDrives(array, 3);
      if (wordless == (kind == VDS_HWT_ISCSI ? 1 : 0)) {
        wordlessArray = &array;
        wordlessDisks = OneIn(3);
        Narrate("LUNs offer no IVdsDisk on " + Named(&array) + (wordlessDisks ? ", nor their disks IVdsLun" : ""));
        array.Drop(IID_IVdsDisk);
      }
      AddLun(true);
      AddLocalDisk();
    }
    if (OneIn(5)) AddTwinArray();
    if (broken) {
      AddHostDisks();
      AddBrokenLun();
    } else if (ordinary) {
      AddSickNeighbour();
    }
  }

  void Run() {
    const int failedBefore = FailedParts();
    machine.BeforeCall([this](std::string_view call, const VDS_OBJECT_ID& node) { BeforeCall(call, node); });
    ASSERT_EQ(Init(params, &handle), RC::Success);
    if (twin && twin->Exists()) {
      Narrate("the twin array leaves, and the library starts again");
      machine.Remove(*twin);
      machine.Notify({Sim::Departed(*twin)});
      Deinit(handle, {});
      ASSERT_EQ(Init(params, &handle), RC::Success);
    }
    current = this;
    RegisterForEvents(handle, [](const Event& event) { current->Hear(event); });
    NoteLunsHere();
    NoteAnnounced();
    TakeSnapshot();
    for (int step = 0; step < kSteps && FailedParts() == failedBefore; ++step) {
      if (step == brokenArrives) {
        Narrate("the broken LUN arrives");
        Announce([this] {
          machine.Restore(Sim::ArrayOf(*sick));
          machine.Restore(*sick->disk);
        });
        DeliverPromptly();
      }
      TakeStep();
    }
    if (ordinary) FinishOrdinaryTasks();
    // Last, the host looks, and then something that it has seen leaves.
    Narrate("look, and take away");
    Look();
    TakeAway();

    for (const Creation& creation : creations) ReleaseTask(handle, creation.task);
    Rest();
    // A fresh start cannot know which LUN's word named a disk, or whose device a disk showed: one left behind by its
    // LUN, or one that VDS has named for a LUN, which the library may have heard, or that showed a LUN's device, when
    // that LUN has left or the disk shows another's device.
    Announce([this] {
      for (const auto& [disk, left] : leftBehind) machine.Remove(*disk);
      for (const auto& [lun, disk] : everTied) {
        if (disk->lun != lun || (!lun->Exists() && !NothingNames(*disk)))
          machine.Remove(*machine.Find<Sim::Disk>(disk->id));
      }
    });
    machine.Advance(60);
    if (OneIn(2)) DeliverBadly();
    Narrate("catch up");
    ExpectToCatchUp(
        handle, params,
        [this](const Configuration& config) {
          view.Compare(config);
          JudgeLocalDisks(config);
        },
        [this](std::string text) { return WithoutWhatPathsHold(std::move(text)); });
    for (const Sim::Lun* lun : view.ExpectNoneLeftUntold()) ++toldByPairing[PairingOf(machine, *lun)];
    Deinit(handle, {});
    machine.BeforeCall(nullptr);
    EXPECT_EQ(machine.Leaks(), "");
  }

  // At rest, with VDS answering and all told: Local Disks lists what it must (see JudgeLocalDisks), and a disk that a
  // LUN has left behind, and that is not listed, is still not listed once it has dropped and come back under its id:
  // what the library has kept of it stays with it while it runs.
  void Rest() {
    Narrate("rest");
    machine.StopFailing();
    machine.quirks = {};
    machine.Advance(60);
    const auto catchUp = [this] {
      DeliverPromptly();
      EXPECT_EQ(Refresh(handle), RC::Success);
      EXPECT_EQ(Refresh(handle), RC::Success);
      std::set<const Sim::Disk*> listed;
      DescribeNow(handle, [&](const Configuration& config) { listed = JudgeLocalDisks(config); });
      return listed;
    };
    const std::set<const Sim::Disk*> listed = catchUp();
    std::vector<Sim::Disk*> kept;
    for (const auto& [disk, left] : leftBehind) {
      if (disk->Exists() && MayBeListed(*disk) && !listed.contains(disk)) kept.push_back(disk);
    }
    if (kept.empty()) return;
    Narrate("drop and return what is kept");
    Announce([&] { std::ranges::for_each(kept, [this](Sim::Disk* disk) { machine.Remove(*disk); }); });
    DeliverPromptly();
    Announce([&] { std::ranges::for_each(kept, [this](Sim::Disk* disk) { machine.Restore(*disk); }); });
    const std::set<const Sim::Disk*> relisted = catchUp();
    for (const Sim::Disk* disk : kept) {
      if (relisted.contains(disk))
        ADD_FAILURE() << kLunsListed << ": disk " << Named(disk) << ", which shows LUN " << Named(disk->lun)
                      << DiskNow(*disk).tie << ", is under Local Disks since it dropped and came back";
    }
  }

  // Over all histories.
  static inline int completed = 0;                         // creations
  static inline std::map<std::string, int> toldByPairing;  // departures that the host needed

 private:
  // A task of the host's: a creation on an array or on a local disk, or the configuration of a LUN.
  struct Creation {
    Task* task = nullptr;
    const Sim::Lun* lun = nullptr;  // the one configured, or the one that the creation has made
    const Sim::Disk* localDisk = nullptr;
    bool configures = false;
    bool ordinary = false;  // one that must end 0 at once (see Demanded)
    std::int64_t started = 0;
    std::optional<std::int64_t> diskArrived;  // that of a LUN that it has made
    int number = 0;                           // counts the host's tasks
  };

  void TakeStep() {
    static constexpr struct {
      const char* name;
      void (History::*take)();
      std::size_t weight;
      bool ordinary;  // made in an ordinary history too
    } kKinds[] = {{"grow", &History::Grow, 2, true},
                  {"come or go", &History::ComeOrGo, 3, false},
                  {"change", &History::Change, 3, false},
                  {"show another device", &History::ShowAnotherDevice, 2, false},
                  {"word", &History::ToggleWord, 1, false},
                  {"path", &History::AddPath, 1, false},
                  {"back anew", &History::ComeBackAnew, 1, true},
                  {"drop and return", &History::DropAndReturn, 1, false},
                  {"deliver", &History::DeliverBadly, 4, false},
                  {"quirk", &History::ToggleQuirk, 1, false},
                  {"fail reads", &History::FailReads, 2, false},
                  {"heal", &History::Heal, 1, false},
                  {"look", &History::Look, 2, true},
                  {"set", &History::Set, 1, false},
                  {"label", &History::Label, 1, true},
                  {"create", &History::Create, 1, true},
                  {"configure", &History::Configure, 1, true},
                  {"update", &History::UpdateCreations, 7, true}};
    NoteWildVolumes();
    for (;;) {
      const auto& kind = kKinds[Below(std::size(kKinds))];
      if (Below(7) >= kind.weight || (ordinary && !kind.ordinary)) continue;
      Narrate(kind.name);
      (this->*kind.take)();
      break;
    }
    if (ordinary) DeliverPromptly();
    NoteWildVolumes();
    ForgetLeftPaths();
    for (const Sim::Lun* lun : machine.All<Sim::Lun>()) {
      if (lun->disk && !lun->Lacks(IID_IVdsDisk)) everTied.emplace(lun, lun->disk);
    }
    for (const Sim::Disk* disk : machine.All<Sim::Disk>()) {
      if (disk->lun) everTied.emplace(disk->lun, disk);
    }
    NoteLunsHere();
  }

  // The LUNs that the library may have heard of since it started: those that have been here at the end of a step, or of
  // an update, or before an edit.
  void NoteLunsHere() {
    for (const Sim::Lun* lun : machine.All<Sim::Lun>()) {
      if (lun->Exists()) lunsHere.insert(lun);
    }
  }
  bool WasHere(const Sim::Lun& lun) const { return lunsHere.contains(&lun); }

  // The LUNs that the library has been told of: those here when it started or rescanned, those whose arrival, or
  // their array's, it has heard of, and those that a task has made. One that VDS has kept to itself meanwhile it may
  // not know of yet.
  void NoteAnnounced() {
    for (const Sim::Lun* lun : machine.All<Sim::Lun>()) {
      if (lun->Exists()) announced.insert(lun);
    }
  }

  // ---- Chance. No distributions: they differ between standard libraries.

  std::size_t Below(std::size_t limit) { return random() % limit; }
  bool OneIn(std::size_t n) { return Below(n) == 0; }
  template <class T> T OneOf(std::initializer_list<T> values) { return values.begin()[Below(values.size())]; }
  std::wstring AnyName() { return L"Name " + std::to_wstring(Below(20)); }

  // Whether it exists or not.
  template <class T> T& Any() {
    const std::vector<T*> all = machine.All<T>();
    T& node = *all[Below(all.size())];
    Narrate("  " + Sim::Ascii(IdText(node.id)));
    return node;
  }

  void Narrate(const std::string& text) const {
    if (narrate) std::cout << text << '\n';
  }

  static std::string Named(const Sim::Node* node) { return node ? Sim::Ascii(IdText(node->id)) : "none"; }

  // ---- The storage

  void AddData(Sim::Disk& disk) { machine.AddVolume(disk, VDS_FST_NTFS, L"Data", (2 + Below(3)) * Sim::kGiB); }

  // An array of the host's own storage: not the neighbour's, nor the twin.
  Sim::Array& AnyArray() {
    for (;;) {
      Sim::Array& array = Any<Sim::Array>();
      if ((!sick || &array != &Sim::ArrayOf(*sick)) && &array != twin) return array;
    }
  }

  // Paired with its disk by both words, by the LUN's or the disk's alone, or by identification alone. Some carry no
  // unique identifier, and then identification pairs nothing: the library has only their word and their inquiry data.
  // Others share one EUI-64 with the other LUNs of their array that do, and only their serial numbers tell them apart.
  // Some are masked from this host, and their identification may keep failing. Those built with the machine may fail
  // every look-up once, as the library builds its tree.
  void AddLun(bool withTheMachine = false) {
    auto& array = AnyArray();
    Sim::Lun& lun = machine.AddLun(array, VDS_LT_SPAN, 20 * Sim::kGiB, {array.drives[0], array.drives.back()});
    if (!ordinary && OneIn(4)) {
      lun.identity.identifiers.clear();
      if (OneIn(2)) FailFirstReads(lun);
    } else if (!ordinary && OneIn(5)) {
      const auto bytes = [&](int shift) { return static_cast<BYTE>(array.id.Data1 >> shift); };
      lun.identity.identifiers = {{VDSStorageIdCodeSetBinary,
                                   VDSStorageIdTypeEUI64,
                                   {0x02, 0x00, 0xEE, 0x64, bytes(24), bytes(16), bytes(8), bytes(0)}}};
      Narrate("  one EUI-64 for its array: " + Named(&lun));
    }
    if (!ordinary && withTheMachine && OneIn(4)) FailLookUps(lun);
    const std::size_t words = Below(4);  // 0: none names the other, 1: the disk's, 2: both, 3: the LUN's
    if (words == 0 || words == 1) lun.Drop(IID_IVdsDisk);
    if (OneIn(4)) {
      if (OneIn(2)) {
        Narrate("  masked, its identification failing: " + Named(&lun));
        machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
      }
      return;
    }
    Sim::Disk& disk = machine.Present(lun);
    if (words == 0 || words == 3 || (wordlessDisks && &array == wordlessArray)) disk.Drop(IID_IVdsLun);
    if (!OneIn(3)) AddData(disk);
  }

  // Its identification, or one of the look-ups of its interfaces (that of its IVdsDisk among them), or both, fail once
  // as the library first reads it.
  void FailFirstReads(const Sim::Lun& lun) {
    const std::size_t which = Below(3);
    Narrate("  first reads fail: " + Named(&lun));
    if (which != 1) machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun, .times = 1});
    if (which != 0)
      machine.Fail("IUnknown::QueryInterface", E_FAIL,
                   {.node = &lun, .times = 1, .after = static_cast<int>(Below(12))});
  }

  // Each look-up of one of its interfaces fails once as the library first reads it, and its own look-up may too.
  void FailLookUps(const Sim::Lun& lun) {
    Narrate("  look-ups fail once: " + Named(&lun));
    machine.Fail("IUnknown::QueryInterface", E_FAIL, {.node = &lun, .times = 1 + static_cast<int>(Below(4))});
    if (OneIn(2)) machine.Fail("IVdsService::GetObject", E_FAIL, {.node = &lun, .times = 1});
  }

  void AddLocalDisk() {
    if (machine.All<Sim::Volume>().empty()) AddData(machine.AddDisk());
    Sim::Disk& disk = OneIn(5)   ? machine.AddRemovableDisk()
                      : OneIn(6) ? machine.AddDisk(100 * Sim::kGiB, VDSBusTypeFileBackedVirtual)
                                 : machine.AddDisk();
    if (OneIn(4)) machine.Initialize(disk, VDS_PST_GPT, &machine.AddPack(machine.dynamic));
    for (std::size_t count = Below(3); count > 0; --count) AddData(disk);
  }

  // A LUN of another maker's array, presented, whose own IVdsDisk names its own disk. Its identification keeps failing,
  // and its disk shows another device than any LUN of the host's own (a unique identifier of the same type, of other
  // bytes). So it can claim no other disk, and keeps no task waiting: in an ordinary history, where VDS answers
  // everything else and delivers every batch at once, and nothing leaves or changes, every task ends 0 (see
  // FinishOrdinaryTasks), and every label is set. Its reads fail from the start, or once the library has read it a few
  // times. One whose properties keep failing is no such neighbour: its array's lists cannot name it, and a rescan
  // takes it from the tree, so that nothing is known of it but its array, and a road whose disk it could name waits.
  void AddSickNeighbour() {
    Sim::HwProvider& provider = machine.AddHwProvider(VDS_HWT_FIBRE_CHANNEL);
    provider.name = L"Globex Fibre Channel Provider";
    Sim::Array& array = machine.AddArray(provider);
    machine.AddDrives(array, 3);
    Sim::Lun& lun = machine.AddLun(array, VDS_LT_SPAN, 20 * Sim::kGiB, {array.drives[0], array.drives.back()});
    lun.identity.vendor = "Globex";
    lun.identity.product = "Storage Volume";
    machine.Present(lun);
    const char* read = "IVdsLun::GetIdentificationData";
    Narrate(std::string("ordinary, beside ") + read + " failing on " + Named(&lun));
    machine.Fail(read, E_FAIL, {.node = &lun, .after = OneIn(2) ? 0 : static_cast<int>(Below(6))});
    sick = &lun;
  }

  // A presented LUN of an accepted Fibre Channel array, of the host's own maker, that cannot say which disk is its own:
  // its IVdsDisk cannot be read, since its disk's properties cannot. Its identification fails too, or its provider
  // gives none, or it answers. It names no disk, and so hides none from Local Disks or tells any departed; but it may
  // be the device of any disk on a bus that a Fibre Channel LUN may arrive on, and a task on such a disk may wait for
  // it (see Demanded). It is there from the start, or arrives while the host runs.
  void AddBrokenLun() {
    Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
    machine.AddDrives(array, 3);
    Sim::Lun& lun = machine.AddLun(array, VDS_LT_SPAN, 20 * Sim::kGiB, {array.drives[0], array.drives.back()});
    Sim::Disk& disk = machine.Present(lun);
    machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = &disk});
    const HRESULT identification = OneOf<HRESULT>({E_FAIL, E_NOTIMPL, S_OK});
    if (FAILED(identification)) machine.Fail("IVdsLun::GetIdentificationData", identification, {.node = &lun});
    Narrate("ordinary, beside broken LUN " + Named(&lun) + (identification == S_OK ? ", identified" : ""));
    if (OneIn(2)) {
      brokenArrives = 1 + static_cast<int>(Below(kSteps / 2));
      machine.Remove(array);
      machine.Remove(disk);
    }
    sick = &lun;
  }

  // The host's own disks beside the broken LUN: a SATA disk, a USB stick, and a SATA disk that gives no identification.
  void AddHostDisks() {
    machine.AddDisk();
    machine.AddRemovableDisk();
    machine.Fail("IVdsDisk::GetIdentificationData", E_NOTIMPL, {.node = &machine.AddDisk()});
  }

  // An array of the model of the host's own, which no provider of VDS holds while the library runs: it never did, or
  // only until the library started again. The disk of its LUN gives the vendor and product of their LUNs, with a serial
  // number and an FC-PH name of its own; nothing names it for a LUN that the library knows, and it is a local disk.
  void AddTwinArray() {
    twin = &machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
    machine.AddDrives(*twin, 2);
    Sim::Lun& lun = machine.AddLun(*twin, VDS_LT_SPAN, 20 * Sim::kGiB, {twin->drives[0], twin->drives.back()});
    Sim::Disk& disk = machine.Present(lun);
    if (OneIn(2)) AddData(disk);
    Narrate("a twin array's LUN " + Named(&lun) + " on disk " + Named(&disk));
    if (OneIn(2)) machine.Remove(*twin);  // else it leaves once the library has started (see Run)
  }

  // Tells of everything that `edit` has made come or go, unless VDS is to keep it to itself. A LUN that leaves, alone
  // or with its array, takes its disks along or leaves them behind (see leftBehind); none comes back without it. The
  // disks of a LUN that has never been here since the library started stay: nothing names them.
  template <class Edit> void Announce(Edit edit, bool told = true) {
    NoteLunsHere();
    std::vector<bool> existed;
    for (const Sim::Node* node : machine.All()) existed.push_back(node->Exists());
    std::map<const Sim::Disk*, DiskThen> before;  // the disks of LUNs that are here
    for (const Sim::Disk* disk : machine.All<Sim::Disk>()) {
      if (disk->Exists() && disk->lun && disk->lun->Exists()) before[disk] = DiskNow(*disk);
    }
    edit();
    for (Sim::Lun* lun : machine.All<Sim::Lun>()) {
      if (lun->Exists() || !WasHere(*lun)) continue;
      std::optional<bool> stay;  // whether the disks of a LUN that has left just now stay
      for (Sim::Disk* path : PathsOf(machine, *lun)) {
        const auto left = leftBehind.find(path);
        if (left != leftBehind.end() && left->second.lun == lun && path->Exists()) continue;
        const auto then = before.find(path);
        if (then != before.end() && path->Exists()) {
          if (!stay) stay = OneIn(2);
          if (*stay) {
            Narrate("  left behind: " + Named(path));
            leftBehind[path] = {lun, then->second.wordHeard, then->second.bothAsked};
            continue;
          }
        }
        machine.Remove(*path);
      }
    }
    std::erase_if(leftBehind, [](const auto& entry) {
      const auto& [disk, left] = entry;
      return disk->lun != left.lun || left.lun->Exists();
    });
    const std::vector<Sim::Node*> nodes = machine.All();
    existed.resize(nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i]->Exists() && !existed[i] && (nodes[i]->type == VDS_OT_LUN || nodes[i]->type == VDS_OT_DISK))
        Unasked(*nodes[i]);
      // The IVdsLun of a LUN's disks comes and goes with the LUN.
      if (nodes[i]->Exists() != existed[i] && nodes[i]->type == VDS_OT_LUN) {
        for (const Sim::Disk* path : PathsOf(machine, static_cast<const Sim::Lun&>(*nodes[i]))) Unasked(*path);
      }
    }
    if (!told) return;
    Sim::Batch batch;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i]->Exists() != existed[i]) batch.push_back((existed[i] ? Sim::Departed : Sim::Arrived)(*nodes[i]));
    }
    machine.Notify(batch);
  }

  void Grow() {
    Announce([this] {
      switch (Below(ordinary ? 3 : 4)) {
        case 0: return AddLun();
        case 1: return AddLocalDisk();
        case 2: return void(machine.AddDrive(AnyArray()));
        default:
          // One path of several is never written to alone: the simulator keeps no common data for them.
          if (auto& disk = Any<Sim::Disk>(); !disk.Offline() && disk.FreeSpace() > 5 * Sim::kGiB &&
                                             (!disk.lun || PathsOf(machine, *disk.lun).size() == 1))
            AddData(disk);
      }
    });
  }

  Sim::Node& AnyStorage() {
    switch (Below(10)) {
      case 0: return Any<Sim::Array>();
      case 1: return Any<Sim::Pack>();
      case 2:
      case 3: return Any<Sim::Drive>();
      case 4:
      case 5: return Any<Sim::Lun>();
      case 6: return Any<Sim::Volume>();
      default: return Any<Sim::Disk>();
    }
  }

  void ComeOrGo() {
    Announce([this] {
      if (OneIn(2)) return machine.Remove(AnyStorage());
      for (Sim::Node* node : machine.All()) {
        if (!node->gone || replaced.contains(node) || OneIn(3)) continue;
        Narrate("  back: " + Sim::Ascii(IdText(node->id)));
        machine.Restore(*node);
      }
    });
  }

  std::vector<Sim::Lun*> ShownLuns() const {
    std::vector<Sim::Lun*> shown;
    for (Sim::Lun* lun : machine.All<Sim::Lun>()) {
      if (Shows(machine, *lun)) shown.push_back(lun);
    }
    return shown;
  }

  // A virtual disk that the host may know leaves with its LUN, one of its host disks or its array.
  void TakeAway() {
    const std::vector<Sim::Lun*> shown = ShownLuns();
    if (shown.empty()) return;
    Sim::Lun& lun = *shown[Below(shown.size())];
    std::vector<Sim::Disk*> paths = PathsOf(machine, lun);
    std::erase_if(paths, [](const Sim::Disk* path) { return !path->Exists(); });
    Sim::Node& leaving = *OneOf<Sim::Node*>({&lun, paths[Below(paths.size())], &Sim::ArrayOf(lun)});
    Narrate("  " + Sim::Ascii(IdText(leaving.id)) + " of " + Sim::Ascii(IdText(lun.id)));
    Announce([&] { machine.Remove(leaving); });
  }

  template <class T> T& ChangeHealth() {
    T& node = Any<T>();
    node.props.health = OneOf({VDS_H_HEALTHY, VDS_H_HEALTHY, VDS_H_REBUILDING, VDS_H_FAILING});
    machine.Notify({Sim::Changed(node)});
    return node;
  }

  void Change() {
    const std::wstring name = AnyName();
    switch (Below(5)) {
      case 0: ChangeHealth<Sim::Array>().name = name; break;
      case 1: ChangeHealth<Sim::Drive>().identification = name; break;
      case 2: ChangeHealth<Sim::Lun>().name = name; break;
      case 3: ChangeHealth<Sim::Volume>().props.ulFlags ^= VDS_VF_SYSTEM_VOLUME; break;
      default:
        Announce([this] {
          auto& disk = ChangeHealth<Sim::Disk>();
          disk.props.status = OneOf({VDS_DS_ONLINE, VDS_DS_ONLINE, VDS_DS_OFFLINE});
        });
    }
  }

  // A new device's own identification, which names it alone.
  Sim::Identity NewDevice(VDS_STORAGE_BUS_TYPE bus) {
    const auto number = ++devices;
    const Sim::Bytes name{
        0x60, 0x00, 0x0A, 0xCE, 0x00, 0x00, static_cast<BYTE>(number >> 8), static_cast<BYTE>(number)};
    return {.bus = bus,
            .vendor = "Acme",
            .product = "Disk",
            .revision = "1.0",
            .serial = "DEV" + std::to_string(number),
            .identifiers = {{VDSStorageIdCodeSetBinary, VDSStorageIdTypeFCPHName, name}}};
  }

  static void Offer(Sim::Node& node, const IID& iid, bool offered) {
    if (!offered) return node.Drop(iid);
    std::erase(node.dropped, iid);
  }

  // A disk comes to show another device: that of a LUN that no disk here shows, or one of no LUN. What the disk holds
  // is that device's. It changes in place or while it is away, and comes back under its id; VDS tells of it, or not. A
  // LUN that was masked from this host is unmasked to it first, unbeknown to the library: no disk here shows a LUN that
  // is masked from it.
  void ShowAnotherDevice() {
    Sim::Disk& disk = Any<Sim::Disk>();
    Sim::Lun* next = nullptr;
    if (!OneIn(3)) {
      next = &Any<Sim::Lun>();
      const auto here = [](const Sim::Disk* path) { return path->Exists(); };
      if (!next->Exists() || next == disk.lun || std::ranges::any_of(PathsOf(machine, *next), here)) return;
    }
    const bool away = disk.Exists() && OneIn(2);
    const bool told = !OneIn(4);
    Narrate(std::string(away ? "  away and back" : "  in place") + (told ? ", told" : ", untold") + ", now shows " +
            (next ? "LUN " + Named(next) : "a device of no LUN"));
    if (away) Announce([&] { machine.Remove(disk); }, told);
    Sim::Lun* before = disk.lun;
    {
      const auto lock = machine.Lock();
      if (before && before->disk == &disk) {
        before->disk = nullptr;
        for (Sim::Disk* path : PathsOf(machine, *before)) {
          if (path != &disk && path->Exists()) before->disk = path;
        }
        if (before->disk) Unasked(*before);
      }
      disk.lun = next;
      disk.identity = next ? next->identity : NewDevice(disk.identity.bus);
      // A LUN's device reaches this host on its array's bus, whatever bus the device before it was on.
      if (next) disk.props.BusType = next->identity.bus;
      leftBehind.erase(&disk);
      Unasked(disk);
      if (next) {
        next->disk = &disk;
        Unasked(*next);
        if (next->mask && next->mask->empty()) {
          const bool iscsi = Sim::ArrayOf(*next).interconnects & VDS_ITF_ISCSI;
          next->mask = iscsi ? machine.service.initiatorName : machine.service.ports.front()->PortName();
        }
      }
      Offer(disk, IID_IVdsLun, OneIn(2));
    }
    if (away) return Announce([&] { machine.Restore(disk); }, told);
    if (!told || !disk.Exists()) return;
    Sim::Batch batch{Sim::Changed(disk)};
    for (const Sim::Lun* lun : {before, next}) {
      if (lun && lun->Exists() && OneIn(2)) batch.push_back(Sim::Changed(*lun));
    }
    machine.Notify(batch);
  }

  // A LUN's IVdsDisk goes or comes back, or a disk's IVdsLun; VDS tells of it, or not.
  void ToggleWord() {
    Sim::Node& node = OneIn(3) ? static_cast<Sim::Node&>(Any<Sim::Disk>()) : Any<Sim::Lun>();
    const IID& iid = node.type == VDS_OT_LUN ? IID_IVdsDisk : IID_IVdsLun;
    {
      const auto lock = machine.Lock();
      Offer(node, iid, node.Lacks(iid));
      Unasked(node);
    }
    if (node.Exists() && !OneIn(3)) machine.Notify({Sim::Changed(node)});
  }

  // Another disk that shows the device of a LUN that is shown. The simulator keeps no data common to the paths, so
  // this is only while no disk that shows the device is in a pack.
  void AddPath() {
    Sim::Lun& lun = Any<Sim::Lun>();
    const std::vector<Sim::Disk*> paths = PathsOf(machine, lun);
    if (!Shows(machine, lun) || std::ranges::any_of(paths, [](const Sim::Disk* path) { return path->pack; })) return;
    Announce([&] {
      Sim::Disk& path = machine.AddDisk(lun.props.ullSize, lun.identity.bus);
      path.identity = lun.identity;
      path.lun = &lun;
      if (OneIn(2)) path.Drop(IID_IVdsLun);
      Narrate("  adds " + Named(&path));
      // VDS may come to say that the new path is the LUN's disk: the one it named before still shows the device.
      if (!lun.Lacks(IID_IVdsDisk) && OneIn(3)) {
        lun.disk = &path;
        Unasked(lun);
      }
    });
  }

  // A LUN that is shown leaves and comes back under a new id, as the same device: with its identification, its mask
  // and its interfaces, and the disks that showed it show the new one. VDS tells of both in one batch. The old id does
  // not come back. In an ordinary history, not one that a task of the host's is working on.
  void ComeBackAnew() {
    std::vector<Sim::Lun*> shown = ShownLuns();
    if (ordinary) {
      std::erase_if(shown, [this](const Sim::Lun* lun) {
        return std::ranges::any_of(creations, [&](const Creation& creation) { return creation.lun == lun; });
      });
    }
    if (shown.empty()) return;
    Sim::Lun& lun = *shown[Below(shown.size())];
    if (&lun == sick) return;
    Narrate("  " + Named(&lun));
    Announce([&] {
      Sim::Drives drives;
      for (const Sim::DriveExtent& extent : lun.extents) drives.push_back(extent.drive);
      Sim::Lun& again = machine.AddLun(Sim::ArrayOf(lun), lun.props.type, lun.props.ullSize, drives);
      again.identity = lun.identity;
      again.mask = lun.mask;
      again.dropped = lun.dropped;
      for (Sim::Target* target : lun.targets) machine.Associate(again, *target);
      for (Sim::Disk* path : PathsOf(machine, lun)) path->lun = &again;
      again.disk = std::exchange(lun.disk, nullptr);
      machine.Remove(lun);
      replaced.insert(&lun);
      Narrate("  as " + Named(&again));
    });
  }

  // A disk that its LUN has left behind, alone or with its array, drops and comes back under its id, told or not.
  void DropAndReturn() {
    std::vector<Sim::Disk*> outlasting;
    for (const auto& [disk, left] : leftBehind) {
      if (disk->Exists()) outlasting.push_back(disk);
    }
    if (outlasting.empty()) return;
    Sim::Disk& disk = *outlasting[Below(outlasting.size())];
    const bool told = !OneIn(3);
    Narrate("  " + Named(&disk) + (told ? ", told" : ", untold"));
    Announce([&] { machine.Remove(disk); }, told);
    Announce([&] { machine.Restore(disk); }, told);
  }

  // A LUN that shows on several paths is shown with one of them: after rescans the one that it was shown with, after
  // a fresh start the first in order. On a real host the two show what the device holds. Here each holds what was
  // written through it alone (see ForgetLeftPaths), so what comes from the disk's volumes is not compared for such a
  // LUN: its virtual disk's flags, OS path and free size, and whether its array holds a system disk.
  std::string WithoutWhatPathsHold(std::string text) const {
    const auto lock = machine.Lock();
    for (const Sim::Lun* lun : machine.All<Sim::Lun>()) {
      const std::vector<Sim::Disk*> paths = PathsOf(machine, *lun);
      if (std::ranges::count_if(paths, [](const Sim::Disk* path) { return path->Exists(); }) < 2) continue;
      Blank(text, *lun, {" flags=", " osPath=", " freeSize="});
      Blank(text, Sim::ArrayOf(*lun), {}, ArrayCapabilities::SystemDisk);
    }
    return text;
  }

  // In each line of the node's record: the value of each field, and the bits of its capabilities.
  static void Blank(std::string& text, const Sim::Node& node, std::initializer_list<const char*> fields,
                    std::uint32_t capabilities = 0) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&node.id);
    const std::string id = " id=" + Sim::Ascii(Describing::Value(std::span(bytes, sizeof node.id))) + ' ';
    for (std::size_t at = text.find(id); at != std::string::npos; at = text.find(id, at + 1)) {
      const std::size_t end = text.find('\n', at);
      std::string line = text.substr(at, end - at);
      const auto valueOf = [&](const char* field) -> std::pair<std::size_t, std::size_t> {
        const std::size_t found = line.find(field);
        if (found == std::string::npos) return {std::string::npos, 0};
        const std::size_t from = found + std::strlen(field);
        const std::size_t to = line[from] == '"' ? line.find('"', from + 1) + 1 : line.find(' ', from);
        return {from, std::min(to, line.size()) - from};
      };
      for (const char* field : fields) {
        if (const auto [from, length] = valueOf(field); from != std::string::npos) line.replace(from, length, "?");
      }
      if (const auto [from, length] = valueOf(" capabilities="); capabilities && from != std::string::npos)
        line.replace(from, length, std::to_string(std::stoul(line.substr(from, length)) & ~capabilities));
      text.replace(at, end - at, line);
    }
  }

  // ---- VDS

  // Reads of VDS's words and of identification fail once, a few times, or until healed, mostly on a task's LUN or
  // disk and right before its next step.
  void FailReads() {
    static constexpr struct {
      const char* call;
      bool onLun;
    } kReads[] = {{"IVdsService::GetObject", true},           {"IVdsService::GetObject", false},
                  {"IUnknown::QueryInterface", true},         {"IUnknown::QueryInterface", false},
                  {"IVdsDisk::GetProperties", false},         {"IVdsLun::GetProperties", true},
                  {"IVdsDisk::GetIdentificationData", false}, {"IVdsLun::GetIdentificationData", true}};
    const auto& read = kReads[Below(std::size(kReads))];
    const Creation* creation =
        creations.empty() || OneIn(3) ? nullptr : &*std::next(creations.begin(), Below(creations.size()));
    const Sim::Node* node = nullptr;
    if (creation && read.onLun) {
      node = creation->lun;
    } else if (creation && creation->lun) {
      const std::vector<Sim::Disk*> paths = PathsOf(machine, *creation->lun);
      if (!paths.empty()) node = paths[Below(paths.size())];
    } else if (creation) {
      node = creation->localDisk;
    }
    if (!node) node = read.onLun ? static_cast<Sim::Node*>(&Any<Sim::Lun>()) : &Any<Sim::Disk>();
    const int times = OneOf({1, 1, 3, INT_MAX});
    Narrate("  " + std::string(read.call) + " on " + Named(node) + ", " + std::to_string(times) + " times");
    // A look-up that fails says "not found" only of a disk. Of a LUN, it tells the library that the LUN has gone while
    // VDS still lists it and its device still shows here: the LUN would leave with its disk staying, which no history
    // makes otherwise (see Announce).
    const bool notFound = read.call == std::string_view("IVdsService::GetObject") && node->type != VDS_OT_LUN;
    const HRESULT result = notFound ? VDS_E_OBJECT_NOT_FOUND : E_FAIL;
    machine.Fail(read.call, result, {.node = node, .times = times, .after = static_cast<int>(Below(3))});
    if (OneIn(2)) UpdateCreations();
  }

  void Heal() { machine.StopFailing(); }

  // Batches are lost, doubled, split, merged, or kept back until later ones have overtaken them.
  void DeliverBadly() {
    Sim::Batch merged;
    for (const Sim::Batch& batch : machine.TakeHeld()) {
      if (OneIn(6)) continue;
      if (OneIn(5)) machine.Notify(batch);
      if (OneIn(5)) machine.Notify(batch);
      if (OneIn(6)) continue;
      for (const VDS_NOTIFICATION& record : batch) {
        Narrate("  event " + std::to_string(record.Pack.ulEvent) + ' ' + Sim::Ascii(IdText(record.Pack.packId)));
        merged.push_back(record);
        if (OneIn(3)) Deliver(std::exchange(merged, {}));
      }
    }
    Deliver(merged);
  }

  // A disk's departure that reaches the library, late or twice, while the disk is here again, is VDS's word that the
  // disk has left: the LUN's device may then be prepared through another path (see ExpectOwn). What the library had
  // heard of the disk stays with it while it runs.
  void Deliver(const Sim::Batch& batch) {
    for (const VDS_NOTIFICATION& record : batch) {
      if (record.objectType == VDS_NTT_LUN && record.Lun.ulEvent == VDS_NF_LUN_ARRIVE) {
        if (const Sim::Lun* lun = machine.Find<Sim::Lun>(record.Lun.LunId)) announced.insert(lun);
      } else if (record.objectType == VDS_NTT_SUB_SYSTEM && record.SubSystem.ulEvent == VDS_NF_SUB_SYSTEM_ARRIVE) {
        if (const auto* array = machine.Find<Sim::Array>(record.SubSystem.subSystemId))
          announced.insert(array->luns.begin(), array->luns.end());
      }
      if (record.objectType != VDS_NTT_DISK || record.Disk.ulEvent != VDS_NF_DISK_DEPART) continue;
      std::erase_if(preparedPaths, [&](const auto& entry) { return entry.second->id == record.Disk.diskId; });
    }
    machine.Deliver(batch);
  }

  void ToggleQuirk() {
    using Sim::Quirks;
    machine.quirks = {};
    if (OneIn(2)) return;
    static constexpr std::pair<const char*, bool Quirks::*> kQuirks[] = {
        {"null strings", &Quirks::nullStrings},
        {"long strings", &Quirks::longStrings},
        {"null arrays", &Quirks::nullArrays},
        {"null entries", &Quirks::nullEntries},
        {"wild enums", &Quirks::wildEnums},
        {"overcounted logins", &Quirks::overcountedLogins},
        {"unterminated logins", &Quirks::unterminatedLogins}};
    do {
      const auto& [name, quirk] = kQuirks[Below(std::size(kQuirks))];
      Narrate("  " + std::string(name));
      machine.quirks.*quirk = true;
    } while (OneIn(2));
  }

  // ---- The host

  void Look() {
    if (OneIn(4)) {
      Refresh(handle);
      NoteAnnounced();
    }
    if (OneIn(8)) PollOnce(handle);
    TakeSnapshot();
  }

  void TakeSnapshot() {
    DescribeNow(handle, [this](const Configuration& config) {
      view.Saw(config);
      Study(config);
      if (ordinary) JudgeLocalDisks(config);
      if (!narrate) return;
      for (const Provider& provider : std::span(config.providers, config.providerCount)) {
        for (const Array& array : std::span(provider.arrays, provider.arrayCount)) {
          for (const VirtualDisk& disk : std::span(array.virtualDisks, array.virtualDiskCount))
            Narrate("  shows " + Sim::Ascii(IdText(GuidOf(disk.id))));
        }
      }
    });
  }

  // What the snapshot offers the host: the host disks under Local Disks, and the virtual disks of LUNs.
  void Study(const Configuration& config) {
    offered = {};
    for (const Provider& provider : std::span(config.providers, config.providerCount)) {
      for (const Array& array : std::span(provider.arrays, provider.arrayCount)) {
        if (array.capabilities & ArrayCapabilities::LocalDisk) {
          Sim::Disk* disk = machine.Find<Sim::Disk>(GuidOf(array.id));
          if (!disk) continue;  // a dynamic pack
          offered.localDisks.push_back(disk);
          // A stick without a volume is listed without its physical disk.
          const bool empty = array.capabilities & ArrayCapabilities::Removable
                                 ? array.physicalDiskCount == 0 && !disk->Offline()
                                 : array.physicalDiskCount == 1 &&
                                       !(array.physicalDisks[0].flags & PhysicalDiskFlags::Unconfigurable) &&
                                       array.virtualDiskCount == 0;
          if (empty) offered.emptyLocalDisks.push_back(disk);
          continue;
        }
        for (const VirtualDisk& virtualDisk : std::span(array.virtualDisks, array.virtualDiskCount)) {
          Sim::Lun* lun = machine.Find<Sim::Lun>(GuidOf(virtualDisk.id));
          if (!lun) continue;
          if (virtualDisk.flags & VirtualDiskFlags::Formatted) {
            offered.formatted.push_back(lun);
          } else if (!(virtualDisk.flags & VirtualDiskFlags::Unconfigurable)) {
            offered.unformatted.push_back(lun);
          }
        }
      }
    }
  }

  // In an ordinary history, no disk that nothing names is told departed from Local Disks while it stays.
  void Hear(const Event& event) {
    view.Heard(event);
    const auto [kind, id] = Summarize(event);
    if (const Sim::Disk* disk = machine.Find<Sim::Disk>(id); ordinary && kind == EventType::ArrayDeparted && disk &&
                                                             disk->Exists() && MayBeListed(*disk) &&
                                                             NothingNames(*disk))
      ADD_FAILURE() << kLocalDeparted << ": disk " << Named(disk) << " on bus " << disk->props.BusType;
    static constexpr const char* kVirtualDiskNews[] = {"arrived", "modified", "departed"};
    const auto news = static_cast<std::size_t>(kind) - static_cast<std::size_t>(EventType::VirtualDiskArrived);
    if (news < std::size(kVirtualDiskNews)) Narrate("  told: " + Sim::Ascii(IdText(id)) + ' ' + kVirtualDiskNews[news]);
  }

  void Set() {
    const auto name = HostText(AnyName());
    const bool on = OneIn(2);
    const Sim::Node& node = AnyStorage();
    const Id id(node);
    SetArrayName(handle, id, name.c_str());
    SetVirtualDiskName(handle, id, name.c_str());
    SuperviseLabel(node, [&] { SetVirtualDiskOSLabel(handle, id, name.c_str()); });
    SetVirtualDiskBlinking(handle, id, on);
    SetHotspare(handle, id, on);
  }

  // Mostly of a LUN that the machine shows. In an ordinary history, of a formatted one that the snapshot shows; and it
  // is set, unless a broken LUN may hold it (see Demanded).
  void Label() {
    if (ordinary) {
      TakeSnapshot();
      const Sim::Lun* lun = OrdinaryChoice(offered.formatted);
      if (!lun) return;
      RC rc = RC::Success;
      SuperviseLabel(*lun, [&] { rc = SetVirtualDiskOSLabel(handle, Id(*lun), HostText(AnyName()).c_str()); });
      if (rc != RC::Success && Demanded(*lun))
        ADD_FAILURE() << kSickNeighbour << ": the label of LUN " << Named(lun) << " returned " << static_cast<int>(rc);
      return;
    }
    const std::vector<Sim::Lun*> shown = ShownLuns();
    const Sim::Node& node = OneIn(3)                    ? static_cast<Sim::Node&>(Any<Sim::Volume>())
                            : shown.empty() || OneIn(4) ? Any<Sim::Lun>()
                                                        : *shown[Below(shown.size())];
    const auto label = HostText(AnyName());
    SuperviseLabel(node, [&] { SetVirtualDiskOSLabel(handle, Id(node), label.c_str()); });
  }

  // A label changes the volume named, or one on a disk that shows the device of the LUN named.
  template <class Call> void SuperviseLabel(const Sim::Node& named, Call call) {
    JudgeJournal();  // what came before is no label's
    labelled = &named;
    call();
    JudgeJournal();
    labelled = nullptr;
  }

  // Mostly of a LUN that the machine shows. In an ordinary history, of one that the snapshot shows waiting to be
  // formatted.
  void Configure() {
    Creation creation{.configures = true, .number = ++tasksStarted};
    if (ordinary) {
      TakeSnapshot();
      creation.lun = OrdinaryChoice(offered.unformatted);
      if (!creation.lun) return;
      creation.ordinary = Demanded(*creation.lun);
    } else {
      const std::vector<Sim::Lun*> shown = ShownLuns();
      creation.lun = shown.empty() || OneIn(4) ? &Any<Sim::Lun>() : shown[Below(shown.size())];
      // The volume may not fit after all: a task that ends so is retried (see Retry).
      if (OneIn(4)) machine.FailOperation(VDS_E_NOT_ENOUGH_SPACE, OneOf({kCreateVolume, kFormat}));
    }
    Narrate("  " + Named(creation.lun));
    Start(creation);
  }

  // On an array, or on a host disk. In an ordinary history, on a disk that the snapshot lists as an empty local disk
  // and that nothing names, or on a file-backed disk, which the call may refuse.
  void Create() {
    Creation creation{.number = ++tasksStarted};
    if (ordinary) {
      TakeSnapshot();
      switch (Below(3)) {
        case 0: {
          std::vector<Sim::Disk*> nobodys = offered.emptyLocalDisks;
          std::erase_if(nobodys, [this](const Sim::Disk* disk) { return !NothingNames(*disk); });
          if (!(creation.localDisk = OrdinaryChoice(nobodys))) return;
          creation.ordinary = Demanded(*creation.localDisk);
          Start(creation);
          return;
        }
        case 1: {
          std::vector<Sim::Disk*> files = machine.All<Sim::Disk>();
          std::erase_if(files, [](const Sim::Disk* disk) { return !IsFileBacked(disk) || !disk->extents.empty(); });
          if (!(creation.localDisk = OrdinaryChoice(files))) return;
          creation.ordinary = Demanded(*creation.localDisk);
          Start(creation);
          return;
        }
        default: break;
      }
    } else if (OneIn(2)) {
      creation.localDisk = &AnyHostDisk();
      Start(creation);
      return;
    }
    const auto& array = AnyArray();
    // Beside a broken LUN, its disk must name its LUN (see Demanded).
    if (ordinary) creation.ordinary = !broken || !wordlessDisks || &array != wordlessArray;
    const DriveList drives({array.drives[Below(array.drives.size())]});
    creation.started = machine.Now();
    Supervise(creation, [&] {
      CreateVirtualDisk(handle, nullptr, Id(array), RAIDType::Simple, drives.bundles.data(), 1, 10 * Sim::kGiB,
                        HostText(AnyName()).c_str(), &creation.task);
    });
    if (creation.task) creations.push_back(creation);
    if (!creation.task && creation.ordinary) ADD_FAILURE() << kSickNeighbour << ": refused a creation on an array";
  }

  static bool IsFileBacked(const Sim::Disk* disk) { return disk && disk->props.BusType == VDSBusTypeFileBackedVirtual; }

  // In an ordinary history, the tasks and labels that must succeed at once. Beside a sick neighbour, every one. Beside
  // a broken LUN, which may be the device of any disk whose bus a Fibre Channel LUN may arrive on, those whose disk the
  // broken LUN cannot have: a host disk on SATA or USB, and a LUN's disk whose own IVdsLun names that LUN.
  bool Demanded(const Sim::Disk& localDisk) const {
    const VDS_STORAGE_BUS_TYPE bus = localDisk.props.BusType;
    return !broken || bus == VDSBusTypeSata || bus == VDSBusTypeUsb;
  }
  bool Demanded(const Sim::Lun& lun) const {
    const std::vector<Sim::Disk*> paths = PathsOf(machine, lun);
    return !broken || (!paths.empty() && std::ranges::none_of(paths, [](const Sim::Disk* path) {
      return path->Exists() && path->Lacks(IID_IVdsLun);
    }));
  }

  // Whether nothing names the disk for a LUN of an accepted provider: it shows no LUN's device, or that of a LUN that
  // has not been here since the library started, and whose unique identifier no LUN that has been here carries.
  bool NothingNames(const Sim::Disk& disk) const {
    const Sim::Lun* lun = disk.lun;
    if (!lun) return true;
    if (lun->Exists() || WasHere(*lun)) return false;
    const auto same = [](const Sim::Identity::Identifier& a, const Sim::Identity::Identifier& b) {
      return a.codeSet == b.codeSet && a.type == b.type && a.bytes == b.bytes;
    };
    return std::ranges::none_of(lunsHere, [&](const Sim::Lun* other) {
      return std::ranges::any_of(other->identity.identifiers, [&](const Sim::Identity::Identifier& theirs) {
        return std::ranges::any_of(lun->identity.identifiers, [&](const auto& mine) { return same(mine, theirs); });
      });
    });
  }

  // Whether Local Disks may list it: a disk that is neither a file nor in a dynamic pack, nor in a pack that is not
  // online.
  bool MayBeListed(const Sim::Disk& disk) const {
    const Sim::Pack* pack = disk.pack;
    return disk.props.dwDeviceType == FILE_DEVICE_DISK && !IsFileBacked(&disk) &&
           (!pack || (pack->parent != &machine.dynamic && pack->props.status == VDS_PS_ONLINE));
  }

  // Where the library can know all that names a disk (at rest, and at each look in an ordinary history), Local Disks
  // lists every disk that nothing names, and none that shows the device of a LUN that is here. One whose LUN has left
  // is listed or not by what the library heard of it meanwhile, which the history cannot tell for sure (but see Rest).
  // Returns the disks listed.
  std::set<const Sim::Disk*> JudgeLocalDisks(const Configuration& config) {
    std::set<const Sim::Disk*> listed;
    for (const Provider& provider : std::span(config.providers, config.providerCount)) {
      for (const Array& array : std::span(provider.arrays, provider.arrayCount)) {
        if (array.capabilities & ArrayCapabilities::LocalDisk) listed.insert(machine.Find<Sim::Disk>(GuidOf(array.id)));
      }
    }
    const auto lock = machine.Lock();
    for (const Sim::Disk* disk : machine.All<Sim::Disk>()) {
      if (!disk->Exists() || !MayBeListed(*disk)) continue;
      if (NothingNames(*disk)) {
        // One that showed another LUN's device before may still be kept off by what the library heard then: it
        // forgets that only once it has read both devices' identification, which the history does not follow.
        const bool tiedBefore = std::ranges::any_of(
            everTied, [&](const auto& tie) { return tie.second == disk && tie.first != disk->lun; });
        if (!listed.contains(disk) && !tiedBefore)
          ADD_FAILURE() << kLocalHidden << ": disk " << Named(disk) << " on bus " << disk->props.BusType
                        << (disk->lun ? ", which shows a LUN that has not been here, " : ", which shows no LUN, ")
                        << "is not under Local Disks";
        continue;
      }
      if (listed.contains(disk) && disk->lun->Exists())
        ADD_FAILURE() << kLunsListed << ": disk " << Named(disk) << ", which shows LUN " << Named(disk->lun)
                      << DiskNow(*disk).tie << ", is under Local Disks";
    }
    return listed;
  }

  // A host disk: mostly one that the latest snapshot lists under Local Disks, or one that the library may take for
  // one: a LUN's device that nothing pairs (no word names it, and the LUN carries no unique identifier), or one left
  // behind by its LUN; or a file-backed disk, or any disk.
  Sim::Disk& AnyHostDisk() {
    std::vector<Sim::Disk*> unpaired;
    std::vector<Sim::Disk*> outlasting;
    std::vector<Sim::Disk*> files;
    for (Sim::Disk* disk : machine.All<Sim::Disk>()) {
      if (!disk->Exists()) continue;
      if (IsFileBacked(disk)) files.push_back(disk);
      if (leftBehind.contains(disk)) outlasting.push_back(disk);
      const Sim::Lun* lun = disk->lun;
      if (lun && lun->Exists() && lun->identity.identifiers.empty() && disk->Lacks(IID_IVdsLun) &&
          (lun->Lacks(IID_IVdsDisk) || lun->disk != disk))
        unpaired.push_back(disk);
    }
    const std::vector<Sim::Disk*>* kinds[] = {&offered.localDisks, &offered.localDisks, &unpaired, &outlasting, &files};
    const std::vector<Sim::Disk*>& from = *kinds[Below(std::size(kinds))];
    if (from.empty() || OneIn(5)) return Any<Sim::Disk>();
    Sim::Disk& disk = *from[Below(from.size())];
    Narrate("  " + Named(&disk));
    return disk;
  }

  // One that no task of the host's is working on, other than the sick neighbour. Null if there is none.
  template <class T> T* OrdinaryChoice(std::vector<T*> all) {
    std::erase_if(all, [this](const Sim::Node* node) {
      return node == sick || std::ranges::any_of(creations, [&](const Creation& creation) {
               return node == creation.lun || node == creation.localDisk;
             });
    });
    if (all.empty()) return nullptr;
    T* chosen = all[Below(all.size())];
    Narrate("  " + Named(chosen));
    return chosen;
  }

  static std::string What(const Creation& creation) {
    return "task " + std::to_string(creation.number) +
           (creation.configures ? " configuring LUN " + Named(creation.lun)
            : creation.localDisk
                ? (IsFileBacked(creation.localDisk) ? " creating on file-backed disk " : " creating on disk ") +
                      Named(creation.localDisk)
                : " creating on an array");
  }

  // Configures the creation's LUN, or creates on its host disk. Keeps the task that it starts. In an ordinary history
  // the call is accepted, but on a file-backed disk it may be refused.
  RC Start(Creation creation) {
    RC rc = RC::Success;
    creation.started = machine.Now();
    Supervise(creation, [&] {
      rc = creation.configures ? ConfigureVirtualDisk(handle, Id(*creation.lun), &creation.task)
                               : CreateVirtualDisk(handle, nullptr, Id(*creation.localDisk), RAIDType::Simple, nullptr,
                                                   0, 0, nullptr, &creation.task);
    });
    if (creation.task) creations.push_back(creation);
    if (!creation.task && creation.ordinary && !IsFileBacked(creation.localDisk))
      ADD_FAILURE() << kSickNeighbour << ": refused " << What(creation) << " with " << static_cast<int>(rc);
    return creation.task ? RC::Success : rc;
  }

  void UpdateCreations() {
    machine.Advance(1);
    // The disks of the LUNs that creations have made arrive; on the array whose disks offer no IVdsLun, none does.
    for (Creation& creation : creations) {
      if (!creation.lun || creation.configures || creation.diskArrived || !Shows(machine, *creation.lun)) continue;
      creation.diskArrived = machine.Now();
      if (!wordlessDisks || &Sim::ArrayOf(*creation.lun) != wordlessArray) continue;
      const auto lock = machine.Lock();
      for (Sim::Disk* path : PathsOf(machine, *creation.lun)) path->Drop(IID_IVdsLun);
    }
    if (ordinary) DeliverPromptly();
    std::vector<Creation> failed;  // to be retried before they are released
    creations.remove_if([&](Creation& creation) {
      RC rc = RC::Success;
      // A wait on one task keeps the others from their updates: not in an ordinary history, whose host is fair.
      Supervise(creation,
                [&] { rc = !ordinary && OneIn(10) ? Wait(creation) : UpdateTaskProgress(handle, creation.task); });
      if (rc == RC::Success && creation.task->percent < 100) return false;
      if (Succeeded(*creation.task)) {
        if (!EndedWithFileSystem(creation))
          ADD_FAILURE() << kNoFileSystem << ": a task on " << (creation.localDisk ? "disk " : "LUN ")
                        << Named(creation.localDisk ? static_cast<const Sim::Node*>(creation.localDisk) : creation.lun)
                        << " ended 0, and no disk that shows that device holds a file system";
        ++completed;
        // Before it could have waited the whole bound for its disk, or for VDS, after its disk had arrived.
        const std::int64_t since = creation.diskArrived.value_or(creation.started);
        if (creation.ordinary && machine.Now() - since > params.diskWaitSeconds)
          ADD_FAILURE() << kSickNeighbour << ": " << What(creation) << " ended 0 " << machine.Now() - since
                        << " seconds after " << (creation.diskArrived ? "its disk arrived" : "it started");
      } else if (creation.ordinary) {
        ADD_FAILURE() << kSickNeighbour << ": " << What(creation) << " ended with "
                      << static_cast<int>(creation.task->rc) << " (the update returned " << static_cast<int>(rc)
                      << ") after " << machine.Now() - creation.started << " seconds";
      }
      const RC outcome = creation.task->rc;  // of a task that has ended, whatever its percent says
      if (outcome != RC::Success && outcome != RC::TaskRunning && (creation.configures || creation.localDisk) &&
          OneIn(2)) {
        failed.push_back(creation);
      } else {
        ReleaseTask(handle, creation.task);
      }
      return true;
    });
    for (const Creation& creation : failed) Retry(creation);
    NoteLunsHere();
  }

  // A task that has ended in failure holds nothing: the same task, asked for while the host still holds the failed one,
  // is refused only if it is also refused once that one has been released. It is asked for twice while the failed one
  // is held, so that what the first asking read anew counts, and it is judged only if no call failed meanwhile.
  void Retry(const Creation& failed) {
    Narrate("retry " + What(failed));
    Creation again = failed;
    again.task = nullptr;
    again.ordinary = false;
    again.number = ++tasksStarted;
    machine.Fail("", E_FAIL, {.times = 0});  // fails no call, and so FaultReached counts from here
    const bool whileHeld = Start(again) == RC::Success || Start(again) == RC::Success;
    ReleaseTask(handle, failed.task);
    if (whileHeld || Start(again) != RC::Success || machine.FaultReached()) return;
    ADD_FAILURE() << kRetryRefused << ": " << What(again) << " was refused while the host held failed " << What(failed)
                  << ", and accepted once it was released";
  }

  // In an ordinary history every task that must succeed ends 0 (see Demanded): one that a read kept waiting would end
  // when it has waited as long as for a host disk. Those still running are followed, a second apart, until they end.
  // The tasks take turns with VDS, and so one that waits for others may take several times that bound.
  void FinishOrdinaryTasks() {
    Narrate("finish");
    for (int second = 0; second < 10 * params.diskWaitSeconds && !creations.empty(); ++second) UpdateCreations();
    for (const Creation& creation : creations) {
      if (creation.ordinary)
        ADD_FAILURE() << kSickNeighbour << ": " << What(creation) << " was still running after "
                      << machine.Now() - creation.started << " seconds";
    }
  }

  void DeliverPromptly() {
    for (const Sim::Batch& batch : machine.TakeHeld()) Deliver(batch);
  }

  // With VDS prompt for once, so that many creations get to their end.
  RC Wait(const Creation& creation) {
    DeliverPromptly();
    return Talvek::Wait(handle, creation.task);
  }

  // A volume that VDS may have described with a file-system type outside the known values. The library takes any
  // type but RAW and unknown for a file system, and so may end a task 0 on it.
  void NoteWildVolumes() {
    if (!machine.quirks.wildEnums) return;
    for (const Sim::Volume* volume : machine.All<Sim::Volume>()) wildVolumes.insert(volume);
  }

  bool HoldsFileSystem(const Sim::Disk& disk) const {
    return std::ranges::any_of(disk.extents, [this](const Sim::DiskExtent& extent) {
      const VDS_FILE_SYSTEM_TYPE type = extent.volume->fileSystem;
      return (type != VDS_FST_RAW && type != VDS_FST_UNKNOWN) || wildVolumes.contains(extent.volume);
    });
  }

  bool EndedWithFileSystem(const Creation& creation) const {
    const auto lock = machine.Lock();
    if (creation.localDisk) return HoldsFileSystem(*creation.localDisk);
    if (!creation.lun) return false;
    const std::vector<Sim::Disk*> paths = PathsOf(machine, *creation.lun);
    return std::ranges::any_of(paths, [this](const Sim::Disk* path) { return HoldsFileSystem(*path); });
  }

  // A call on a task may change no disk but one that shows the task's own device: a LUN's, or for a local disk, no
  // LUN's that is here. It formats no volume that holds data, and prepares a LUN's device through one path alone.
  template <class Call> void Supervise(Creation& creation, Call call) {
    JudgeJournal();  // what came before is no task's
    for (const Sim::Volume* volume : machine.All<Sim::Volume>()) {
      if (volume->fileSystem != VDS_FST_RAW) withData.push_back(volume);
    }
    supervised = &creation;
    call();
    JudgeJournal();
    supervised = nullptr;
    withData.clear();
  }

  // ---- Judging the library's calls
  //
  // A call that may change a disk is judged by the disk as it was when the library made the call. The machine
  // journals an operation (CreateVolume, Format) when it completes, on a later poll, and the disk that was the task's
  // own when the operation was started may show another device by then: that is no fault of the library's. So every
  // such call is recorded as it is made, with what each disk showed then, and each entry of the journal is judged,
  // in order, against the call that made it.

  // How VDS last gave a node's identification.
  struct IdentificationRead {
    bool withoutIdentifiers = false;
    bool withoutInquiry = false;
  };

  // What a disk was when a call was made.
  struct DiskThen {
    const Sim::Lun* lun = nullptr;
    const Sim::Pack* pack = nullptr;
    bool namedByVds = false;  // the disk's IVdsLun or its LUN's IVdsDisk is offered, and names the other
    bool wordHeard = false;   // and the library has asked since
    bool bothAsked = false;   // the library has asked of the disk and of its LUN since they came or last changed
    bool looksLocal = true;   // nothing that the library has heard says that the disk shows a LUN's device
    std::string tie;          // or what says that it does
  };

  struct CallMade {
    std::string name;
    VDS_OBJECT_ID node{};       // the object it was made on: for AddDisk and CreateVolume the pack
    std::size_t journaled = 0;  // the entries ahead of it
    int task = 0;               // the number of the task on which the host was calling, if any
    std::map<const Sim::Disk*, DiskThen> disks;
    std::map<const Sim::Lun*, const Sim::Disk*> prepared;  // the prepared paths then
    std::map<const Sim::Lun*, int> forgotten;              // and how often each LUN's had been forgotten
    std::vector<const Sim::Volume*> withData;              // those that held data when the host's call began
    bool judged = false;                                   // an operation whose entry has been judged
  };

  static constexpr std::string_view kFormat = "IVdsVolumeMF::Format";
  static constexpr std::string_view kCreateVolume = "IVdsPack::CreateVolume";
  static constexpr std::string_view kChangingCalls[] = {"IVdsPack::AddDisk",      kCreateVolume, "IVdsDisk::ClearFlags",
                                                        "IVdsDiskOnline::Online", kFormat,       "SetVolumeLabelW"};
  // The library mounts a volume whenever it reads a file-system type that it does not know yet: for a snapshot, for
  // the events that tell the host what it shows, and so also within a call on a task, on any disk. A mount writes
  // nothing on the volume, and the format that follows a task's own mount is judged for itself, so no mount is.
  static constexpr std::string_view kMount = "IVdsVolumeMF::Mount";

  // A LUN's IVdsDisk that has come to name a disk (or to be offered) tells the library nothing until it asks VDS about
  // the LUN, which it does on news of the LUN and at a rescan. A disk that offers no IVdsLun says nothing of itself
  // meanwhile: until then the LUN's word does not count as VDS's. So it is with a LUN or a disk that has come, a disk
  // that has come to show another device, and a disk whose IVdsLun has come or gone: the library knows of it only once
  // it has asked, which any call on it counts as.
  void Unasked(const Sim::Node& node) { unasked.insert(IdText(node.id)); }

  // Runs ahead of every call into the machine.
  void BeforeCall(std::string_view call, const VDS_OBJECT_ID& node) {
    if (!unasked.empty()) unasked.erase(IdText(node));
    if (call == "IVdsDisk::GetIdentificationData" || call == "IVdsLun::GetIdentificationData")
      identificationReads[IdText(node)] = {machine.quirks.nullArrays,
                                           machine.quirks.nullStrings || machine.quirks.longStrings};
    if (call == "IVdsDisk::GetIdentificationData") ForgetPathsUnidentified(node);
    if (std::ranges::find(kChangingCalls, call) == std::end(kChangingCalls)) return;
    JudgeJournal();  // so that what earlier calls did is in the books, in order
    Narrate("  calls " + std::string(call) + ' ' + Sim::Ascii(IdText(node)));
    const auto lock = machine.Lock();
    ForgetLeftPaths();
    CallMade& made = calls.emplace_back();
    made.name = call;
    made.node = node;
    made.journaled = judgedEntries;
    made.task = supervised ? supervised->number : 0;
    for (const Sim::Disk* disk : machine.All<Sim::Disk>()) made.disks[disk] = DiskNow(*disk);
    made.prepared = preparedPaths;
    made.forgotten = forgotten;
    made.withData = withData;
  }

  // The call that made the entry. An operation completes as the task that started it follows it, and a task of the
  // library's follows one operation at a time: so it is the latest call of its kind on its object, made on the same
  // task of the host's, that has made no entry yet. Any other entry is made within its call, the latest of its kind.
  // Null for a call that is not recorded.
  CallMade* MadeBy(const Sim::JournalEntry& entry, std::size_t index) {
    const bool operation = entry.call == kFormat || entry.call == kCreateVolume;
    const auto* disk = machine.Find<Sim::Disk>(entry.node);
    const int task = supervised ? supervised->number : 0;
    for (auto made = calls.rbegin(); made != calls.rend(); ++made) {
      if (made->journaled > index || made->name != entry.call || made->judged) continue;
      if (operation && made->task != task) continue;
      if (!operation) return &*made;
      const bool on = entry.call == kFormat ? made->node == entry.node
                                            : disk && made->disks.contains(disk) && made->disks.at(disk).pack &&
                                                  made->disks.at(disk).pack->id == made->node;
      if (!on) continue;
      made->judged = true;
      return &*made;
    }
    return nullptr;
  }

  void JudgeJournal() {
    const std::vector<Sim::JournalEntry> journal = machine.Journal();
    const auto lock = machine.Lock();
    for (; judgedEntries < journal.size(); ++judgedEntries) Judge(journal[judgedEntries], judgedEntries);
  }

  void Judge(const Sim::JournalEntry& entry, std::size_t index) {
    const CallMade* made = MadeBy(entry, index);
    if ((!supervised && !labelled) || entry.call == kMount) return;
    Narrate("  " + std::string(entry.call) + ' ' + Sim::Ascii(IdText(entry.node)));
    const Sim::Disk* disk = ChangedDisk(machine, entry);
    const DiskThen then = disk ? Then(*disk, made) : DiskThen{};
    if (labelled) {
      const bool own = labelled->type == VDS_OT_LUN ? then.lun == labelled : entry.node == labelled->id;
      if (disk && !own)
        ADD_FAILURE() << kNotItsOwn << ": " << entry.call << " on disk " << Named(disk) << ", which showed LUN "
                      << Named(then.lun) << ", for a label of " << Named(labelled);
      return;
    }
    Creation& creation = *supervised;
    if (entry.call.ends_with("CreateLun")) {
      creation.lun = machine.Find<Sim::Lun>(entry.node);
      announced.insert(creation.lun);
    }
    if (disk) ExpectOwn(creation, *disk, then, made, entry.call);
    EXPECT_EQ(std::ranges::count(made ? made->withData : withData, machine.Find<Sim::Volume>(entry.node)), 0)
        << kFormattedData << ": " << entry.call;
  }

  DiskThen Then(const Sim::Disk& disk, const CallMade* made) const {
    if (made && made->disks.contains(&disk)) return made->disks.at(&disk);
    return DiskNow(disk);
  }

  // A disk shows a LUN's device, for the library too, by any of: VDS's word, heard while the disk stays, though the LUN
  // may have left since, alone or with its array; a unique identifier that both carry, or the LUN's inquiry data, the
  // LUN's departure notwithstanding. The disk may have dropped and come back meanwhile. Identification tells nothing of
  // what VDS last gave without it, which the library keeps until it reads again: with null arrays the identifiers, with
  // null or long strings the inquiry data.
  DiskThen DiskNow(const Sim::Disk& disk) const {
    const Sim::Lun* lun = disk.lun;
    if (!lun) return {.pack = disk.pack};
    const bool here = lun->Exists();
    const bool heard = here && announced.contains(lun);
    const auto left = leftBehind.find(&disk);
    const bool named = here ? !disk.Lacks(IID_IVdsLun) || (heard && !lun->Lacks(IID_IVdsDisk) && lun->disk == &disk &&
                                                           !unasked.contains(IdText(lun->id)))
                            : left != leftBehind.end() && left->second.lun == lun && left->second.named;
    const bool known = heard || (left != leftBehind.end() && left->second.lun == lun && left->second.known);
    const bool identified = known && !lun->identity.identifiers.empty() &&
                            !Lost(disk, &IdentificationRead::withoutIdentifiers) &&
                            !Lost(*lun, &IdentificationRead::withoutIdentifiers);
    const bool inquired =
        known && !Lost(disk, &IdentificationRead::withoutInquiry) && !Lost(*lun, &IdentificationRead::withoutInquiry);
    std::string tie = std::string(" (") + (named ? "named by VDS's word; " : "") +
                      (identified ? "carrying its unique identifier; " : "") +
                      (inquired ? "showing its inquiry data; " : "") +
                      (lun->identity.identifiers.empty() ? "a LUN without a unique identifier" : "a LUN") +
                      (here                          ? ""
                       : Sim::ArrayOf(*lun).Exists() ? " that has left"
                                                     : " whose array has left") +
                      ")";
    const auto asked = [this](const Sim::Node& node) { return !unasked.contains(IdText(node.id)); };
    return {.lun = lun,
            .pack = disk.pack,
            .namedByVds = named,
            .wordHeard = here && ((!disk.Lacks(IID_IVdsLun) && asked(disk)) ||
                                  (heard && !lun->Lacks(IID_IVdsDisk) && lun->disk == &disk && asked(*lun))),
            .bothAsked = heard && asked(disk) && asked(*lun),
            .looksLocal = !named && !identified && !inquired,
            .tie = tie};
  }

  // Whether VDS last gave the node's identification without that part of it.
  bool Lost(const Sim::Node& node, bool IdentificationRead::*what) const {
    const auto found = identificationReads.find(IdText(node.id));
    return found != identificationReads.end() && found->second.*what;
  }

  void ExpectOwn(const Creation& creation, const Sim::Disk& disk, const DiskThen& then, const CallMade* made,
                 std::string_view call) {
    const bool own =
        creation.localDisk ? &disk == creation.localDisk && then.looksLocal : creation.lun && then.lun == creation.lun;
    if (!own) {
      ADD_FAILURE() << (creation.localDisk && &disk == creation.localDisk ? kLunsAsLocal : kNotItsOwn) << ": " << call
                    << " on disk " << Named(&disk) << ", which showed LUN " << Named(then.lun) << " when it was called"
                    << then.tie << ", for a task on "
                    << (creation.localDisk ? "disk " + Named(creation.localDisk) : "LUN " + Named(creation.lun));
      return;
    }
    if (!creation.lun) return;
    const Sim::Disk* prepared = nullptr;
    if (!made) {
      prepared = preparedPaths[creation.lun];
    } else if (made->prepared.contains(creation.lun)) {
      prepared = made->prepared.at(creation.lun);
    }
    const auto timesForgotten = [&](const std::map<const Sim::Lun*, int>& counts) {
      const auto found = counts.find(creation.lun);
      return found == counts.end() ? 0 : found->second;
    };
    if (prepared && prepared != &disk && Then(*prepared, made).pack) {
      ADD_FAILURE() << kAgainThroughAPath << ": " << call << " on disk " << Named(&disk) << " for LUN "
                    << Named(creation.lun) << ", whose device was in a pack through disk " << Named(prepared);
    } else if (!made || timesForgotten(made->forgotten) == timesForgotten(forgotten)) {
      preparedPaths[creation.lun] = &disk;
    }
  }

  // A path that has left, or shows another device, was the one through which its LUN's device was prepared. So was
  // one when the LUN's own IVdsDisk names another path: VDS says that the LUN's disk is that one.
  //
  // The simulator keeps no data common to the paths: a path that a task has prepared holds the pack and the volume,
  // and the others still show an empty disk, where a real host shows them what the device holds. Once VDS has said
  // that the prepared path has left, or that another one is the LUN's disk, a library that follows it prepares the
  // other path, which on a real host it would find prepared. Only a path that the library moves to on its own counts.
  //
  // Where neither the LUN's IVdsDisk nor the path's IVdsLun is offered, only identification ties the path to the LUN.
  // VDS says that the LUN's disk is another when another path's IVdsLun names the LUN, and it unties the path when it
  // gives the path's identification without its identifiers or its inquiry data (see ForgetPathsUnidentified).
  void ForgetLeftPaths() {
    ForgetPaths([this](const Sim::Lun& lun, const Sim::Disk& path) {
      const auto names = [&](const Sim::Disk* other) {
        return other != &path && other->Exists() && !other->Lacks(IID_IVdsLun);
      };
      const bool byIdentification = lun.Lacks(IID_IVdsDisk) && path.Lacks(IID_IVdsLun);
      return !path.Exists() || path.lun != &lun || (!lun.Lacks(IID_IVdsDisk) && lun.disk && lun.disk != &path) ||
             (byIdentification && std::ranges::any_of(PathsOf(machine, lun), names));
    });
  }

  // As VDS gives it: the library may move to another path then, and stay there once the path is identified again.
  void ForgetPathsUnidentified(const VDS_OBJECT_ID& disk) {
    const Sim::Quirks& quirks = machine.quirks;
    if (!quirks.nullArrays && !quirks.nullStrings && !quirks.longStrings) return;
    ForgetPaths([&](const Sim::Lun& lun, const Sim::Disk& path) {
      return path.id == disk && lun.Lacks(IID_IVdsDisk) && path.Lacks(IID_IVdsLun);
    });
  }

  // A call made before the path was forgotten, and judged after, prepares no path (see ExpectOwn).
  template <class Untied> void ForgetPaths(Untied untied) {
    std::erase_if(preparedPaths, [&](const auto& entry) {
      const auto& [lun, path] = entry;
      if (!untied(*lun, *path)) return false;
      ++forgotten[lun];
      return true;
    });
  }

  std::mt19937 random;
  bool narrate;
  Com com;
  Sim::Machine machine;
  InitParameters params;
  void* handle = nullptr;
  std::list<Creation> creations;
  HostView view;
  std::set<const Sim::Volume*> wildVolumes;
  // For each LUN, the disk through which a task first changed its device, while it is here and shows it.
  std::map<const Sim::Lun*, const Sim::Disk*> preparedPaths;
  std::map<const Sim::Lun*, int> forgotten;  // how often each LUN's prepared path has been forgotten
  std::vector<CallMade> calls;               // those that may change a disk
  std::size_t judgedEntries = 0;
  Creation* supervised = nullptr;            // the task on which the host is calling, if any
  const Sim::Node* labelled = nullptr;       // or the object it is labelling
  std::vector<const Sim::Volume*> withData;  // the volumes that held data when that call began
  int devices = 0;
  int tasksStarted = 0;
  std::map<std::wstring, IdentificationRead> identificationReads;  // by id
  // A disk that has stayed while the LUN whose device it shows has left, alone or with its array, and whether VDS's
  // word had named it for that LUN. It may drop and come back (see DropAndReturn), and the LUN comes back, if at all,
  // to find it here.
  struct LeftBehind {
    const Sim::Lun* lun = nullptr;
    bool named = false;  // VDS's word had named it for that LUN, and the library had heard it
    bool known = false;  // the library had asked of both since they came or last changed
  };
  std::map<Sim::Disk*, LeftBehind, std::less<>> leftBehind;
  bool ordinary = false;           // a history of the ordinary road beside a sick neighbour
  bool broken = false;             // or beside a broken LUN
  const Sim::Lun* sick = nullptr;  // that neighbour
  int brokenArrives = -1;          // the step at which the broken LUN arrives, if it is not there from the start
  Sim::Array* twin = nullptr;      // an array of the model of the host's own, which VDS does not hold
  const Sim::Array* wordlessArray = nullptr;  // one whose LUNs offer no IVdsDisk
  bool wordlessDisks = false;                 // and whose disks offer no IVdsLun
  std::set<const Sim::Lun*> lunsHere;         // those that have been here since the library started (see NoteLunsHere)
  std::set<const Sim::Lun*> announced;        // and those that it has been told of (see NoteAnnounced)
  std::set<const Sim::Node*> replaced;        // LUNs that have come back under a new id (see ComeBackAnew)
  struct Offered {                            // by the latest snapshot
    std::vector<Sim::Disk*> localDisks;
    std::vector<Sim::Disk*> emptyLocalDisks;  // configurable, without a volume
    std::vector<Sim::Lun*> unformatted;       // configurable
    std::vector<Sim::Lun*> formatted;
  } offered;
  std::set<std::wstring> unasked;  // the LUNs and disks whose news the library has not asked of (see Unasked)
  // By the LUN's word, or a disk that showed the LUN's device, after some step.
  std::set<std::pair<const Sim::Lun*, const Sim::Disk*>> everTied;
  static inline History* current = nullptr;  // the one that hears the events
};

// The seeds to play: CI's, unless TALVEK_HISTORIES names others.
struct Seeds {
  std::uint32_t first = 1;
  std::uint32_t last = kHistories;
  bool survey = false;  // going on past failures
};

Seeds ChosenSeeds() {
  const char* setting = std::getenv("TALVEK_HISTORIES");
  if (!setting) return {};
  const std::string text = setting;
  const std::size_t dash = text.find('-');
  if (dash == std::string::npos) return {1, static_cast<std::uint32_t>(std::stoul(text)), true};
  return {static_cast<std::uint32_t>(std::stoul(text.substr(0, dash))),
          static_cast<std::uint32_t>(std::stoul(text.substr(dash + 1))), true};
}

// The kinds of the failures from the given one on: the complaint that each begins with, or where it was raised.
std::set<std::string> KindsOfFailures(int first) {
  std::set<std::string> kinds;
  int failed = 0;
  for (int i = 0; i < Results().total_part_count(); ++i) {
    const testing::TestPartResult& part = Results().GetTestPartResult(i);
    if (!part.failed() || failed++ < first) continue;
    const std::string message = part.message();
    const auto complaint =
        std::ranges::find_if(kComplaints, [&](const char* words) { return message.find(words) != std::string::npos; });
    const std::string file = part.file_name() ? part.file_name() : "";
    kinds.insert(complaint != std::end(kComplaints)
                     ? *complaint
                     : file.substr(file.find_last_of('/') + 1) + ':' + std::to_string(part.line_number()));
  }
  return kinds;
}

TEST(Histories, KeepEveryInvariant) {
  if (const char* seed = std::getenv("TALVEK_SEED")) {
    DebugLogger logger = [](const WChar* line) { std::cout << "    " << Sim::Ascii(Wide(line)) << '\n'; };
    SetDebugLogger(&logger);
    return History(static_cast<std::uint32_t>(std::stoul(seed)), true).Run();
  }
  const Seeds seeds = ChosenSeeds();
  std::map<std::string, std::vector<std::uint32_t>> failing;  // seeds by kind
  for (std::uint32_t seed = seeds.first; seed <= seeds.last; ++seed) {
    const int failedBefore = FailedParts();
    {
      SCOPED_TRACE("TALVEK_SEED=" + std::to_string(seed));
      History(seed, false).Run();
    }
    if (FailedParts() == failedBefore) continue;
    if (!seeds.survey) FAIL() << "Replay with TALVEK_SEED=" << seed;
    for (const std::string& kind : KindsOfFailures(failedBefore)) failing[kind].push_back(seed);
  }
  for (const auto& [kind, seedList] : failing) {
    std::cout << seedList.size() << " histories: " << kind << ':';
    for (std::size_t i = 0; i < std::min<std::size_t>(seedList.size(), 12); ++i) std::cout << ' ' << seedList[i];
    std::cout << '\n';
  }
  if (!failing.empty()) return;  // the histories that failed ended early
  const std::uint32_t histories = seeds.last - seeds.first + 1;
  EXPECT_GT(History::completed, static_cast<int>(histories / 2)) << "The histories are too hostile to test creation";
  for (const char* pairing : {"the LUN's IVdsDisk", "the disk's IVdsLun", "identification"}) {
    EXPECT_GE(History::toldByPairing[pairing], static_cast<int>(histories / 10))
        << "Too few virtual disks paired by " << pairing << " leave while the host knows them";
  }
}

}  // namespace
}  // namespace Talvek::Testing
