/*
 * Takes planned failures off the machine's list, journals changes and defers steps on a LUN to a
 * later machine time.
 */
#include "sim/backstage.h"

#include "sim/system.h"

namespace Sim {

HRESULT Backstage::TakeDoom() {
  auto& doomed = machine_.doomedOperations_;
  for (const char* call : {call_, ""}) {
    const auto [first, last] = doomed.equal_range(call);
    if (first != last) return doomed.extract(first).mapped();
  }
  return S_OK;
}

HRESULT Backstage::Commit(const Node& changed, const Batch& notices) {
  machine_.journal_.push_back({call_, changed.id});
  if (!notices.empty()) machine_.Notify(notices);
  return S_OK;
}

void Backstage::Later(double seconds, void (Backstage::*step)(Lun&), Lun& lun) {
  if (seconds <= 0 || !System::HasVirtualTime()) return (this->*step)(lun);
  // The event captures the machine, not this Backstage, which may be gone by then; a new one takes
  // the lock again.
  machine_.After(seconds, [&machine = machine_, step, &lun] {
    Backstage stage(machine);
    (stage.*step)(lun);
  });
}

}  // namespace Sim
