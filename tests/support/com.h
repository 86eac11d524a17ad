#pragma once

#include "platform/win32.h"

// COM is initialised on the calling thread while it lives.
struct Com {
  Com() { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
  ~Com() { CoUninitialize(); }
};
