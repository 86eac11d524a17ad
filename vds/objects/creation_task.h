#pragma once

#include "vds/service.h"
#include "vds/task.h"

namespace VDS {

// An operation that makes an object. Its wait puts that object into the tree at once, ahead of VDS's notification.
template <class Self, class Made> class CreationTask : public Task {
 public:
  CreationTask(const Object& parent, const VdsAsyncInterface& async)
      : Task(parent.service, async, Self::kOutputType), parentId(parent.id) {}

  // Holds the tree lock while VDS finishes. `out` may be filled although reading the object's details failed.
  HRESULT Wait(Ref<Made>& out) {
    Guard lock = service.Lock();
    // Looked up only now: what is built under a parent that has left the tree could never be reached or freed.
    const Ref<Object> parent = service.FindObject(parentId);
    if (!parent) {
      Log(Self::kNoParent);
      return VDS_E_INTERNAL_ERROR;
    }
    AsyncOutput output;
    if (const HRESULT hr = WaitForOutput(&output); FAILED(hr)) return hr;
    Ref<IUnknown> made = output.TakeObject();
    if (!made) return VDS_E_ASYNC_OBJECT_FAILURE;

    UnknownInterface item;
    item.Hold(std::move(made));
    Notifications arrivals;
    const HRESULT hr = Made::Create(item, *parent, arrivals, out);
    if (out) arrivals.push_back(Made::kKind.events->Arrival(out->id));
    lock.unlock();
    service.ProcessEvents(arrivals);
    return SUCCEEDED(hr) && !out ? VDS_E_INTERNAL_ERROR : hr;
  }

 private:
  const VDS_OBJECT_ID parentId;
};

}  // namespace VDS
