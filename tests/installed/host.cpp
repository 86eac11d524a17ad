// The public header comes first: it must stand alone.
#include <TalvekMgmt.h>

#ifdef _WIN32
#include <objbase.h>
#endif

// Neither Linux nor Wine has VDS, and the library never falls back to a simulation.
int main() {
#ifdef _WIN32
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
#endif
  void* handle = &handle;
  return Talvek::Init({}, &handle) == Talvek::RC::NotSupported && !handle ? 0 : 1;
}
