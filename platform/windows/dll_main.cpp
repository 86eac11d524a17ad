#include "platform/win32.h"

// Loading the library starts nothing, and it has no use for news of the host's threads.
extern "C" BOOL WINAPI DllMain(HINSTANCE library, DWORD reason, void*) {
  if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(library);
  return TRUE;
}
