#include "vds/task.h"

#include "vds/service.h"

namespace VDS {

Ref<IUnknown> AsyncOutput::TakeObject() {
  Ref<IUnknown> object;
  switch (type) {
    case VDS_ASYNCOUT_CREATEVOLUME:
    case VDS_ASYNCOUT_BREAKVOLUMEPLEX:
    case VDS_ASYNCOUT_CREATELUN:
    case VDS_ASYNCOUT_CREATETARGET:
    case VDS_ASYNCOUT_CREATEPORTALGROUP:
    case VDS_ASYNCOUT_CREATE_VDISK:
      *object.Put() = std::exchange(cv.pVolumeUnk, nullptr);  // each of these has its pointer in the same place
      break;
    default: break;
  }
  return object;
}

Task::Task(Service& service, const VdsAsyncInterface& async, VDS_ASYNC_OUTPUT_TYPE expectedOutputType)
    : service(service), async(async), expectedOutputType(expectedOutputType) {}

void Task::AddObjects(const std::vector<Object*>& objects) {
  const Guard lock = service.Lock();
  try {
    for (Object* object : objects) AddObject(object);
  } catch (...) {
    ReleaseObjects();
    throw;
  }
}

void Task::AddObject(Object* object) {
  if (!object->InTree()) return;  // nothing would ever end the link
  affected.emplace_back(object);
  object->AddTask(this);
}

void Task::Unlink(Object* object) noexcept {
  const Ref<Task> self(this);  // the object may hold the last reference
  object->RemoveTask(this);
  std::erase_if(affected, [object](const Ref<Object>& linked) { return linked.Get() == object; });
}

void Task::ReleaseObjects() noexcept {
  const Guard lock = service.Lock();
  while (!affected.empty()) Unlink(affected.front().Get());
}

HRESULT Task::QueryStatus(ULONG* percent) {
  HRESULT result = VDS_E_OPERATION_PENDING;
  if (const HRESULT hr = async.QueryStatus(&result, percent); hr != S_OK && hr != VDS_E_OPERATION_PENDING) return hr;
  if (FAILED(result) && result != VDS_E_OPERATION_PENDING) {
    Log(L"!IVdsAsync::QueryStatus returned a final failure status, hr=0x", Hex(result));
    failed = true;
    *percent = 100;
  }
  return result;
}

HRESULT Task::Wait() {
  AsyncOutput output;
  return WaitForOutput(&output);
}

HRESULT Task::WaitForOutput(AsyncOutput* out) {
  HRESULT result = VDS_E_OPERATION_PENDING;
  if (FAILED(async.Wait(&result, out))) return VDS_E_ASYNC_OBJECT_FAILURE;
  if (SUCCEEDED(result) && out->type != expectedOutputType) result = VDS_E_ASYNC_OBJECT_FAILURE;
  ReleaseObjects();
  return result;
}

}  // namespace VDS
