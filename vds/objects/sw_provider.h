#pragma once

#include "vds/objects/pack.h"
#include "vds/objects/provider.h"

namespace VDS {

// The provider of this host's basic packs, or that of its dynamic ones.
class SwProvider final : public Container<SwProvider, Provider> {
 public:
  using Interface = SwProviderInterface;
  static constexpr std::wstring_view kClassName = L"VDS::SwProvider";
  static constexpr std::wstring_view kNoun = L"software provider";

  SwProvider(Service& service, const ProviderInterface& provider, const VDS_PROVIDER_PROP& fresh,
             const Interface& software)
      : Container(service, Tag::SwProvider, provider, fresh), software(software) {}

  bool IsDynamic() const { return properties.ulFlags & VDS_PF_DYNAMIC; }

  // The new pack is in the tree at once.
  HRESULT CreatePack(Ref<Pack>& out);

  Children<Pack> packs{Tag::Pack, L"PACK"};
  static constexpr auto Families() { return std::tuple{&SwProvider::packs}; }

 private:
  void RefreshChildren(Notifications& arrivals) const override;

  Interface software;
};

}  // namespace VDS
