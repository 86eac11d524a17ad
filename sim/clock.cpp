/*
 * Keeps virtual time that moves only in Pass, which SleepFor calls unless the thread follows the
 * clock. After queues events by due time, and Pass runs those that fall due on its own thread.
 */
#include "sim/clock.h"

#include <algorithm>

#include "sim/inside.h"

namespace Sim {
namespace {

thread_local bool following = false;

}  // namespace

Clock::Duration Clock::FromSeconds(double seconds) {
  return std::chrono::round<Duration>(std::chrono::duration<double>(seconds));
}

std::int64_t Clock::Now() const {
  const std::lock_guard lock(mutex_);
  return std::chrono::floor<std::chrono::seconds>(now_).count();
}

void Clock::After(double seconds, std::function<void()> event) {
  const Inside inside;
  const std::lock_guard lock(mutex_);
  events_.emplace(now_ + FromSeconds(seconds), std::move(event));
}

void Clock::FollowClock(bool follow) { following = follow; }

bool Clock::SleepFor(Duration duration) {
  if (!following) {
    Pass(duration);
    return true;
  }
  std::unique_lock lock(mutex_);
  const Duration end = now_ + duration;
  moved_.wait_for(lock, std::chrono::milliseconds(1), [&] { return now_ >= end; });
  return false;
}

void Clock::Pass(Duration duration) {
  const Inside inside;
  std::unique_lock lock(mutex_);
  const Duration end = now_ + duration;
  while (!events_.empty() && events_.begin()->first <= end) {
    const auto due = events_.extract(events_.begin());
    now_ = std::max(now_, due.key());
    // With the mutex released, the event may call Now or After. Passing 10 seconds with an event
    // at 4 that schedules another 3 seconds later also runs that one, at 7.
    lock.unlock();
    const Outside outside;
    due.mapped()();
    lock.lock();
  }
  now_ = std::max(now_, end);  // another sleeper may be further already
  moved_.notify_all();
}

}  // namespace Sim
