// Random histories: storage comes, changes and goes, VDS tells of it badly, and the host carries on in between.
// A history runs on one thread and follows from its seed. TALVEK_SEED=n replays one and prints its steps and its log.
#include <cstdlib>
#include <iostream>
#include <list>
#include <map>
#include <random>

#include "tests/stress/invariants.h"

namespace Talvek::Testing {
namespace {

constexpr std::uint32_t kHistories = 300;
constexpr int kSteps = 120;

class History {
 public:
  History(std::uint32_t seed, bool narrate) : random(seed), narrate(narrate), machine(seed) {
    params.providerMask = kAllProviders;
    params.diskWaitSeconds = 20;
    machine.Hold();
    machine.policy.newDisksOffline = OneIn(3);
    machine.policy.newDisksReadOnly = OneIn(3);
    for (const VDS_HWPROVIDER_TYPE kind : {VDS_HWT_FIBRE_CHANNEL, VDS_HWT_ISCSI}) {
      machine.AddDrives(machine.AddArray(kind), 3);
      AddLun();
      AddLocalDisk();
    }
  }

  void Run() {
    ASSERT_EQ(Init(params, &handle), RC::Success);
    current = this;
    RegisterForEvents(handle, [](const Event& event) { current->Hear(event); });
    TakeSnapshot();
    for (int step = 0; step < kSteps && !testing::Test::HasFailure(); ++step) TakeStep();
    // Last, the host looks, and then something that it has seen leaves.
    Narrate("look, and take away");
    Look();
    TakeAway();

    for (const Creation& creation : creations) ReleaseTask(handle, creation.task);
    machine.quirks = {};
    machine.Advance(60);
    if (OneIn(2)) DeliverBadly();
    Narrate("catch up");
    ExpectToCatchUp(handle, params);
    for (const Sim::Lun* lun : view.ExpectNoneLeftUntold(machine)) ++toldByPairing[PairingOf(*lun)];
    Deinit(handle, {});
    EXPECT_EQ(machine.Leaks(), "");
  }

  // Over all histories.
  static inline int completed = 0;                         // creations
  static inline std::map<std::string, int> toldByPairing;  // departures that the host needed

 private:
  struct Creation {
    Task* task = nullptr;
    const Sim::Lun* lun = nullptr;
    const Sim::Disk* localDisk = nullptr;
    const Sim::Disk* Disk() const { return lun ? lun->disk : localDisk; }
  };

