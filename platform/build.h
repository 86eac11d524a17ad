// What a development build adds to the product.
#pragma once

#include <version>
#ifdef __cpp_lib_source_location
#include <source_location>
#endif

namespace Platform {

// Whether a function that needs a lock stops the process when its thread does not hold it. Only the builds that run
// the tests check; the product does not.
#ifdef TALVEK_CHECK_LOCKS
inline constexpr bool kChecksLocks = true;
#else
inline constexpr bool kChecksLocks = false;
#endif

// Where a function was called from, as a default argument: `SourcePlace caller = SourcePlace::current()`.
#ifdef __cpp_lib_source_location
using SourcePlace = std::source_location;
#else
// The same from the compiler's own builtins, for a compiler that cannot build the standard one (clang 14 with the
// standard library of g++ 12, which the linter uses).
class SourcePlace {
 public:
  static constexpr SourcePlace current(const char* function = __builtin_FUNCTION(), const char* file = __builtin_FILE(),
                                       unsigned line = __builtin_LINE()) {
    return {function, file, line};
  }
  constexpr const char* function_name() const { return function; }
  constexpr const char* file_name() const { return file; }
  constexpr unsigned line() const { return number; }

 private:
  constexpr SourcePlace(const char* function, const char* file, unsigned line)
      : function(function), file(file), number(line) {}
  const char* function;
  const char* file;
  unsigned number;
};
#endif

}  // namespace Platform
