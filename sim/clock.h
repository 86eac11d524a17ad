// The machine's virtual time. On Linux it is also the time of _time64 and Sleep, so that waiting costs nothing; on
// Windows it moves only through Advance. Safe to use from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

namespace Sim {

class Clock {
 public:
  using Duration = std::chrono::milliseconds;

  std::int64_t Now() const;  // in seconds since 1970

  // The event runs on the thread that moves the clock past its time, without the machine's lock.
  void After(double seconds, std::function<void()> event);
  void Advance(double seconds) { Pass(FromSeconds(seconds)); }

  // For a thread that sleeps in a loop, such as a polling thread, and would make time race for all others. From now
  // on its Sleep does not move the clock: it waits for others to do so, though only for a real millisecond.
  static void FollowClock(bool follow = true);

  // Lets the calling thread sleep. False if it only followed the clock.
  bool SleepFor(Duration duration);

 private:
  static Duration FromSeconds(double seconds);
  void Pass(Duration duration);

  mutable std::mutex mutex_;
  std::condition_variable moved_;
  Duration now_ = std::chrono::seconds(1'700'000'000);
  std::multimap<Duration, std::function<void()>> events_;
};

}  // namespace Sim
