/*
 * Decides whether a call should fail and with what result. The setters change the rules under one
 * mutex through Configure, which then recomputes watching_. Examine runs the hook, counts the call
 * if asked to, and takes the first rule that matches, numbered faults before named ones. S_OK
 * means that no fault applies.
 */
#include "sim/faults.h"

#include "sim/inside.h"

namespace Sim {

template <class Change> void Faults::Configure(Change change) {
  const Inside inside;
  const std::lock_guard lock(mutex_);
  change();
  watching_ = !named_.empty() || numbered_.count != 0 || hook_ || counting_;
}

void Faults::Fail(std::string_view call, HRESULT result, FaultScope scope) {
  reached_ = false;
  Configure([&] { named_.push_back({std::string(call), result, scope}); });
}

void Faults::FailCalls(std::uint64_t n, std::uint64_t count, HRESULT result) {
  reached_ = false;
  // n counts from the calls made so far: with calls_ at 10, n of 3 and count of 2, calls 13 and 14
  // fail.
  Configure([&] { numbered_ = {calls_ + n, count, result}; });
}

void Faults::StopFailing() {
  Configure([&] {
    named_.clear();
    numbered_ = {};
  });
}

void Faults::BeforeCall(Hook hook) {
  Configure([&] { hook_ = hook ? std::make_shared<const Hook>(std::move(hook)) : nullptr; });
}

void Faults::CountCalls() {
  Configure([&] {
    counting_ = true;
    counts_.clear();
  });
}

std::uint64_t Faults::Calls(std::string_view call) const {
  const std::lock_guard lock(mutex_);
  const auto count = counts_.find(call);
  return count == counts_.end() ? 0 : count->second;
}

HRESULT Faults::Examine(std::string_view call, const VDS_OBJECT_ID& node, std::uint64_t number) {
  RunHook(call, node);
  const std::lock_guard lock(mutex_);
  if (counting_) ++counts_[call];
  const HRESULT result = ChooseResult(call, node, number);
  if (result != S_OK) reached_ = true;
  return result;
}

void Faults::RunHook(std::string_view call, const VDS_OBJECT_ID& node) {
  std::unique_lock lock(mutex_);
  const std::shared_ptr<const Hook> hook = hook_;  // it may remove itself
  lock.unlock();
  // The mutex is free by now, so the hook may call the setters without a deadlock.
  const Outside outside;
  if (hook) (*hook)(call, node);
}

HRESULT Faults::ChooseResult(std::string_view call, const VDS_OBJECT_ID& node, std::uint64_t number) {
  // Subtracting avoids the overflow that first + count could have with a very large count.
  if (number >= numbered_.first && number - numbered_.first < numbered_.count) return numbered_.result;
  for (NamedFault& fault : named_) {
    FaultScope& scope = fault.scope;
    if (fault.call != call || (scope.node && scope.node->id != node) || scope.times == 0) continue;
    // With after at 2 and times at 1, two matching calls pass and the third fails. While one fault
    // waits, a later one in the list can still apply.
    if (scope.after > 0) {
      --scope.after;
      continue;
    }
    --scope.times;
    return fault.result;
  }
  return S_OK;
}

}  // namespace Sim
