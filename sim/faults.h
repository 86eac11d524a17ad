// Counts the calls into the machine and fails those that a test asks for. Safe to use from any thread.
//
// A VDS call is named by interface and method ("IVdsLun::SetMask", "IUnknown::QueryInterface"), a Win32 call by its
// function ("CreateFileW"). A call that is failed has no effect and leaves its out places null or zero.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "sim/nodes.h"

namespace Sim {

struct FaultScope {
  const Node* node = nullptr;  // only calls on this node, its plex, enumerators and operations, or GetObject for it
  int times = INT_MAX;
  int after = 0;  // how many matching calls succeed first
};

class Faults {
 public:
  using Hook = std::function<void(std::string_view call, const VDS_OBJECT_ID& node)>;

  // A Win32 call fails with the error inside an HRESULT_FROM_WIN32, otherwise with ERROR_GEN_FAILURE.
  void Fail(std::string_view call, HRESULT result = E_FAIL, FaultScope scope = {});
  // Counted from now on: 1 is the next call.
  void FailNthCall(std::uint64_t n, HRESULT result = E_FAIL) { FailCalls(n, 1, result); }
  void FailFromNthCall(std::uint64_t n, HRESULT result = E_FAIL) { FailCalls(n, UINT64_MAX, result); }
  void StopFailing();
  // Whether any call has been failed since a fault was last set.
  bool FaultReached() const { return reached_; }

  // Runs ahead of every call, on the caller's thread and without the machine's lock. It may throw, edit the machine
  // or call the library (whose calls then come here too). Null removes it.
  void BeforeCall(Hook hook);

  std::uint64_t Calls() const { return calls_; }
  // Starts counting by name, from zero.
  void CountCalls();
  std::uint64_t Calls(std::string_view call) const;

  // Every call starts here. Anything but S_OK is its result.
  HRESULT Admit(const char* call, const VDS_OBJECT_ID& node) {
    const std::uint64_t number = ++calls_;
    return watching_ ? Examine(call, node, number) : S_OK;
  }

 private:
  struct NamedFault {
    std::string call;
    HRESULT result;
    FaultScope scope;
  };
  struct NumberedFault {
    std::uint64_t first = 0;
    std::uint64_t count = 0;
    HRESULT result = S_OK;
  };

  void FailCalls(std::uint64_t n, std::uint64_t count, HRESULT result);
  template <class Change> void Configure(Change change);
  HRESULT Examine(std::string_view call, const VDS_OBJECT_ID& node, std::uint64_t number);
  void RunHook(std::string_view call, const VDS_OBJECT_ID& node);
  HRESULT ChooseResult(std::string_view call, const VDS_OBJECT_ID& node, std::uint64_t number);

  std::atomic<std::uint64_t> calls_ = 0;
  std::atomic<bool> watching_ = false;  // whether anything below needs to see the calls
  std::atomic<bool> reached_ = false;

  mutable std::mutex mutex_;
  std::vector<NamedFault> named_;
  NumberedFault numbered_;
  std::shared_ptr<const Hook> hook_;
  bool counting_ = false;
  std::map<std::string_view, std::uint64_t> counts_;  // the names are literals
};

}  // namespace Sim
