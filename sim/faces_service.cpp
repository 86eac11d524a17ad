// The loader, the service, this host's initiators and the providers.
#include "sim/face.h"

namespace Sim {
namespace {

class Loader final : public Transient<IVdsServiceLoader> {
 public:
  using Transient::Transient;

  HRESULT LoadService(LPWSTR, IVdsService** out) override {
    const auto body = [&] {
      // The load is counted before the hand-out, so it counts even if HandOut then fails. The
      // unnamed string that the caller passes is ignored.
      ++Backstage::Loads(machine_);
      return node_.face->HandOut(out);
    };
    return Serve("IVdsServiceLoader::LoadService", body, out);
  }
};

// Belongs to the machine, so the references that COM takes are not counted.
class LoaderFactory final : public IClassFactory {
 public:
  explicit LoaderFactory(Machine& machine) : machine_(machine) {}

  // No AddRef is needed on the pointer given out, since the count here is a fixed number.
  HRESULT QueryInterface(const IID& iid, void** out) override {
    *out = iid == IID_IUnknown || iid == IID_IClassFactory ? this : nullptr;
    return *out ? S_OK : E_NOINTERFACE;
  }
  // These fixed results never reach 0, so a caller's Release cannot end the object; only the
  // shared_ptr from MakeLoaderFactory does that.
  ULONG AddRef() override { return 2; }
  ULONG Release() override { return 1; }
  HRESULT LockServer(BOOL) override { return S_OK; }

  HRESULT CreateInstance(IUnknown*, const IID& iid, void** out) override {
    const Inside inside;
    *out = nullptr;
    // Any result other than S_OK, success codes included, ends the call with *out already null.
    if (const HRESULT fault = machine_.Admit("IClassFactory::CreateInstance", GUID_NULL); fault != S_OK) return fault;
    auto* loader = new Loader(machine_, machine_.service);
    const HRESULT hr = loader->HandOut(iid, out);
    // After a failed hand-out no one else holds the loader, so it has to be freed here. After a
    // successful one the caller holds it, and it must be left alone.
    if (FAILED(hr)) delete loader;
    return hr;
  }

 private:
  Machine& machine_;
};

class ServiceFace final : public FaceOf<Service, IVdsService, IVdsServiceHba, IVdsServiceIscsi> {
 public:
  using FaceOf::FaceOf;

  HRESULT WaitForServiceReady() override { return Acknowledge("IVdsService::WaitForServiceReady"); }
  HRESULT Reenumerate() override { return Acknowledge("IVdsService::Reenumerate"); }
  HRESULT Refresh() override { return Acknowledge("IVdsService::Refresh"); }

  HRESULT GetProperties(VDS_SERVICE_PROP* out) override {
    return Describe("IVdsService::GetProperties", out, [&] { *out = {Copy(node_.version), node_.props.ulFlags}; });
  }
  HRESULT QueryProviders(DWORD mask, IEnumVdsObject** out) override {
    // A provider that is not hardware counts as software, and it is listed if the mask has the bit
    // for its kind. A mask with only the hardware bit lists only hardware providers, and 0 lists
    // none.
    return List("IVdsService::QueryProviders", node_.providers, out, [mask](const Provider& provider) {
      const bool hardware = provider.props.type == VDS_PT_HARDWARE;
      return (mask & (hardware ? VDS_QUERY_HARDWARE_PROVIDERS : VDS_QUERY_SOFTWARE_PROVIDERS)) != 0;
    });
  }
  HRESULT QueryUnallocatedDisks(IEnumVdsObject** out) override {
    return List("IVdsService::QueryUnallocatedDisks", node_.unallocatedDisks, out);
  }
  HRESULT GetObject(VDS_OBJECT_ID id, VDS_OBJECT_TYPE type, IUnknown** out) override {
    const auto body = [&] {
      // The lock is held until the face has been handed out, so the lookup, the tests and the
      // hand-out see the same state.
      const auto lock = machine_.Lock();
      const Node* node = machine_.Find(id);
      // The type has to match as well. The id of a disk asked for as a LUN gives
      // VDS_E_OBJECT_NOT_FOUND, just like an unknown id or a node that does not exist.
      return node && node->type == type && node->Exists() ? node->face->HandOut(out) : VDS_E_OBJECT_NOT_FOUND;
    };
    return Accept("IVdsService::GetObject", id, body, out);
  }

  HRESULT Advise(IVdsAdviseSink* sink, DWORD* cookie) override {
    const auto body = [&] {
      // A null sink has to be refused first because the call to Advise dereferences it.
      if (!sink) return E_POINTER;
      *cookie = machine_.Advise(*sink);
      return S_OK;
    };
    return Accept("IVdsService::Advise", node_.id, body, cookie);
  }
  HRESULT Unadvise(DWORD cookie) override {
    return Accept("IVdsService::Unadvise", node_.id, [&] { return machine_.Unadvise(cookie) ? S_OK : E_INVALIDARG; });
  }

  HRESULT QueryHbaPorts(IEnumVdsObject** out) override {
    return List("IVdsServiceHba::QueryHbaPorts", node_.ports, out);
  }

