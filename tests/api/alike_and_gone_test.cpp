// Ordinary roads beside what cannot be told apart or is gone: a creation on an array whose LUNs share one identity
// while one of them cannot be identified, the disks under a volume named by its id, and a LUN that VDS lost unheard.
#include "tests/support/tasks.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;

// How A's identification answers: as it should, failing, or not given by its provider.
class OneIdentityArray : public TaskTest, public testing::WithParamInterface<HRESULT> {};

// Every LUN of the array shows one vendor, product, serial number and EUI-64. LUN A was configured before (its disk
// holds a volume); a new LUN is created on the array. A's disk is A's, by its own word, though the identity rule finds
// it for the new LUN too: the creation ends 0, also when A's identification cannot be read.
TEST_P(OneIdentityArray, ACreationOnItEndsZero) {
  const HRESULT broken = GetParam();
  {
    machine.policy.lunIdentity =
        Sim::Identity{.vendor = "Acme", .product = "Virtual Disk", .revision = "1.0", .serial = "ACME0001"};
    machine.policy.lunIdentity->identifiers = {
        {VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}}};
    Sim::Array& array = AddArray();
    Sim::Lun& a = machine.AddLun(array, VDS_LT_SIMPLE, 10 * kGiB, {});
    machine.AddVolume(machine.Present(a), VDS_FST_NTFS, L"Data");
    if (FAILED(broken)) machine.Fail("IVdsLun::GetIdentificationData", broken, {.node = &a});
    Start();
    EXPECT_EQ(CreateOn(array), RC::Success);
    EXPECT_EQ(Logged(L"holds a pack"), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(AsOthers, OneIdentityArray, testing::Values(S_OK, E_FAIL, E_NOTIMPL));

// ---- A local volume named by its id

// A RAW volume of the host's own: on a SATA disk, on a USB stick, or spanned across two SATA disks of a dynamic pack;
// alone, or beside a presented LUN of a Fibre Channel array whose IVdsDisk cannot be read and whose identification
// fails. Nothing names its disks for a LUN, and no such LUN arrives on SATA or USB: a Configure of the volume formats
// it at once.
enum class Where { Sata, Stick, DynamicSpan };

class AHostVolume : public TaskTest, public testing::WithParamInterface<std::tuple<Where, bool>> {};

TEST_P(AHostVolume, IsFormattedAtOnce) {
  const auto [where, sickNeighbour] = GetParam();
  Sim::Volume* volume = nullptr;
  Sim::Disk* first = nullptr;
  if (where == Where::DynamicSpan) {
    Sim::Pack& pack = machine.AddPack(machine.AddSwProvider(true));
    first = &machine.AddDisk();
    Sim::Disk& second = machine.AddDisk();
    machine.Initialize(*first, VDS_PST_GPT, &pack);
    machine.Initialize(second, VDS_PST_GPT, &pack);
    volume = &machine.AddVolume(*first, VDS_FST_RAW, L"", 10 * kGiB);
    machine.Extend(*volume, second, 10 * kGiB);
  } else {
    first = where == Where::Sata ? &machine.AddDisk() : &machine.AddRemovableDisk();
    volume = &machine.AddVolume(*first, VDS_FST_RAW);
  }
  if (sickNeighbour) {
    Sim::Lun& lun = AddLun(AddArray());
    machine.Present(lun);
    machine.Fail("IVdsDisk::GetProperties", E_FAIL, {.node = lun.disk});
    machine.Fail("IVdsLun::GetIdentificationData", E_FAIL, {.node = &lun});
  }
  Start();
  EXPECT_EQ(Follow(ConfigureVirtualDisk(handle, Id(*volume), &tasks.emplace_back()), kAtOnce), RC::Success);
  const auto lock = machine.Lock();
  EXPECT_EQ(volume->fileSystem, VDS_FST_NTFS);
}

std::string WhereName(const testing::TestParamInfo<std::tuple<Where, bool>>& info) {
  constexpr const char* kWhere[] = {"Sata", "Stick", "DynamicSpan"};
  const auto [where, sick] = info.param;
  return std::string(kWhere[static_cast<int>(where)]) + (sick ? "_BesideASickLun" : "_Alone");
}

INSTANTIATE_TEST_SUITE_P(, AHostVolume,
                         testing::Combine(testing::Values(Where::Sata, Where::Stick, Where::DynamicSpan),
                                          testing::Bool()),
                         WhereName);

// ---- A LUN that left unheard

// X, a presented LUN of a Fibre Channel array, is deleted with its disk, and VDS's notices of that are lost; a change
// notice of X then finds it gone. The host's own SAS disk, which nothing names, is prepared at once, and so is a
// Configure of another LUN of that array, whose IVdsDisk names its disk; neither disk gives identification. A LUN that
// VDS says is gone is no doubt that holds a task.
enum class Road { LocalSasDisk, LunOfTheArray };

class ALunGoneUnheard : public TaskTest, public testing::WithParamInterface<Road> {};

TEST_P(ALunGoneUnheard, HoldsNoTask) {
  Sim::Disk& sas = machine.AddDisk(100 * kGiB, VDSBusTypeSas);
  machine.Fail("IVdsDisk::GetIdentificationData", E_NOTIMPL, {.node = &sas});
  Sim::Array& array = AddArray();
  Sim::Lun& lun = AddLun(array);
  machine.Fail("IVdsDisk::GetIdentificationData", E_NOTIMPL, {.node = &machine.Present(lun)});
  Sim::Lun& x = AddLun(array);
  Sim::Disk& xDisk = machine.Present(x);
  Start();
  machine.Remove(xDisk);
  machine.Remove(x);
  Tell({Sim::Changed(x)});
  if (GetParam() == Road::LocalSasDisk) {
    EXPECT_EQ(CreateOn(sas, kAtOnce), RC::Success);
    EXPECT_TRUE(Formatted(sas));
  } else {
    EXPECT_EQ(Configure(lun, kAtOnce), RC::Success);
    EXPECT_TRUE(Formatted(*lun.disk));
  }
  EXPECT_EQ(Logged(IdText(x.id) + L" has not said"), 0);
}

INSTANTIATE_TEST_SUITE_P(, ALunGoneUnheard, testing::Values(Road::LocalSasDisk, Road::LunOfTheArray),
                         [](const testing::TestParamInfo<Road>& info) {
                           return info.param == Road::LocalSasDisk ? "LocalSasDisk" : "LunOfTheArray";
                         });

}  // namespace
}  // namespace Talvek::Testing
