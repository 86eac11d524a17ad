// Stand-ins for the Win32 and COM declarations that the project uses. Include "platform/win32.h", not this file.
//
// WCHAR is the compiler's wchar_t, so that L"" literals work, but each element holds one UTF-16 code unit as it
// does on Windows.
#pragma once

#include <pthread.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#pragma GCC visibility push(default)

using BOOL = int;
using BOOLEAN = std::uint8_t;
using BYTE = std::uint8_t;
using UCHAR = std::uint8_t;
using SHORT = std::int16_t;
using USHORT = std::uint16_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using DWORD = std::uint32_t;
using UINT = unsigned;
using ULONGLONG = unsigned long long;
using HRESULT = LONG;
using WCHAR = wchar_t;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using HANDLE = void*;
using HMODULE = struct Module*;
using FARPROC = void (*)();

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

// ---- Results

inline constexpr HRESULT S_OK = 0;
// Positive, so SUCCEEDED accepts it. Code that has to tell it from S_OK must compare the value
// itself.
inline constexpr HRESULT S_FALSE = 1;
// The literal does not fit a signed 32-bit number; the cast keeps its bits and makes it negative,
// which is what FAILED tests.
inline constexpr auto E_NOTIMPL = static_cast<HRESULT>(0x80004001);
inline constexpr auto E_NOINTERFACE = static_cast<HRESULT>(0x80004002);
inline constexpr auto E_POINTER = static_cast<HRESULT>(0x80004003);
inline constexpr auto E_FAIL = static_cast<HRESULT>(0x80004005);
// Not what HRESULT_FROM_WIN32 makes of ERROR_NOT_ENOUGH_MEMORY: that is 0x80070008.
inline constexpr auto E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000E);
// The same value as HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER), since 87 is 0x57.
inline constexpr auto E_INVALIDARG = static_cast<HRESULT>(0x80070057);
inline constexpr auto REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154);
inline constexpr auto RPC_E_SERVERFAULT = static_cast<HRESULT>(0x80010105);
inline constexpr auto RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108);

// Win32 codes are unsigned with 0 as the one success, so SUCCEEDED and FAILED must not be applied
// to them before HRESULT_FROM_WIN32.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD RPC_S_SERVER_UNAVAILABLE = 1722;
inline constexpr DWORD RPC_S_CALL_FAILED = 1726;

constexpr bool SUCCEEDED(HRESULT hr) { return hr >= 0; }
constexpr bool FAILED(HRESULT hr) { return hr < 0; }

constexpr HRESULT HRESULT_FROM_WIN32(DWORD error) {
  // Zero stays S_OK, and a value with the top bit set is taken for an HRESULT already and passes
  // unchanged. Others get the Win32 facility: 5 becomes 0x80070005 and 1722 becomes 0x800706BA.
  return static_cast<HRESULT>(static_cast<HRESULT>(error) <= 0 ? error : 0x80070000 | (error & 0xFFFF));
}

// Belongs to the calling thread and is meaningful right after a call that reported failure;
// successful calls do not clear it.
DWORD GetLastError();
void SetLastError(DWORD error);

// ---- COM

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;

// Comparing bytes is sound because the fields fill the 16 bytes without padding: 4 + 2 + 2 + 8.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }

inline constexpr GUID GUID_NULL{};
inline constexpr IID IID_IUnknown{0, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
inline constexpr IID IID_IClassFactory{1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

// The order of the methods is their order in the virtual table, which makes up the binary
// interface. There is no virtual destructor, as it would take slots there; objects end through
// Release.
struct IUnknown {
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
};

// Adds its two methods behind the three of IUnknown, so an IClassFactory pointer can serve as an
// IUnknown pointer.
struct IClassFactory : IUnknown {
  virtual HRESULT CreateInstance(IUnknown* outer, const IID& iid, void** out) = 0;
  virtual HRESULT LockServer(BOOL lock) = 0;
};

inline constexpr DWORD CLSCTX_LOCAL_SERVER = 4;
inline constexpr DWORD REGCLS_MULTIPLEUSE = 1;
inline constexpr DWORD COINIT_MULTITHREADED = 0;

HRESULT CoInitializeEx(void* reserved, DWORD model);
void CoUninitialize();
// The table keeps a reference to the factory until CoRevokeClassObject is given the cookie written
// here.
HRESULT CoRegisterClassObject(const CLSID& clsid, IUnknown* factory, DWORD context, DWORD use, DWORD* cookie);
HRESULT CoRevokeClassObject(DWORD cookie);
// `out` is set to null first, so it is null when the class is not registered.
HRESULT CoCreateInstance(const CLSID& clsid, IUnknown* outer, DWORD context, const IID& iid, void** out);
// Memory from here goes back through CoTaskMemFree, not free() or delete: the pointer lies behind
// a header.
void* CoTaskMemAlloc(std::size_t size);
void CoTaskMemFree(void* block);

// ---- Threads and time

struct CRITICAL_SECTION {
  pthread_mutex_t mutex;
};

// Can fail, unlike entering. A section has to be initialized before its first use and deleted once
// no thread holds it.
BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD spinCount);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);
// A constant that needs no closing. It does not come from CreateFileW, so CloseHandle must not get
// it.
HANDLE GetCurrentThread();
void Sleep(DWORD milliseconds);
std::int64_t _time64(std::int64_t* out);  // NOLINT(bugprone-reserved-identifier): the platform's name

