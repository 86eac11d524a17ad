#pragma once

#include "vds/objects/node.h"

namespace VDS {

// A Fibre Channel or SAS port of this host.
class HbaPort final : public HostNode<HbaPort, HbaPortInterface> {
 public:
  static constexpr std::wstring_view kClassName = L"VDS::HbaPort";
  static constexpr Kind kKind{Tag::HbaPort, VDS_OT_HBAPORT, L"HBA port", L"HBA ports",
                              L"Failed to get HBA port properties"};

  using HostNode::HostNode;

  void Dump(std::wostream& out, const std::wstring& indent) const override;
};

}  // namespace VDS