  HRESULT GetInitiatorName(LPWSTR* out) override {
    return Describe("IVdsServiceIscsi::GetInitiatorName", out, [&] { *out = Copy(node_.initiatorName); });
  }
  HRESULT QueryInitiatorAdapters(IEnumVdsObject** out) override {
    return List("IVdsServiceIscsi::QueryInitiatorAdapters", node_.adapters, out);
  }

 private:
  // Sinks that a caller left registered do not stay behind after its last reference to the
  // service.
  void OnLastRelease() override { machine_.DropSinks(); }
};

class HbaPortFace final : public FaceOf<HbaPort, IVdsHbaPort> {
 public:
  using FaceOf::FaceOf;

  HRESULT GetProperties(VDS_HBAPORT_PROP* out) override {
    return Describe("IVdsHbaPort::GetProperties", out, [&] { *out = node_.props; });
  }
};

class InitiatorAdapterFace final : public FaceOf<InitiatorAdapter, IVdsIscsiInitiatorAdapter> {
 public:
  using FaceOf::FaceOf;

  HRESULT GetProperties(VDS_ISCSI_INITIATOR_ADAPTER_PROP* out) override {
    return Describe("IVdsIscsiInitiatorAdapter::GetProperties", out, [&] { out->pwszName = Copy(node_.name); });
  }
  // Only the target, the login type and the operation go on to the stage; the unnamed arguments
  // are ignored, authentication type included.
  HRESULT LoginToTarget(VDS_ISCSI_LOGIN_TYPE type, VDS_OBJECT_ID target, VDS_OBJECT_ID, VDS_OBJECT_ID, ULONG, BOOL,
                        BOOL, VDS_ISCSI_AUTH_TYPE, IVdsAsync** out) override {
    return Start("IVdsIscsiInitiatorAdapter::LoginToTarget", out,
                 [&](Backstage& stage, Operation& operation) { return stage.Login(target, type, operation); });
  }
};

template <class T, class... Interfaces> class ProviderFace : public FaceOf<T, IVdsProvider, Interfaces...> {
 public:
  using FaceOf<T, IVdsProvider, Interfaces...>::FaceOf;

  HRESULT GetProperties(VDS_PROVIDER_PROP* out) override {
    // Binding the node to its Provider base lets one body serve both kinds of provider, whatever
    // else T adds.
    const Provider& provider = this->node_;
    return this->Describe("IVdsProvider::GetProperties", out, [&] {
      *out = provider.props;
      out->pwszName = this->Copy(provider.name);
      out->pwszVersion = this->Copy(provider.version);
    });
  }
};

class HwProviderFace final : public ProviderFace<HwProvider, IVdsHwProvider, IVdsHwProviderType, IVdsHwProviderType2> {
 public:
  using ProviderFace::ProviderFace;

  HRESULT QuerySubSystems(IEnumVdsObject** out) override {
    return List("IVdsHwProvider::QuerySubSystems", node_.arrays, out);
  }
  HRESULT Refresh() override { return Acknowledge("IVdsHwProvider::Refresh"); }
  HRESULT GetProviderType(VDS_HWPROVIDER_TYPE* out) override {
    return Tell("IVdsHwProviderType::GetProviderType", node_.kind, out);
  }
  HRESULT GetProviderType2(VDS_HWPROVIDER_TYPE* out) override {
    return Tell("IVdsHwProviderType2::GetProviderType2", node_.kind, out);
  }
};

class SwProviderFace final : public ProviderFace<SwProvider, IVdsSwProvider> {
 public:
  using ProviderFace::ProviderFace;

  HRESULT QueryPacks(IEnumVdsObject** out) override { return List("IVdsSwProvider::QueryPacks", node_.packs, out); }
  HRESULT CreatePack(IVdsPack** out) override {
    // The stage must return a pack whose face is already attached, because the face is used at
    // once. There is no IVdsAsync to wait on: the new pack is handed out before the call returns.
    const auto body = [&](Backstage& stage) { return stage.CreatePack(node_).face->HandOut(out); };
    return Serve("IVdsSwProvider::CreatePack", body, out);
  }
};

}  // namespace

// The factory keeps only a reference to the machine, so the machine must outlive it. The returned
// pointer owns the factory, and references taken through COM do not prolong its life.
std::shared_ptr<IClassFactory> MakeLoaderFactory(Machine& machine) { return std::make_shared<LoaderFactory>(machine); }

// GetObject uses the face of a node it finds without a null test, so a node has to be attached
// before a caller can look it up.
void Attach(Machine& machine, Service& node) { node.face = std::make_shared<ServiceFace>(machine, node); }
void Attach(Machine& machine, HbaPort& node) { node.face = std::make_shared<HbaPortFace>(machine, node); }
void Attach(Machine& machine, InitiatorAdapter& node) {
  node.face = std::make_shared<InitiatorAdapterFace>(machine, node);
}
void Attach(Machine& machine, HwProvider& node) { node.face = std::make_shared<HwProviderFace>(machine, node); }
void Attach(Machine& machine, SwProvider& node) { node.face = std::make_shared<SwProviderFace>(machine, node); }

}  // namespace Sim
