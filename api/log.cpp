/*
 * Marks and filters lines on their way to the host's logger: a leading "!" makes an error line, a
 * leading "~" a trace line, which passes only while DebugEnabled is set.
 */
#include "api/log.h"

namespace Talvek {
namespace {

void LogWithPrefix(std::wstring_view prefix, std::wstring_view line) {
  const bool error = VDS::StripPrefix(line, L"!");
  // The "~" is dropped for good, whereas "!" returns ahead of the prefix.
  const bool trace = !error && VDS::StripPrefix(line, L"~");
  if (!trace || DebugEnabled) LogVerbatim(VDS::Cat(error ? L"!" : L"", prefix, line));
}

}  // namespace

void NullLogger(const WChar*) {}

// NOLINTBEGIN(performance-unnecessary-value-param): the form of a VDS::LogFunction

void Log(std::wstring line) { LogWithPrefix(L"Talvek: ", line); }

void LogVdsLib(std::wstring line) { LogWithPrefix(L"VDSLib: ", line); }

// The converted string dies when the call returns, so a logger must copy what it keeps.
void LogVerbatim(std::wstring text) { HostLogger.load()(std::basic_string<WChar>(text.begin(), text.end()).c_str()); }

// NOLINTEND(performance-unnecessary-value-param)

}  // namespace Talvek
