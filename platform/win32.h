// The Win32 and COM calls: the real ones on Windows, stand-ins of the same names elsewhere.
#pragma once

#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// These need <windows.h> first.
#include <objbase.h>
#include <winioctl.h>

#include <ctime>

#undef GetObject  // a graphics macro that would rename IVdsService::GetObject

#else
#include "platform/posix/win32.h"
#endif