  void TakeStep() {
    static constexpr struct {
      const char* name;
      void (History::*take)();
      std::size_t weight;
    } kKinds[] = {{"grow", &History::Grow, 2},
                  {"come or go", &History::ComeOrGo, 3},
                  {"change", &History::Change, 3},
                  {"deliver", &History::DeliverBadly, 4},
                  {"quirk", &History::ToggleQuirk, 1},
                  {"look", &History::Look, 2},
                  {"set", &History::Set, 1},
                  {"create", &History::Create, 1},
                  {"update", &History::UpdateCreations, 7}};
    for (;;) {
      const auto& kind = kKinds[Below(std::size(kKinds))];
      if (Below(7) >= kind.weight) continue;
      Narrate(kind.name);
      return (this->*kind.take)();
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

  // ---- The storage

  void AddData(Sim::Disk& disk) { machine.AddVolume(disk, VDS_FST_NTFS, L"Data", (2 + Below(3)) * Sim::kGiB); }

  // Paired with its disk by its own word, by the disk's alone, or by identification alone.
  void AddLun() {
    auto& array = Any<Sim::Array>();
    Sim::Lun& lun = machine.AddLun(array, VDS_LT_SPAN, 20 * Sim::kGiB, {array.drives[0], array.drives.back()});
    const std::size_t words = Below(3);  // how many of the two name the other
    if (words < 2) lun.Drop(IID_IVdsDisk);
    if (OneIn(4)) return;
    Sim::Disk& disk = machine.Present(lun);
    if (words == 0) disk.Drop(IID_IVdsLun);
    if (!OneIn(3)) AddData(disk);
  }

  void AddLocalDisk() {
    if (machine.All<Sim::Volume>().empty()) AddData(machine.AddDisk());
    Sim::Disk& disk = OneIn(5) ? machine.AddRemovableDisk() : machine.AddDisk();
    if (OneIn(4)) machine.Initialize(disk, VDS_PST_GPT, &machine.AddPack(machine.dynamic));
    for (std::size_t count = Below(3); count > 0; --count) AddData(disk);
  }

  // Tells of everything that `edit` has made come or go.
  template <class Edit> void Announce(Edit edit) {
    std::vector<bool> existed;
    for (const Sim::Node* node : machine.All()) existed.push_back(node->Exists());
    edit();
    // The library keeps a disk paired with a LUN that has left, so no disk outlasts its LUN here.
    for (Sim::Lun* lun : machine.All<Sim::Lun>()) {
      if (lun->disk && !lun->Exists()) machine.Remove(*lun->disk);
    }
    const std::vector<Sim::Node*> nodes = machine.All();
    existed.resize(nodes.size());
    Sim::Batch batch;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (nodes[i]->Exists() != existed[i]) batch.push_back((existed[i] ? Sim::Departed : Sim::Arrived)(*nodes[i]));
    }
    machine.Notify(batch);
  }

  void Grow() {
    Announce([this] {
      switch (Below(4)) {
        case 0: return AddLun();
        case 1: return AddLocalDisk();
        case 2: return void(machine.AddDrive(Any<Sim::Array>()));
        default:
          if (auto& disk = Any<Sim::Disk>(); !disk.Offline() && disk.FreeSpace() > 5 * Sim::kGiB) AddData(disk);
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
        if (!node->gone || OneIn(3)) continue;
        Narrate("  back: " + Sim::Ascii(IdText(node->id)));
        machine.Restore(*node);
      }
    });
  }

  // A virtual disk that the host may know leaves with its LUN, its host disk or its array.
  void TakeAway() {
    std::vector<Sim::Lun*> shown;
    for (Sim::Lun* lun : machine.All<Sim::Lun>()) {
      if (Shows(*lun)) shown.push_back(lun);
    }
    if (shown.empty()) return;
    Sim::Lun& lun = *shown[Below(shown.size())];
    Sim::Node& leaving = *OneOf<Sim::Node*>({&lun, lun.disk, &Sim::ArrayOf(lun)});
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

  // ---- VDS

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
        if (OneIn(3)) machine.Deliver(std::exchange(merged, {}));
      }
    }
    machine.Deliver(merged);
  }

  void ToggleQuirk() {
    using Sim::Quirks;
    machine.quirks = {};
    if (OneIn(2)) return;
    do {
      machine.quirks.*OneOf({&Quirks::nullStrings, &Quirks::longStrings, &Quirks::nullArrays, &Quirks::nullEntries,
                             &Quirks::wildEnums, &Quirks::overcountedLogins, &Quirks::unterminatedLogins}) = true;
    } while (OneIn(2));
  }

  // ---- The host

  void Look() {
    if (OneIn(4)) Refresh(handle);
    if (OneIn(8)) PollOnce(handle);
    TakeSnapshot();
  }

  void TakeSnapshot() {
    DescribeNow(handle, [this](const Configuration& config) {
      view.Saw(config);
      if (!narrate) return;
      for (const Provider& provider : std::span(config.providers, config.providerCount)) {
        for (const Array& array : std::span(provider.arrays, provider.arrayCount)) {
          for (const VirtualDisk& disk : std::span(array.virtualDisks, array.virtualDiskCount))
            Narrate("  shows " + Sim::Ascii(IdText(GuidOf(disk.id))));
        }
      }
    });
  }

  void Hear(const Event& event) {
    view.Heard(event);
    static constexpr const char* kVirtualDiskNews[] = {"arrived", "modified", "departed"};
    const auto [kind, id] = Summarize(event);
    const auto news = static_cast<std::size_t>(kind) - static_cast<std::size_t>(EventType::VirtualDiskArrived);
    if (news < std::size(kVirtualDiskNews)) Narrate("  told: " + Sim::Ascii(IdText(id)) + ' ' + kVirtualDiskNews[news]);
  }

