// Owning types for the operating system's resources.
#pragma once

#include <memory>
#include <mutex>

#include "platform/win32.h"

namespace VDS {

// The last error of a call that has just failed. Always a failure, even if the call did not say why.
inline HRESULT LastError() {
  const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
  return FAILED(hr) ? hr : E_FAIL;
}

// A recursive lock, usable once Initialize has succeeded.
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

  void lock() { EnterCriticalSection(&section); }
  void unlock() { LeaveCriticalSection(&section); }

 private:
  CRITICAL_SECTION section{};
  bool initialized = false;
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
