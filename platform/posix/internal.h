/*
 * Shares the open-handle count and ToUtf8 among the sources behind these calls.
 */
#pragma once

#include <atomic>

#include "platform/posix/system.h"

namespace Posix {

inline std::atomic<std::int64_t> openHandles;

std::string ToUtf8(std::wstring_view text);

}  // namespace Posix
