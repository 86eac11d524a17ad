#pragma once

#include "vds/objects/node.h"

namespace VDS {

// What hardware and software providers share. Unlike all other objects they keep their COM interfaces, and they come
// and go by enumeration alone.
class Provider : public Object {
 public:
  // Builds or marks each provider and queues the arrivals of its children. Stops at the first failure.
  // The caller holds the tree lock.
  static HRESULT Enumerate(const EnumVdsObjectInterface& items, Service& service, Notifications& arrivals);

  Provider(Service& service, Tag tag, const ProviderInterface& provider, const VDS_PROVIDER_PROP& fresh)
      : Object(service, tag, fresh.id), properties(fresh), provider(provider) {}

  void Dump(std::wostream& out, const std::wstring& indent) const override;

  Owned<VDS_PROVIDER_PROP> properties;

 protected:
  // Reads what is read only once, when the provider has entered the tree.
  virtual void ReadDetails() {}
  virtual void RefreshChildren(Notifications& arrivals) const = 0;

  // `hr` is the result of the `call` that filled `children`. False if the list could not be read to its end. A failed
  // call is logged:
  //   "QuerySubSystems failed with provider {...}, hr=0x..."
  template <class Child> bool ListChildren(const wchar_t* call, HRESULT hr, const EnumVdsObjectInterface& children,
                                           Notifications& arrivals) const {
    if (FAILED(hr)) {
      Log(call, L" failed with provider ", id, L", hr=0x", Hex(hr));
      return false;
    }
    Unread unread;
    return SUCCEEDED(Child::Enumerate(children, arrivals, &unread)) && unread.items == 0;
  }

  ProviderInterface provider;

 private:
  static HRESULT Create(const UnknownInterface& item, Service& service, Notifications& arrivals);
  // Logs
  //   "Enumerated hardware provider {...} is not a VDS::HwProvider"
  //   "Failed to get IVdsHwProvider interface creating a hardware provider, hr=0x..."
  template <class T> static HRESULT CreateAs(const ProviderInterface& provider, const VDS_PROVIDER_PROP& fresh,
                                             Service& service, Notifications& arrivals);
};

}  // namespace VDS
