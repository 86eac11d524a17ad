// The kernel's calls: locks and files are real, everything about the machine goes to the installed Posix::System.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <thread>

#include "platform/posix/internal.h"

// Completes the type that HMODULE points to. It has no content because only the address of
// `anyModule` is ever handed out.
struct Module {};

namespace {

// What a HANDLE from CreateFileW points to: a file, or else a device.
struct OpenObject {
  // Null for a device; CloseHandle relies on that to know whether there is a file to close.
  std::FILE* file = nullptr;
  STORAGE_DEVICE_DESCRIPTOR device{};
};

Posix::System bareSystem;
// Never null: it starts at `bareSystem`, and Install puts that back when given null. Machine() can
// therefore dereference it unchecked.
std::atomic<Posix::System*> installed = &bareSystem;
Module anyModule;
// One per thread, as on Windows, so a failure on one thread does not overwrite the code another is
// about to read.
thread_local DWORD lastError = ERROR_SUCCESS;
thread_local int locksHeld = 0;

Posix::System& Machine() { return *installed.load(); }

// Turns an error code into a success flag. Success leaves the last error as it was, so a caller
// may read GetLastError only after a failure.
bool Succeeds(DWORD error) {
  if (error != ERROR_SUCCESS) lastError = error;
  return error == ERROR_SUCCESS;
}

bool Admitted(const char* call) { return Succeeds(Machine().Admit(call)); }

// `capacity` counts characters including the NUL: a text of 5 needs 6. A text that does not fit
// leaves `out` untouched.
bool CopyWithNul(std::wstring_view text, LPWSTR out, DWORD capacity) {
  if (text.size() >= capacity) return Succeeds(ERROR_INSUFFICIENT_BUFFER);
  // copy() returns the number of characters copied, which is the index where the NUL belongs.
  out[text.copy(out, text.size())] = L'\0';
  return true;
}

}  // namespace

std::int64_t Posix::System::Now() { return std::time(nullptr); }

void Posix::System::Sleep(DWORD milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

void Posix::Install(System* system) { installed = system ? system : &bareSystem; }

int Posix::LocksHeld() { return locksHeld; }

DWORD GetLastError() { return lastError; }

void SetLastError(DWORD error) { lastError = error; }

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD) {
  if (!Admitted("InitializeCriticalSectionAndSpinCount")) return FALSE;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  // A Win32 critical section may be entered again by the thread that owns it; a default mutex
  // could deadlock there.
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&section->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  ++Posix::openHandles;
  return TRUE;
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
  pthread_mutex_destroy(&section->mutex);
  --Posix::openHandles;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
  pthread_mutex_lock(&section->mutex);
  // Counts entries, not sections: entering one section twice adds 2, and it takes two leaves to
  // get back.
  ++locksHeld;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
  // The counter belongs to the thread, so it needs no protection from the mutex and may change
  // before the unlock.
  --locksHeld;
  pthread_mutex_unlock(&section->mutex);
}

HANDLE GetCurrentThread() {
  static char pseudoHandle;  // as on Windows, one constant for every thread
  return &pseudoHandle;
}

void Sleep(DWORD milliseconds) { Machine().Sleep(milliseconds); }

std::int64_t _time64(std::int64_t* out) {
  const std::int64_t now = Machine().Now();
  if (out) *out = now;
  return now;
}

HANDLE CreateFileW(LPCWSTR path, DWORD, DWORD, void*, DWORD disposition, DWORD, HANDLE) {
  if (!Admitted("CreateFileW")) return INVALID_HANDLE_VALUE;
  OpenObject object;
  // The device is described into a local object first, so a refused path leaves nothing allocated
  // or counted.
  if (disposition == OPEN_EXISTING && !Succeeds(Machine().DescribeDevice(path ? path : L"", object.device))) {
    return INVALID_HANDLE_VALUE;
  }
  // Held by a unique_ptr until the end, so that a failed fopen below frees the object.
  auto handle = std::make_unique<OpenObject>(object);
  if (disposition == CREATE_ALWAYS) {
    std::string name = Posix::ToUtf8(path);
    // For example, `logs\a.txt` becomes `logs/a.txt`.
    std::replace(name.begin(), name.end(), '\\', '/');
    handle->file = std::fopen(name.c_str(), "wb");
    // Whatever the reason for fopen's failure, the caller sees ERROR_FILE_NOT_FOUND.
    if (!Succeeds(handle->file ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND)) return INVALID_HANDLE_VALUE;
  }
  // Counted only once nothing can fail any more; CloseHandle takes it off again.
  ++Posix::openHandles;
  return handle.release();
}

