// Owning types for the operating system's resources.
#pragma once

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/build.h"
#include "platform/win32.h"

namespace VDS {

// The last error of a call that has just failed. Always a failure, even if the call did not say why.
inline HRESULT LastError() {
  const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
  return FAILED(hr) ? hr : E_FAIL;
}

// A recursive lock, usable once Initialize has succeeded. In the builds that check locks it also knows which thread
// holds it.
class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  ~CriticalSection() {
    if (initialized) DeleteCriticalSection(&section);
  }

  HRESULT Initialize() {
    initialized = InitializeCriticalSectionAndSpinCount(&section, 0) != FALSE;
    return initialized ? S_OK : LastError();
  }
  bool IsInitialized() const { return initialized; }

  void lock() {
    EnterCriticalSection(&section);
    if constexpr (Platform::kChecksLocks) {
      if (depth++ == 0) owner.store(std::this_thread::get_id(), std::memory_order_relaxed);
    }
  }
  void unlock() {
    if constexpr (Platform::kChecksLocks) {
      if (--depth == 0) owner.store({}, std::memory_order_relaxed);
    }
    LeaveCriticalSection(&section);
  }

  // Stops the process, in the builds that check locks, unless the calling thread holds the lock. `name` and the
  // caller's place go to the standard error stream first.
  void AssertHeld(const char* name, Platform::SourcePlace caller = Platform::SourcePlace::current()) const {
    if constexpr (Platform::kChecksLocks) {
      // A thread stores only its own id here, so it finds that id only while it holds the lock.
      if (owner.load(std::memory_order_relaxed) == std::this_thread::get_id()) return;
      std::fprintf(stderr, "The %s is not held by the thread that runs %s (%s:%u)\n", name, caller.function_name(),
                   caller.file_name(), static_cast<unsigned>(caller.line()));
      std::abort();
    }
  }

 private:
  CRITICAL_SECTION section{};
  bool initialized = false;
  std::atomic<std::thread::id> owner;  // written by the holder alone
  unsigned depth = 0;                  // the holder's levels
};

using Guard = std::unique_lock<CriticalSection>;

// Leaves one level of a held lock for the length of a scope.
class Unlocked {
 public:
  explicit Unlocked(Guard& guard) : guard(guard) { guard.unlock(); }
  Unlocked(const Unlocked&) = delete;
  Unlocked& operator=(const Unlocked&) = delete;
  ~Unlocked() { guard.lock(); }

 private:
  Guard& guard;
};

// Runs an action when the scope ends, however it ends. The action must not throw.
template <class Action> class Finally {
 public:
  explicit Finally(Action action) : action(std::move(action)) {}
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;
  ~Finally() { action(); }

 private:
  Action action;
};

struct FileCloser {
  void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using File = std::unique_ptr<void, FileCloser>;

// Null when the file or device cannot be opened. Others may read and write it meanwhile.
inline File OpenShared(LPCWSTR path, DWORD access, DWORD disposition) {
  HANDLE handle = CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition, 0, nullptr);
  return File(handle == INVALID_HANDLE_VALUE ? nullptr : handle);
}

}  // namespace VDS
