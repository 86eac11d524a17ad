// Tasks, the links between LUNs and disks, and operations on disks and volumes.
#include "tests/vds/fixture.h"

namespace VDS::Testing {
namespace {

using Disks = ServiceTest;
using Volumes = ServiceTest;
using TheService = ServiceTest;

class Tasks : public ServiceTest {
 protected:
  Ref<Task> CreateLun() {
    Ref<Task> task;
    EXPECT_EQ(Find<Subsystem>(array)->CreateLun(VDS_LT_SIMPLE, Sim::kGiB, {Find<Drive>(drive)}, task), S_OK);
    return task;
  }
};

TEST_F(Tasks, AnUnwaitedOneLivesUntilItsObjectsLeave) {
  Start();
  const auto holdsAnOperation = testing::HasSubstr("operations");
  // The returned reference is dropped at once, so something in the service must keep the operation
  // alive. It goes when the rescan finds the array gone and its objects leave the tree.
  CreateLun();
  EXPECT_THAT(machine.Leaks(), holdsAnOperation);
  machine.Remove(array);
  Rescan();
  EXPECT_THAT(machine.Leaks(), testing::Not(holdsAnOperation));

  Replug(array);
  CreateLun();  // this one is still linked when the service ends
}

TEST_F(Tasks, AWaitReleasesAnOutputThatNobodyTakes) {
  Start();
  // Taken as the baseline because a running service holds objects of its own, so the text need not
  // be empty here.
  const std::string idle = machine.Leaks();
  EXPECT_EQ(CreateLun()->Wait(), S_OK);
  EXPECT_EQ(machine.Leaks(), idle);
}

TEST_F(Disks, OneThatLeftCannotDisplaceItsSuccessor) {
  const Sim::Pack& emptyPack = machine.AddPack(machine.basic);
  Start();
  // The stale object and its successor share one id. Refresh and AddDisk through the stale one
  // must fail without changing any storage, as the empty journal shows, and must not put it back
  // into the tree in the successor's place.
  const Ref<Disk> stale = Find<Disk>(blankDisk);
  Unplug(blankDisk);
  Replug(blankDisk);
  const Ref<Disk> successor = Find<Disk>(blankDisk);

  bool changed = false;
  EXPECT_EQ(stale->Refresh(&changed), VDS_E_OBJECT_DELETED);
  EXPECT_EQ(Find<Pack>(emptyPack)->AddDisk(*stale, VDS_PST_GPT), VDS_E_OBJECT_DELETED);
  EXPECT_THAT(machine.Journal(), IsEmpty());
  EXPECT_FALSE(stale->InTree());
  EXPECT_EQ(Find<Disk>(blankDisk).Get(), successor.Get());
}

TEST_F(Disks, OneThatSaysNothingBelongsToNoLun) {
  const auto expectNoPair = [&](const char* why) {
    Start();
    EXPECT_FALSE(service->GetDiskForLun(*Find<Lun>(lun))) << why;
    EXPECT_FALSE(service->GetLunForDisk(*Find<Disk>(blankDisk))) << why;
  };
  // This leaves the blank disk as the one host disk that could go with the LUN. Their identities
  // are made equal by having nothing in them, which must not count as a match.
  machine.Remove(lunDisk);
  lun.identity = blankDisk.identity = {};
  expectNoPair("no strings");
  lun.identity = blankDisk.identity = {.vendor = "", .product = "  ", .revision = "", .serial = ""};
  expectNoPair("blank strings");
  machine.Fail("IVdsLun::GetIdentificationData");
  machine.Fail("IVdsDisk::GetIdentificationData");
  expectNoPair("never read");
}

// The parameter says whether VDS itself names a LUN's disk; otherwise only their identification pairs them.
class Links : public ServiceTest, public testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    // The interfaces are dropped before the service starts, so that it does not get a pairing from
    // VDS even on its first read.
    if (!GetParam()) {
      lun.Drop(IID_IVdsDisk);
      lunDisk.Drop(IID_IVdsLun);
    }
    Start();
  }

  // The disk is asked first, since asking the LUN would mend a missing link.
  void ExpectPaired() {
    EXPECT_EQ(service->GetLunForDisk(*Find<Disk>(lunDisk)).Get(), Find<Lun>(lun).Get());
    EXPECT_EQ(service->GetDiskForLun(*Find<Lun>(lun)).Get(), Find<Disk>(lunDisk).Get());
  }
};

