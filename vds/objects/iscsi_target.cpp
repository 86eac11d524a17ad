#include "vds/objects/iscsi_target.h"

#include "vds/objects/lun.h"
#include "vds/text.h"

namespace VDS {

bool IscsiTarget::IsInitiatorConnected(const std::wstring& initiator) const {
  const Guard lock = service.Lock();
  return std::ranges::find(connectedInitiators, initiator) != connectedInitiators.end();
}

std::wstring IscsiTarget::GetIscsiName() const {
  const Guard lock = service.Lock();
  return std::wstring(Text(properties.pwszIscsiName));
}

HRESULT IscsiTarget::RefreshDetails(const IscsiTargetInterface& target, bool* changed) {
  RefreshConnectedInitiators(target, changed);
  return RefreshAssociatedLuns(target, changed);
}

// Not every provider can tell; the last known list then stays.
void IscsiTarget::RefreshConnectedInitiators(const IscsiTargetInterface& target, bool* changed) {
  TaskArray<LPWSTR> names;
  if (const HRESULT hr = target.GetConnectedInitiators(names); FAILED(hr))
    return LogFailedCall(L"GetConnectedInitiators", hr);
  const std::vector<std::wstring> previous = std::exchange(connectedInitiators, ToStrings(names));
  if (!SameItems(previous, connectedInitiators)) *changed = true;
}

HRESULT IscsiTarget::RefreshAssociatedLuns(const IscsiTargetInterface& target, bool* changed) {
  EnumVdsObjectInterface items;
  const HRESULT hr = target.QueryAssociatedLuns(items);
  if (SUCCEEDED(hr)) return RefreshAssociated<Lun>(items, luns, changed);
  LogFailedCall(L"QueryAssociatedLuns", hr);
  return hr;
}

void IscsiTarget::Dump(std::wostream& out, const std::wstring& indent) const {
  const Lines line(out, indent);
  line(L"iSCSI Target ID: ", id);
  line(L"iSCSI Name: ", properties.pwszIscsiName);
  line(L"Friendly Name: ", properties.pwszFriendlyName);
  line(L"CHAP enabled: ", TrueFalse(properties.bChapEnabled));
  line.List(L"Initiators connected:", connectedInitiators);
  line.List(L"Associated LUNs:", luns);
}

}  // namespace VDS
