/*
 * Finds a volume's GUID path by listing the DOS device names and asking for the target of those
 * that begin with "Volume{" until one matches.
 */
#include "vds/dos_devices.h"

#include "vds/format.h"

namespace VDS {
namespace {

// Every name ends with a NUL. Empty if they cannot be read.
std::wstring AllDosDevices() {
  constexpr DWORD kFirstSize = 0x8000;
  constexpr DWORD kLastSize = 0x40000000;
  for (DWORD size = kFirstSize;; size *= 2) {
    std::wstring names(size, L'\0');
    const DWORD length = QueryDosDeviceW(nullptr, names.data(), size);
    // Each retry doubles the buffer. At 0x40000000 a further failure is final: length 0 gives an
    // empty list.
    if (length == 0 && GetLastError() == ERROR_INSUFFICIENT_BUFFER && size < kLastSize) continue;
    names.resize(std::min(length, size));
    return names;
  }
}

bool PointsTo(const std::wstring& name, std::wstring_view device) {
  WCHAR target[MAX_PATH + 1] = {};
  // The comparison reads the target up to its first NUL, so only the current mapping of a name
  // counts.
  return QueryDosDeviceW(name.c_str(), target, MAX_PATH) != 0 && target == device.substr(0, MAX_PATH);
}

}  // namespace

std::wstring FindVolumeGuidPath(std::wstring_view deviceName) {
  for (const std::wstring_view prefix : {LR"(\\?)", LR"(\GLOBALROOT)"}) {
    // The prefixes go in turn: \\?\GLOBALROOT\Device\HarddiskVolume3 becomes
    // \GLOBALROOT\Device\HarddiskVolume3, then \Device\HarddiskVolume3, the form in which targets
    // are given.
    if (deviceName.size() > prefix.size()) StripPrefix(deviceName, prefix);
  }
  const std::wstring names = AllDosDevices();
  for (std::size_t at = 0; at < names.size();) {
    const std::wstring name = names.c_str() + at;
    if (name.size() <= 1) break;
    if (name.starts_with(L"Volume{") && PointsTo(name, deviceName)) return LR"(\\?\)" + name;
    at += name.size() + 1;
  }
  return {};
}

}  // namespace VDS
