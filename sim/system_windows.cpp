// Windows answers its own calls and keeps its own time.
#include "sim/system.h"

namespace Sim {

std::unique_ptr<System> System::Install(Machine&) { return std::make_unique<System>(); }

bool System::HasVirtualTime() { return false; }

}  // namespace Sim
