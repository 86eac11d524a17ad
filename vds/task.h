// An asynchronous VDS operation.
#pragma once

#include <vector>

#include "vds/com/interfaces.h"
#include "vds/object.h"

namespace VDS {

// The output of an operation. Owns the interface in it until somebody takes that.
struct AsyncOutput : VDS_ASYNC_OUTPUT {
  AsyncOutput() : VDS_ASYNC_OUTPUT{} {}
  AsyncOutput(const AsyncOutput&) = delete;
  AsyncOutput& operator=(const AsyncOutput&) = delete;
  ~AsyncOutput() { TakeObject(); }

  // The object that the operation made; null if it made none.
  Ref<IUnknown> TakeObject();
};

// A task and the objects it affects hold references to each other. A link ends with the wait, with ReleaseObjects,
// or when the object leaves the tree. Links belong to the tree lock; one thread at a time queries or waits.
class Task : public RefCounted {
 public:
  Task(Service& service, const VdsAsyncInterface& async, VDS_ASYNC_OUTPUT_TYPE expectedOutputType);

  // Makes a T and links it to the affected objects.
  template <class T, class... Arguments>
  static Ref<T> Make(const std::vector<Object*>& affected, Arguments&&... arguments) {
    Ref<T> task(new T(std::forward<Arguments>(arguments)...));
    task->AddObjects(affected);
    return task;
  }

  void ReleaseObjects() noexcept;

  // The failure of the query itself, or else the operation's result: VDS_E_OPERATION_PENDING while it runs.
  HRESULT QueryStatus(ULONG* percent);
  // Whether a query has seen the operation end in failure.
  bool HasFailed() const { return failed; }

  // These block for as long as VDS takes.
  HRESULT Wait();
  HRESULT WaitForOutput(AsyncOutput* out);

 protected:
  Service& service;

 private:
  friend class Object;

  void AddObjects(const std::vector<Object*>& objects);
  void AddObject(Object* object);
  void Unlink(Object* object) noexcept;

  std::vector<Ref<Object>> affected;
  VdsAsyncInterface async;
  VDS_ASYNC_OUTPUT_TYPE expectedOutputType;
  bool failed = false;
};

}  // namespace VDS
