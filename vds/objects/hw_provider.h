#pragma once

#include "vds/objects/provider.h"
#include "vds/objects/subsystem.h"
#include "vds/service.h"

namespace VDS {

// A provider of storage arrays.
class HwProvider final : public Container<HwProvider, Provider> {
 public:
  using Interface = HwProviderInterface;
  static constexpr std::wstring_view kClassName = L"VDS::HwProvider";
  static constexpr std::wstring_view kNoun = L"hardware provider";

  HwProvider(Service& service, const ProviderInterface& provider, const VDS_PROVIDER_PROP& fresh,
             const Interface& hardware)
      : Container(service, Tag::HwProvider, provider, fresh), hardware(hardware) {}

  // The caller of these two holds the tree lock.
  HRESULT Refresh(bool* changed);
  HRESULT Reenumerate() const;

  void Dump(std::wostream& out, const std::wstring& indent) const override;

  VDS_HWPROVIDER_TYPE type = VDS_HWT_UNKNOWN;
  Children<Subsystem> subsystems{Tag::Subsystem, L"SUBSYSTEM"};
  static constexpr auto Families() { return std::tuple{&HwProvider::subsystems}; }

 private:
  void ReadDetails() override;
  void RefreshChildren(Notifications& arrivals) const override;

  Interface hardware;
};

template <class Action> void Service::ForEachLun(const Action& action) const {
  AssertLocked();
  for (const auto& [providerId, provider] : hwProviders) {
    for (const auto& [subsystemId, subsystem] : provider->subsystems) {
      for (const auto& [lunId, lun] : subsystem->luns) action(*lun);
    }
  }
}

}  // namespace VDS
