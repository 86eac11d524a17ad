#pragma once

#include <atomic>
#include <functional>
#include <thread>

#include "sim/clock.h"
#include "tests/support/com.h"

namespace Talvek::Testing {

// Repeats a piece of work on a thread of its own for as long as it lives, and at least once.
class Repeater {
 public:
  explicit Repeater(std::function<void(int round)> work)
      : thread([this, work = std::move(work)] {
          const Com com;
          Sim::Clock::FollowClock();
          int round = 0;
          do {
            work(round++);
            Sleep(1000);
          } while (!stop);
        }) {}
  ~Repeater() {
    stop = true;
    thread.join();
  }

 private:
  std::atomic<bool> stop = false;
  std::thread thread;
};

}  // namespace Talvek::Testing