  void Set() {
    const auto name = HostText(AnyName());
    const bool on = OneIn(2);
    const Id id(AnyStorage());
    SetArrayName(handle, id, name.c_str());
    SetVirtualDiskName(handle, id, name.c_str());
    SetVirtualDiskOSLabel(handle, id, name.c_str());
    SetVirtualDiskBlinking(handle, id, on);
    SetHotspare(handle, id, on);
  }

  void Create() {
    Creation creation;
    Supervise(creation, [&] {
      if (OneIn(2)) {
        creation.localDisk = &Any<Sim::Disk>();
        CreateVirtualDisk(handle, nullptr, Id(*creation.localDisk), RAIDType::Simple, nullptr, 0, 0, nullptr,
                          &creation.task);
      } else {
        const auto& array = Any<Sim::Array>();
        const DriveList drives({array.drives[Below(array.drives.size())]});
        CreateVirtualDisk(handle, nullptr, Id(array), RAIDType::Simple, drives.bundles.data(), 1, 10 * Sim::kGiB,
                          HostText(AnyName()).c_str(), &creation.task);
      }
    });
    if (creation.task) creations.push_back(creation);
  }

  void UpdateCreations() {
    machine.Advance(1);
    creations.remove_if([this](Creation& creation) {
      RC rc = RC::Success;
      Supervise(creation, [&] { rc = OneIn(10) ? Wait(creation) : UpdateTaskProgress(handle, creation.task); });
      if (rc == RC::Success && creation.task->percent < 100) return false;
      if (Succeeded(*creation.task)) {
        EXPECT_TRUE(HasFormattedVolume(creation.Disk()));
        ++completed;
      }
      ReleaseTask(handle, creation.task);
      return true;
    });
  }

  // With VDS prompt for once, so that many creations get to their end.
  RC Wait(const Creation& creation) {
    for (const Sim::Batch& batch : machine.TakeHeld()) machine.Deliver(batch);
    return Talvek::Wait(handle, creation.task);
  }

  // A call on a task may change no disk but the task's own, and format no volume that holds data.
  template <class Call> void Supervise(Creation& creation, Call call) {
    const std::size_t before = machine.Journal().size();
    std::vector<const Sim::Volume*> withData;
    for (const Sim::Volume* volume : machine.All<Sim::Volume>()) {
      if (volume->fileSystem != VDS_FST_RAW) withData.push_back(volume);
    }
    call();
    const std::vector<Sim::JournalEntry> journal = machine.Journal();
    for (const Sim::JournalEntry& entry : std::span(journal).subspan(before)) {
      Narrate("  " + std::string(entry.call) + ' ' + Sim::Ascii(IdText(entry.node)));
      if (entry.call.ends_with("CreateLun")) creation.lun = machine.Find<Sim::Lun>(entry.node);
      EXPECT_THAT(ChangedDisk(machine, entry), testing::AnyOf(nullptr, creation.Disk())) << entry.call;
      EXPECT_EQ(std::ranges::count(withData, machine.Find<Sim::Volume>(entry.node)), 0) << entry.call;
    }
  }

  std::mt19937 random;
  bool narrate;
  Com com;
  Sim::Machine machine;
  InitParameters params;
  void* handle = nullptr;
  std::list<Creation> creations;
  HostView view;
  static inline History* current = nullptr;  // the one that hears the events
};

TEST(Histories, KeepEveryInvariant) {
  if (const char* seed = std::getenv("TALVEK_SEED")) {
    DebugLogger logger = [](const WChar* line) { std::cout << "    " << Sim::Ascii(Wide(line)) << '\n'; };
    SetDebugLogger(&logger);
    return History(static_cast<std::uint32_t>(std::stoul(seed)), true).Run();
  }
  for (std::uint32_t seed = 1; seed <= kHistories; ++seed) {
    History(seed, false).Run();
    ASSERT_FALSE(HasFailure()) << "Replay with TALVEK_SEED=" << seed;
  }
  EXPECT_GT(History::completed, kHistories / 2) << "The histories are too hostile to test creation";
  for (const char* pairing : {"the LUN's IVdsDisk", "the disk's IVdsLun", "identification"}) {
    EXPECT_GE(History::toldByPairing[pairing], static_cast<int>(kHistories / 10))
        << "Too few virtual disks paired by " << pairing << " leave while the host knows them";
  }
}

}  // namespace
}  // namespace Talvek::Testing