BOOL WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written, void*) {
  if (!Admitted("WriteFile")) return FALSE;
  *written = static_cast<DWORD>(std::fwrite(bytes, 1, count, static_cast<OpenObject*>(file)->file));
  // A short write is a failure, but `written` still tells how many bytes were accepted.
  return Succeeds(*written == count ? ERROR_SUCCESS : ERROR_GEN_FAILURE);
}

BOOL DeviceIoControl(HANDLE device, DWORD code, void*, DWORD, void* out, DWORD outSize, DWORD* returned, void*) {
  if (!Admitted("DeviceIoControl")) return FALSE;
  if (code != IOCTL_STORAGE_QUERY_PROPERTY) return Succeeds(ERROR_NOT_SUPPORTED);
  *returned = std::min<DWORD>(outSize, sizeof(STORAGE_DEVICE_DESCRIPTOR));
  // A buffer smaller than the descriptor gets its first bytes and the call still succeeds, so the
  // caller has to look at `returned`.
  std::memcpy(out, &static_cast<OpenObject*>(device)->device, *returned);
  return TRUE;
}

BOOL CloseHandle(HANDLE handle) {
  // Takes ownership back from the raw handle; the object is deleted on return, after the file has
  // been closed.
  const std::unique_ptr<OpenObject> object(static_cast<OpenObject*>(handle));
  --Posix::openHandles;
  // fclose writes out what is still buffered, so a full disk may show up here first. A device has
  // no file and succeeds.
  return !object->file || std::fclose(object->file) == 0;
}

DWORD QueryDosDeviceW(LPCWSTR name, LPWSTR out, DWORD capacity) {
  std::wstring entries;
  if (!Admitted("QueryDosDeviceW") || !Succeeds(Machine().DosDevices(name, entries))) return 0;
  // The entries end with a NUL each, and CopyWithNul adds one more to end the list. Two entries of
  // three characters with their NULs make 6, and the result is 7.
  return CopyWithNul(entries, out, capacity) ? static_cast<DWORD>(entries.size() + 1) : 0;
}

BOOL SetVolumeLabelW(LPCWSTR root, LPCWSTR label) {
  return Admitted("SetVolumeLabelW") && Succeeds(Machine().SetLabel(root, label));
}

UINT GetDriveTypeW(LPCWSTR root) { return Admitted("GetDriveTypeW") ? Machine().DriveType(root) : DRIVE_NO_ROOT_DIR; }

BOOL GetComputerNameW(LPWSTR out, DWORD* size) {
  const std::wstring_view name = Machine().ComputerName();
  // `size` is the capacity with the NUL on the way in and the length without it on the way out:
  // LOCALHOST needs 10 and reports 9.
  if (!Admitted("GetComputerNameW") || !CopyWithNul(name, out, *size)) return FALSE;
  *size = static_cast<DWORD>(name.size());
  return TRUE;
}

HMODULE LoadLibraryExW(LPCWSTR name, HANDLE, DWORD flags) {
  if (!Admitted("LoadLibraryExW")) return nullptr;
  // `anyModule` stands for whatever library was found, so later calls cannot tell one module from
  // another.
  if (!Succeeds(Machine().HasLibrary(name, flags) ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND)) return nullptr;
  ++Posix::openHandles;
  return &anyModule;
}

FARPROC GetProcAddress(HMODULE, const char* name) {
  // A function that the machine does not have gives null without setting the last error.
  return Admitted("GetProcAddress") ? Machine().FindFunction(name) : nullptr;
}

BOOL FreeLibrary(HMODULE) {
  --Posix::openHandles;
  return TRUE;
}
