// The check that the caller of an accessor holds the tree lock.
#include <future>
#include <thread>

#include "tests/vds/fixture.h"

namespace VDS::Testing {
namespace {

using TreeLockDeathTest = ServiceTest;

TEST_F(TreeLockDeathTest, IsThatOfTheCallingThreadAtAnyDepth) {
  if (!Platform::kChecksLocks) GTEST_SKIP() << "this build does not check locks";
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // other threads run
  Start();
  const Ref<Disk> disk = Find<Disk>(lunDisk);
  const char* const stopped = "tree lock is not held by the thread that runs .*IsOffline";
  EXPECT_DEATH(disk->IsOffline(), stopped);
  {
    Guard outer = service->Lock();
    { const Guard inner = service->Lock(); }
    EXPECT_FALSE(disk->IsOffline()) << "the outer level still holds it";
    // The lock is released here although `outer` still exists, so the check has to follow the
    // lock's state and not the life of a Guard.
    const Unlocked unlocked(outer);
    EXPECT_DEATH(disk->IsOffline(), stopped);
  }

  std::promise<void> taken;
  std::promise<void> checked;
  // The promises keep this thread inside its guard while the main thread calls the accessor. A
  // check that merely asked whether somebody holds the lock would let that call pass.
  std::thread holder([&] {
    const Guard lock = service->Lock();
    taken.set_value();
    checked.get_future().wait();
  });
  taken.get_future().wait();
  EXPECT_DEATH(disk->IsOffline(), stopped) << "another thread holds it";
  checked.set_value();
  holder.join();
}

}  // namespace
}  // namespace VDS::Testing
