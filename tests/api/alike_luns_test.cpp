// What the library keeps of LUNs and disks, while it runs, on two common hosts: an array that gives every LUN one
// serial number, or one EUI-64. Judged by the heap that the process holds, and by a task on a LUN that came back under
// a new id.
#include <malloc.h>

#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;

// ---- What is kept grows with what came and went, not with its square

// Every LUN of the array, and its disk, shows one vendor, product and serial number; with a shared EUI-64 as well, or
// with no unique identifier at all. LUNs with their disks arrive, or arrive and are deleted again, twice as many times
// over. Whatever the library keeps of each, the second half costs it no more than the first: a LUN's record is not
// copied onto every disk that shows the same inquiry data or identifier, nor stashed again with each disk that leaves.
enum class Alike { OneSerial, OneSerialAndEui64 };
enum class Growth { Arrivals, Churn };

class AnArrayOfAlikeLuns : public TaskTest, public testing::WithParamInterface<std::tuple<Alike, Growth>> {
 protected:
  static constexpr int kRounds = 250;

  // One LUN and its disk arrive; in a churn they are deleted again.
  void Round(Sim::Array& array, Growth growth) {
    Sim::Lun* lun = nullptr;
    {
      const auto lock = machine.Lock();
      lun = &machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, {});
      machine.Present(*lun);
    }
    Tell({Sim::Arrived(*lun), Sim::Arrived(*lun->disk)});
    if (growth == Growth::Arrivals) return;
    machine.Remove(*lun->disk);
    machine.Remove(*lun);
    Tell({Sim::Departed(*lun->disk), Sim::Departed(*lun)});
  }

  static std::size_t Heap() { return mallinfo2().uordblks; }
};

TEST_P(AnArrayOfAlikeLuns, CostsTheLibraryNoMoreForEachLaterLun) {
  const auto [alike, growth] = GetParam();
  machine.policy.lunIdentity =
      Sim::Identity{.vendor = "Acme", .product = "Virtual Disk", .revision = "1.0", .serial = "ACME0001"};
  if (alike == Alike::OneSerialAndEui64)
    machine.policy.lunIdentity->identifiers = {
        {VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}}};
  Sim::Array& array = AddArray();
  Start();
  DebugLogger silence = nullptr;  // the test's own record of the log would grow too
  SetDebugLogger(&silence);
  const std::size_t start = Heap();
  for (int round = 0; round < kRounds; ++round) Round(array, growth);
  const std::size_t half = Heap();
  for (int round = 0; round < kRounds; ++round) Round(array, growth);
  const std::size_t end = Heap();
  if (half <= start) GTEST_SKIP() << "the heap cannot be measured under this allocator";
  const double first = static_cast<double>(half - start);
  const double second = static_cast<double>(end > half ? end - half : 0);
  EXPECT_LT(second, 1.5 * first) << "the first " << kRounds << " rounds took " << first << " bytes, the next "
                                 << kRounds << " took " << second;
}

std::string AlikeName(const testing::TestParamInfo<std::tuple<Alike, Growth>>& info) {
  const auto [alike, growth] = info.param;
  return std::string(alike == Alike::OneSerial ? "OneSerial" : "OneSerialAndEui64") + "_" +
         (growth == Growth::Arrivals ? "Arrivals" : "Churn");
}

// An array that gives every LUN one EUI-64 made every disk carry every LUN of the tree before this change already.
INSTANTIATE_TEST_SUITE_P(, AnArrayOfAlikeLuns,
                         testing::Values(std::tuple(Alike::OneSerial, Growth::Arrivals),
                                         std::tuple(Alike::OneSerial, Growth::Churn),
                                         std::tuple(Alike::OneSerialAndEui64, Growth::Churn)),
                         AlikeName);

// ---- A LUN that leaves while its disk is away

// L and its disk D are paired by their FC-PH name (L offers no IVdsDisk, D no IVdsLun), or by their words. L comes
// back under a new id with its old identification, as L2, and D drops and comes back under its id; VDS tells D's
// departure ahead of L's, in one batch, so L leaves while D is away. L2 came after L had left, and D, named for L2
// now where words are offered, shows L2's device: a Configure of L2 prepares D, as it did before D's records were kept
// across its return.
enum class Paired { ByIdentification, ByTheirWords };

class ALunThatLeftWhileItsDiskWasAway : public TaskTest, public testing::WithParamInterface<Paired> {};

TEST_P(ALunThatLeftWhileItsDiskWasAway, RefusesNoLunThatCameAfterIt) {
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  if (GetParam() == Paired::ByIdentification) array.Drop(IID_IVdsDisk);
  Sim::Disk& disk = machine.Present(lun);
  if (GetParam() == Paired::ByIdentification) disk.Drop(IID_IVdsLun);
  Start();
  Sim::Lun* again = nullptr;
  {
    const auto lock = machine.Lock();
    again = &machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, {});
    again->identity = lun.identity;
    again->mask = lun.mask;
    again->gone = true;
    machine.Remove(disk);
    machine.Remove(lun);
  }
  Tell({Sim::Departed(disk), Sim::Departed(lun)});
  {
    const auto lock = machine.Lock();
    disk.lun = again;
    again->disk = &disk;
    again->gone = false;
    machine.Restore(disk);
  }
  Tell({Sim::Arrived(*again), Sim::Arrived(disk)});
  EXPECT_EQ(Configure(*again, kAtOnce), RC::Success);
  EXPECT_TRUE(Formatted(disk));
}

INSTANTIATE_TEST_SUITE_P(, ALunThatLeftWhileItsDiskWasAway,
                         testing::Values(Paired::ByIdentification, Paired::ByTheirWords),
                         [](const testing::TestParamInfo<Paired>& info) {
                           return info.param == Paired::ByIdentification ? "ByIdentification" : "ByTheirWords";
                         });

}  // namespace
}  // namespace Talvek::Testing
