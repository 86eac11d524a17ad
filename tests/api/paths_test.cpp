// Several disks that are paths to one device: a task goes on with its own while others come and go.
#include "tests/support/host.h"

namespace Talvek::Testing {
namespace {

using Sim::kGiB;

const Sim::Identity::Identifier kEui{VDSStorageIdCodeSetBinary, VDSStorageIdTypeEUI64, {1, 2, 3, 4, 5, 6, 7, 8}};

class Paths : public HostTest {
 protected:
  ~Paths() override {
    if (task) ReleaseTask(handle, task);
  }
  // A LUN that only identification pairs, with its first path.
  void Build() {
    array = &machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
    lun = &machine.AddLun(*array, VDS_LT_RAID5, 100 * kGiB, machine.AddDrives(*array, 4, Sim::kTiB));
    lun->identity.identifiers = {kEui};
    first = &machine.Present(*lun);
    lun->Drop(IID_IVdsDisk);
    first->Drop(IID_IVdsLun);
  }
  Sim::Disk& AddPath() {
    const auto lock = machine.Lock();
    Sim::Disk& path = machine.AddDisk(lun->props.ullSize, lun->identity.bus);
    path.identity = lun->identity;
    path.Drop(IID_IVdsLun);
    return path;
  }
  RC Finish(int seconds = 1000) {
    for (int second = 0; second < seconds; ++second) {
      const RC rc = UpdateTaskProgress(handle, task);
      machine.Advance(1);
      machine.Settle();
      if (rc != RC::Success || task->percent == 100) return rc;
    }
    return RC::Success;
  }

  Sim::Array* array = nullptr;
  Sim::Lun* lun = nullptr;
  Sim::Disk* first = nullptr;
  Task* task = nullptr;
};

// A path appears, or the other path leaves, while a Configure works on the first: the task ends 0 with its volume
// formatted, though a path in no pack would come first once the task's disk is in a pack.
TEST_F(Paths, APathThatComesOrGoesEndsNoTask) {
  for (const bool arrives : {true, false}) {
    for (const char* step : {"IVdsPack::AddDisk", "IVdsPack::CreateVolume", "IVdsVolumeMF::Format"}) {
      SCOPED_TRACE(std::string(arrives ? "arrives before " : "leaves before ") + step);
      Build();
      Sim::Disk* other = arrives ? nullptr : &AddPath();
      Start();
      bool done = false;
      machine.BeforeCall([&](std::string_view call, const VDS_OBJECT_ID&) {
        if (done || call != step) return;
        done = true;
        const auto lock = machine.Lock();
        if (arrives) {
          other = &AddPath();
          machine.Notify({Sim::Arrived(*other)});
        } else {
          machine.Remove(*other);
          machine.Notify({Sim::Departed(*other)});
        }
      });
      ASSERT_EQ(ConfigureVirtualDisk(handle, Id(*lun), &task), RC::Success);
      Finish();
      machine.BeforeCall(nullptr);
      EXPECT_TRUE(done);
      EXPECT_EQ(task->rc, RC::Success);
      EXPECT_EQ(Logged(L"is no longer the disk of LUN"), 0);
      {
        const auto lock = machine.Lock();
        ASSERT_FALSE(first->extents.empty());
        EXPECT_EQ(first->extents[0].volume->fileSystem, VDS_FST_NTFS);
      }
      ReleaseTask(handle, task);
      task = nullptr;
      Stop();
    }
  }
}

}  // namespace
}  // namespace Talvek::Testing
