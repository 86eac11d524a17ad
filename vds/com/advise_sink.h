#pragma once

#include "platform/vds.h"
#include "vds/ref.h"

namespace VDS {

// The IUnknown half of an advise sink. The count starts at 0; the last Release deletes the sink.
class AdviseSink : public IVdsAdviseSink, private RefCounted {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    *out = iid == IID_IUnknown || iid == IID_IVdsAdviseSink ? static_cast<IVdsAdviseSink*>(this) : nullptr;
    if (!*out) return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return RefCounted::AddRef(); }
  ULONG Release() override { return RefCounted::Release(); }
};

}  // namespace VDS
