// The process's one copy of the host's parameters.
#pragma once

#include "TalvekMgmt.h"

namespace Talvek {

inline InitParameters GlobalInitParameters;

// A deep copy with the defaults filled in. FreeInitParameters follows it, also when it has thrown.
void CopyInitParameters(const InitParameters& params);
void FreeInitParameters() noexcept;

}  // namespace Talvek