TEST_P(Links, ALunForgetsItsDepartedDiskAndFindsItsReturn) {
  ExpectPaired();
  const Ref<Disk> departed = Find<Disk>(lunDisk);
  Unplug(lunDisk);
  EXPECT_FALSE(Locked([&] { return departed->GetLun(); }));
  EXPECT_FALSE(service->GetDiskForLun(*Find<Lun>(lun)));
  Replug(lunDisk);
  ExpectPaired();
}

TEST_P(Links, ADiskRemembersItsDepartedLunUntilThatIsBack) {
  const Ref<Lun> departed = Find<Lun>(lun);
  Unplug(lun);
  EXPECT_FALSE(Locked([&] { return departed->GetDisk(); }));
  // A departed LUN is kept by its disk, unlike a departed disk by its LUN. The disk goes on giving
  // the old object until the LUN is back, and then the new one.
  EXPECT_EQ(service->GetLunForDisk(*Find<Disk>(lunDisk)).Get(), departed.Get());
  Replug(lun);
  ExpectPaired();
}

INSTANTIATE_TEST_SUITE_P(NamedByVds, Links, testing::Bool());

TEST_F(TheService, KeepsItsVersionWholeFromTheStartUntilARefreshFindsAnother) {
  // With "1.1 " in front, the version is 2000 characters long. The start keeps all of it, and a
  // refresh that reads the same version must neither report a change nor shorten what is kept.
  const std::wstring padding(1996, L'v');
  machine.service.version = L"1.1 " + padding;
  Start();
  const auto versionLine = [this] {
    const std::wstring dump = DumpTree();
    return dump.substr(0, dump.find(L'\n'));
  };
  EXPECT_EQ(versionLine(), L"VDS Service Version: 1.1 " + padding);
  // Starts as true, so the refresh has to clear it.
  bool changed = true;
  EXPECT_EQ(service->RefreshProperties(&changed), S_OK);
  EXPECT_FALSE(changed);
  EXPECT_EQ(versionLine(), L"VDS Service Version: 1.1 " + padding);

  machine.service.version = L"1.2 " + padding;
  EXPECT_EQ(service->RefreshProperties(&changed), S_OK);
  EXPECT_TRUE(changed);
  // A version that a refresh finds changed is cut: "1.2 " and 1016 characters of padding make
  // 1020, and the three dots bring it to 1023.
  EXPECT_EQ(versionLine(), L"VDS Service Version: 1.2 " + padding.substr(0, 1016) + L"...");
}

TEST_F(Volumes, ALabelCanBeSetBackBeforeARefresh) {
  Start();
  const Ref<Volume> object = Find<Volume>(volume);
  EXPECT_EQ(object->SetLabel(L"B"), S_OK);
  EXPECT_EQ(volume.label, L"B");
  // No refresh has come since the label was "A", so a comparison with the label last read could
  // take this call for needless and leave the volume at "B".
  EXPECT_EQ(object->SetLabel(L"A"), S_OK);
  EXPECT_EQ(volume.label, L"A");

  Rescan();
  // The call would now fail, so S_OK shows that it was not made.
  machine.Fail("SetVolumeLabelW");
  EXPECT_EQ(object->SetLabel(L"A"), S_OK) << "once refreshed, an equal label needs no call";
}

TEST_F(Volumes, OneWithoutAnOsNameTakesNoLabel) {
  volume.guidPath.clear();
  Start();
  machine.CountCalls();
  EXPECT_EQ(Find<Volume>(volume)->SetLabel(L"B"), VDS_E_INVALID_OPERATION);
  EXPECT_EQ(machine.Calls("SetVolumeLabelW"), 0U);
}

TEST_F(Volumes, TheDosDeviceListGrowsOnlyWhenItIsTooSmall) {
  // Without this interface the name has to be found through the DOS device list. The 10,000 extra
  // names of 15 characters, each with its terminator, make that list 160,000 characters longer.
  volume.Drop(IID_IVdsVolumeMF3);
  machine.host.otherDosDevices.assign(10'000, L"SomeOtherDevice");
  Start();
  // The service keeps the name without the trailing backslash that the volume's path has.
  EXPECT_EQ(Locked([&] { return Find<Volume>(volume)->GetOsVolumeName(); }) + L'\\', volume.guidPath);

  // A larger buffer does not help against a denied access, so one call has to be the end of it,
  // and the name becomes empty instead of keeping its earlier value.
  machine.Fail("QueryDosDeviceW", HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  machine.CountCalls();
  Tell({Changed(volume)});
  EXPECT_EQ(machine.Calls("QueryDosDeviceW"), 1U);
  EXPECT_EQ(Locked([&] { return Find<Volume>(volume)->GetOsVolumeName(); }), L"");
}

}  // namespace
}  // namespace VDS::Testing
