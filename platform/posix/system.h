// The other side of the Win32 stand-ins: who answers them, and what they have handed out.
#pragma once

#include <string>
#include <string_view>

#include "platform/win32.h"

#pragma GCC visibility push(default)

namespace Posix {

// Answers the calls that ask about the machine. The defaults describe one with a real clock and no storage.
// A DWORD result is a Win32 error code.
class System {
 public:
  virtual ~System() = default;

  // Asked first by every call that can fail, under the call's name. Anything but ERROR_SUCCESS fails the call.
  virtual DWORD Admit(const char* /*call*/) { return ERROR_SUCCESS; }

  virtual std::int64_t Now();
  virtual void Sleep(DWORD milliseconds);

  virtual DWORD DescribeDevice(std::wstring_view /*path*/, STORAGE_DEVICE_DESCRIPTOR& /*out*/) {
    return ERROR_FILE_NOT_FOUND;
  }
  // The target of one DOS device or, for a null name, all the names; each entry ends with a NUL.
  virtual DWORD DosDevices(LPCWSTR /*name*/, std::wstring& /*out*/) { return ERROR_FILE_NOT_FOUND; }
  virtual DWORD SetLabel(std::wstring_view /*root*/, std::wstring_view /*label*/) { return ERROR_FILE_NOT_FOUND; }
  virtual UINT DriveType(std::wstring_view /*root*/) { return DRIVE_NO_ROOT_DIR; }
  virtual std::wstring_view ComputerName() { return L"LOCALHOST"; }
  virtual bool HasLibrary(std::wstring_view /*name*/, DWORD /*searchFlags*/) { return false; }
  virtual FARPROC FindFunction(std::string_view /*name*/) { return nullptr; }
};

// Null brings the defaults back.
void Install(System* system);

// Asked before each CoTaskMemAlloc, when set; false fails the allocation.
void SetTaskMemoryGate(bool (*gate)());

// What has been handed out and not given back.
struct Outstanding {
  std::int64_t taskBlocks;
  std::int64_t taskBytes;
  std::int64_t handles;  // files, devices, libraries and critical sections
};
Outstanding CountOutstanding();

// How many times the calling thread has entered a critical section without leaving it.
int LocksHeld();

}  // namespace Posix

#pragma GCC visibility pop
