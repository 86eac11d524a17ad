// The part of the machine that differs between the platforms: system_posix.cpp or system_windows.cpp.
#pragma once

#include <memory>
#include <string>

namespace Sim {

class Machine;

class System {
 public:
  static std::unique_ptr<System> Install(Machine& machine);
  // Whether the callers' clock is the machine's.
  static bool HasVirtualTime();

  virtual ~System() = default;
  virtual std::string Leaks() const { return {}; }
};

// Empty for a count of zero.
inline std::string LeakLine(long long count, const std::string& what) {
  return count == 0 ? std::string() : std::to_string(count) + ' ' + what + '\n';
}

}  // namespace Sim
