// The names and identifiers of local records, cut out of Windows device paths.
#pragma once

#include <optional>
#include <string>

#include "platform/win32.h"

namespace Talvek {

// \\?\PhysicalDrive0 gives PhysicalDrive0.
std::wstring_view DiskName(std::wstring_view name);

// \\?\usbstor#disk&ven_acme&prod_flash&rev_1.00#0001&0#{53f56307-...} gives &acme&flash&1.00#0001&0.
std::wstring DiskIdentification(std::wstring_view devicePath);

// \\?\GLOBALROOT\Device\HarddiskVolume3 gives HarddiskVolume3.
std::wstring_view VolumeName(std::wstring_view deviceName);

// \\?\Volume{...} gives {...}.
std::wstring_view VolumeIdentification(std::wstring_view osVolumeName);

// The GUID in \\?\Volume{...}; nothing for any other path.
std::optional<GUID> VolumeGuid(std::wstring_view osVolumeName);

// The text behind the host's name, or else the computer's, and a backslash; unchanged if there is neither.
std::wstring OnThisHost(const std::wstring& hostName, std::wstring_view text);

}  // namespace Talvek
