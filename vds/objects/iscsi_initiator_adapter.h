#pragma once

#include "vds/objects/node.h"
#include "vds/task.h"

namespace VDS {

// An iSCSI initiator adapter of this host. Adapters are enumerated once, when the service starts.
class IscsiInitiatorAdapter final : public HostNode<IscsiInitiatorAdapter, IscsiInitiatorAdapterInterface> {
 public:
  static constexpr std::wstring_view kClassName = L"VDS::IscsiInitiatorAdapter";
  static constexpr Kind kKind{Tag::IscsiInitiatorAdapter, VDS_OT_INIT_ADAPTER, L"iSCSI initiator adapter",
                              L"iSCSI initiator adapters", L"Failed to get iSCSI initiator adapter properties"};

  using HostNode::HostNode;

  // Starts a login without digests or authentication, over whichever portals VDS chooses.
  HRESULT LoginToTarget(VDS_ISCSI_LOGIN_TYPE type, const VDS_OBJECT_ID& target, ULONG flags, Ref<Task>& out);

  void Dump(std::wostream& out, const std::wstring& indent) const override;
};

}  // namespace VDS