// ---- Text

inline constexpr UINT CP_UTF8 = 65001;

// Both take explicit lengths only, and replace what is malformed by U+FFFD.
int MultiByteToWideChar(UINT codePage, DWORD flags, const char* text, int length, LPWSTR out, int capacity);
// The result counts bytes, and 0 reports a buffer that is too small. An empty text also gives 0,
// so only GetLastError or the known length tells the two apart.
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR text, int length, char* out, int capacity,
                        const char* defaultChar, BOOL* usedDefault);

// ---- Files, devices and volumes

inline void* const INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(-1);  // NOLINT(performance-no-int-to-ptr)
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 1;
inline constexpr DWORD FILE_SHARE_WRITE = 2;
// The disposition decides what CreateFileW makes, a file or a device, and so which of WriteFile
// and DeviceIoControl fits the handle.
inline constexpr DWORD CREATE_ALWAYS = 2;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x80;
inline constexpr DWORD MAX_PATH = 260;
// Does not count the NUL, so a buffer for GetComputerNameW needs one character more, 16.
inline constexpr DWORD MAX_COMPUTERNAME_LENGTH = 15;
// The one code that DeviceIoControl answers; others fail with ERROR_NOT_SUPPORTED.
inline constexpr DWORD IOCTL_STORAGE_QUERY_PROPERTY = 0x2D1400;

inline constexpr UINT DRIVE_NO_ROOT_DIR = 1;
inline constexpr UINT DRIVE_FIXED = 3;
inline constexpr UINT DRIVE_RAMDISK = 6;

inline constexpr DWORD FILE_DEVICE_CD_ROM = 2;
inline constexpr DWORD FILE_DEVICE_DISK = 7;
inline constexpr DWORD FILE_DEVICE_VIRTUAL_DISK = 36;
inline constexpr DWORD FILE_DEVICE_MASS_STORAGE = 45;
inline constexpr DWORD FILE_DEVICE_DVD = 51;

struct STORAGE_PROPERTY_QUERY {
  DWORD PropertyId;
  DWORD QueryType;
  BYTE AdditionalParameters[1];
};

// The offsets count bytes from the start of the structure to NUL-terminated text, and 0 means that
// there is none.
struct STORAGE_DEVICE_DESCRIPTOR {
  DWORD Version;
  DWORD Size;
  BYTE DeviceType;
  BYTE DeviceTypeModifier;
  BOOLEAN RemovableMedia;
  BOOLEAN CommandQueueing;
  DWORD VendorIdOffset;
  DWORD ProductIdOffset;
  DWORD ProductRevisionOffset;
  DWORD SerialNumberOffset;
  DWORD BusType;
  DWORD RawPropertiesLength;
  // The first byte of data of varying length, so sizeof gives a minimum, not the size of a full
  // answer.
  BYTE RawDeviceProperties[1];
};

// CREATE_ALWAYS makes a real file, with backslashes as separators; OPEN_EXISTING opens a device of Posix::System.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD sharing, void* security, DWORD disposition, DWORD flags,
                   HANDLE model);
// `written` is filled on any admitted call and must not be null here.
BOOL WriteFile(HANDLE file, const void* bytes, DWORD count, DWORD* written, void* overlapped);
BOOL DeviceIoControl(HANDLE device, DWORD code, void* in, DWORD inSize, void* out, DWORD outSize, DWORD* returned,
                     void* overlapped);
// Ends the handle even when it returns FALSE, so it must not be closed again.
BOOL CloseHandle(HANDLE handle);
// Returns the characters stored including the final NUL, or 0 on failure.
DWORD QueryDosDeviceW(LPCWSTR name, LPWSTR out, DWORD capacity);
BOOL SetVolumeLabelW(LPCWSTR root, LPCWSTR label);
UINT GetDriveTypeW(LPCWSTR root);
BOOL GetComputerNameW(LPWSTR out, DWORD* size);

// ---- Libraries

inline constexpr DWORD LOAD_LIBRARY_SEARCH_SYSTEM32 = 0x800;

// A failure is null, not INVALID_HANDLE_VALUE as with CreateFileW. A loaded library counts as an
// open handle until FreeLibrary.
HMODULE LoadLibraryExW(LPCWSTR name, HANDLE reserved, DWORD flags);
// The result has no real signature: cast it to the function's own type before calling it.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

#pragma GCC visibility pop
