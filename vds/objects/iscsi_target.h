#pragma once

#include "vds/objects/node.h"

namespace VDS {

// The endpoint through which an iSCSI initiator reaches an array's LUNs.
class IscsiTarget final : public ArrayMember<IscsiTarget, IscsiTargetInterface> {
 public:
  static constexpr std::wstring_view kClassName = L"VDS::IscsiTarget";
  static constexpr Kind kKind{
      Tag::IscsiTarget, VDS_OT_TARGET, L"iSCSI target", L"iSCSI targets", L"Failed to get iSCSI target properties",
      &kTargetEvents,   Tag::Subsystem};

  using ArrayMember::ArrayMember;

  // Both answer from what was last read.
  bool IsInitiatorConnected(const std::wstring& initiator) const;
  std::wstring GetIscsiName() const;

  void Dump(std::wostream& out, const std::wstring& indent) const override;

 private:
  HRESULT RefreshDetails(const IscsiTargetInterface& target, bool* changed) override;
  void RefreshConnectedInitiators(const IscsiTargetInterface& target, bool* changed);
  HRESULT RefreshAssociatedLuns(const IscsiTargetInterface& target, bool* changed);

  std::vector<std::wstring> connectedInitiators;
  std::vector<VDS_OBJECT_ID> luns;
};

}  // namespace VDS
