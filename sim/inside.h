// Tells the simulator's own work from that of its callers, for those who count or fail allocations.
#pragma once

#include <utility>

namespace Sim {

inline thread_local bool insideCall = false;

// True while the calling thread runs simulator code; false again while that code calls a sink or a hook.
inline bool InsideCall() { return insideCall; }

// Puts the calling thread on one side for a scope.
template <bool inside> class [[nodiscard]] Side {
 public:
  Side() : before_(std::exchange(insideCall, inside)) {}
  Side(const Side&) = delete;
  Side& operator=(const Side&) = delete;
  ~Side() { insideCall = before_; }

 private:
  bool before_;
};

using Inside = Side<true>;
using Outside = Side<false>;

}  // namespace Sim
