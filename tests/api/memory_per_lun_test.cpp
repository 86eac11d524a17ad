// What the library keeps, while it runs, of each LUN that comes and goes with its disk, on an array that gives every
// LUN one serial number, or one EUI-64 too. Judged by the heap that the process holds: the same rounds cost the machine
// alone what they cost it once the library has stopped.
#include <malloc.h>

#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;

enum class Alike { OneSerial, OneSerialAndEui64 };

struct Case {
  Alike alike;
  int resident;  // LUNs of the same identity, presented, that stay
  const char* name;
};

void PrintTo(const Case& each, std::ostream* out) { *out << each.name; }

class ALunThatComesAndGoes : public TaskTest, public testing::WithParamInterface<Case> {
 protected:
  static constexpr int kRounds = 400;
  // Bytes that the library may keep for each LUN and disk that came and went: their ids and stamps, and what VDS said
  // of the disk, which it keeps for the disk's return under its id until it starts again.
  static constexpr double kKeptPerLun = 1024;

  // A LUN and its disk arrive and are deleted again.
  void Round(Sim::Array& array) {
    Sim::Lun* lun = nullptr;
    {
      const auto lock = machine.Lock();
      lun = &machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, {});
      machine.Present(*lun);
    }
    Tell({Sim::Arrived(*lun), Sim::Arrived(*lun->disk)});
    machine.Remove(*lun->disk);
    machine.Remove(*lun);
    Tell({Sim::Departed(*lun->disk), Sim::Departed(*lun)});
  }

  // The heap that kRounds rounds leave behind.
  std::size_t Rounds(Sim::Array& array) {
    const std::size_t start = mallinfo2().uordblks;
    for (int round = 0; round < kRounds; ++round) Round(array);
    const std::size_t end = mallinfo2().uordblks;
    return end > start ? end - start : 0;
  }
};

TEST_P(ALunThatComesAndGoes, LeavesTheLibraryNoLarger) {
  const Case& param = GetParam();
  machine.policy.lunIdentity =
      Sim::Identity{.vendor = "Acme", .product = "Virtual Disk", .revision = "1.0", .serial = "ACME0001"};
  if (param.alike == Alike::OneSerialAndEui64)
    machine.policy.lunIdentity->identifiers = {
        {VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}}};
  Sim::Array& array = AddArray();
  for (int each = 0; each < param.resident; ++each)
    machine.Present(machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, {}));
  Start();
  DebugLogger silence = nullptr;  // the test's own record of the log would grow too
  SetDebugLogger(&silence);
  for (int round = 0; round < 20; ++round) Round(array);
  const std::size_t withLibrary = Rounds(array);
  Stop();
  const std::size_t machineAlone = Rounds(array);
  if (machineAlone == 0) GTEST_SKIP() << "the heap cannot be measured under this allocator";
  const double kept = (static_cast<double>(withLibrary) - static_cast<double>(machineAlone)) / kRounds;
  EXPECT_LT(kept, kKeptPerLun) << "the library keeps " << kept << " bytes for each LUN and disk that came and went";
}

INSTANTIATE_TEST_SUITE_P(, ALunThatComesAndGoes,
                         testing::Values(Case{Alike::OneSerial, 0, "OneSerial"},
                                         Case{Alike::OneSerialAndEui64, 0, "OneSerialAndEui64"},
                                         Case{Alike::OneSerial, 100, "OneSerialBesideAHundred"}),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace Talvek::Testing
