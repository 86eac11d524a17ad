// The two sinks that lead to the host's logger.
#pragma once

#include <atomic>

#include "TalvekMgmt.h"
#include "vds/log.h"

namespace Talvek {

void NullLogger(const WChar* line);

inline std::atomic<DebugLogger> HostLogger = NullLogger;
// Lets trace lines through. Nothing clears it, not even Deinit.
inline std::atomic<bool> DebugEnabled = false;

// These add their prefix, "Talvek: " or "VDSLib: ", behind the "!" of an error line.
void Log(std::wstring line);
void LogVdsLib(std::wstring line);

// Neither prefix nor filter.
void LogVerbatim(std::wstring text);

// One line through Log. It never throws.
template <class... Parts> void LogLine(const Parts&... parts) noexcept { VDS::LogTo(Log, parts...); }

}  // namespace Talvek
