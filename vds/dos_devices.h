#pragma once

#include <string>
#include <string_view>

namespace VDS {

// Finds "\\?\Volume{...}" for a volume's device name ("\\?\GLOBALROOT\Device\HarddiskVolume3") among the DOS devices.
// Empty if there is none.
std::wstring FindVolumeGuidPath(std::wstring_view deviceName);

}  // namespace VDS
