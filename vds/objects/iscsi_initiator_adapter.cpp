#include "vds/objects/iscsi_initiator_adapter.h"

#include "vds/text.h"

namespace VDS {

// Hosts match on these lines, with no blank before the ids.
HRESULT IscsiInitiatorAdapter::LoginToTarget(VDS_ISCSI_LOGIN_TYPE type, const VDS_OBJECT_ID& target, ULONG flags,
                                             Ref<Task>& out) {
  const Guard lock = service.Lock();
  out = {};
  IscsiInitiatorAdapterInterface adapter;
  if (const HRESULT hr = Open(adapter); FAILED(hr)) {
    Log(L"Failed to get IVdsIscsiInitiatorAdapter interface logging in iSCSI initiator adapter", id,
        L" to a target, hr=0x", Hex(hr));
    return hr;
  }
  VdsAsyncInterface async;
  const HRESULT hr =
      adapter.LoginToTarget(type, target, GUID_NULL, GUID_NULL, flags, false, false, VDS_IAT_NONE, async);
  if (SUCCEEDED(hr)) {
    out = Task::Make<Task>({this}, service, async, VDS_ASYNCOUT_LOGINTOTARGET);
  } else {
    Log(L"Failed to log iSCSI initiator adapter", id, L" into a target", target, L", hr=0x", Hex(hr));
  }
  return hr;
}

void IscsiInitiatorAdapter::Dump(std::wostream& out, const std::wstring& indent) const {
  const Lines line(out, indent);
  line(L"iSCSI Initiator Adapter ID: ", id);
  line(L"Name: ", properties.pwszName);
}

}  // namespace VDS
