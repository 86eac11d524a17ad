/*
 * Builds the short-lived COM objects that enumerate nodes and track asynchronous operations, and
 * copies an identity into task memory. Both objects delete themselves on their last release. An
 * operation arrives planned and is carried out by Wait, by the first poll after the pending ones
 * or by the last release, whichever comes first; its result is then kept.
 */
#include "sim/face.h"

namespace Sim {
namespace {

// Lists what existed when it was made.
class Enumerator final : public Transient<IEnumVdsObject> {
 public:
  Enumerator(Machine& machine, Node& owner, std::vector<Face*> items)
      : Transient(machine, owner), items_(std::move(items)) {}

  HRESULT Next(ULONG count, IUnknown** out, ULONG* fetched) override {
    const auto body = [&] {
      while (*fetched < count && next_ < items_.size()) items_[next_++]->HandOut(&out[(*fetched)++]);
      // With three items, repeated requests for two give two with S_OK, one with S_FALSE, then
      // none with S_FALSE.
      return *fetched == count ? S_OK : S_FALSE;
    };
    return Accept("IEnumVdsObject::Next", node_.id, body, out, fetched);
  }

 private:
  std::vector<Face*> items_;
  std::size_t next_ = 0;
};

// The planned failure and the polling policy are read at construction, so later changes to them
// leave a launched operation alone.
class Async final : public Transient<IVdsAsync> {
 public:
  Async(Machine& machine, Node& owner, const char* call, Operation operation)
      : Transient(machine, owner),
        call_(call),
        operation_(std::move(operation)),
        doom_(Backstage(machine, call).TakeDoom()),
        steps_(machine.policy.operationSteps),
        stepsAtFull_(machine.policy.stepsAtFull),
        estimates_(machine.policy.estimates) {}

  HRESULT QueryStatus(HRESULT* result, ULONG* percent) override {
    const auto body = [&] {
      Backstage stage(machine_, call_);
      // With 3 steps and 1 step at full, polls one to three report 25, 50 and 75 percent, the
      // fourth is still pending at 100 and the fifth finishes.
      const bool pending = !result_ && ++polls_ <= steps_ + stepsAtFull_;
      *result = pending ? VDS_E_OPERATION_PENDING : Finish(stage);
      *percent = !estimates_ ? 0 : pending && polls_ <= steps_ ? 100 * polls_ / (steps_ + 1) : 100;
      return S_OK;
    };
    return Accept("IVdsAsync::QueryStatus", node_.id, body, result, percent);
  }

  // Does not block: it finishes the operation at once, however many pending polls remain.
  HRESULT Wait(HRESULT* result, VDS_ASYNC_OUTPUT* output) override {
    const auto body = [&] {
      Backstage stage(machine_, call_);
      *result = Finish(stage);
      output->type = operation_.type;
      if (!made_) return S_OK;
      return made_->face->HandOut(made_->type == VDS_OT_LUN ? &output->cl.pLunUnk : &output->cv.pVolumeUnk);
    };
    return Accept("IVdsAsync::Wait", node_.id, body, result, output);
  }

 private:
  HRESULT Finish(Backstage& stage) {
    // A planned failure replaces the operation, so made_ stays null and Wait hands out no object.
    if (!result_) result_ = doom_ != S_OK ? doom_ : operation_.finish(stage, made_);
    return *result_;
  }

  // VDS goes on with an operation that nobody watches.
  void OnLastRelease() override {
    // The stage outlives this object, which the base deletes below. It holds its own machine
    // reference and name pointer, so unlocking afterwards touches no member here.
    Backstage stage(machine_, call_);
    Finish(stage);
    Transient::OnLastRelease();
  }

  const char* call_;
  Operation operation_;
  HRESULT doom_;
  ULONG steps_;
  ULONG stepsAtFull_;
  bool estimates_;
  ULONG polls_ = 0;
  std::optional<HRESULT> result_;
  Node* made_ = nullptr;
};

}  // namespace

HRESULT Face::Enumerate(Node& owner, std::vector<Face*> items, IEnumVdsObject** out) const {
  return (new Enumerator(machine_, owner, std::move(items)))->HandOut(out);
}

HRESULT Face::Launch(Node& owner, const char* call, Operation operation, IVdsAsync** out) const {
  return (new Async(machine_, owner, call, std::move(operation)))->HandOut(out);
}

HRESULT Face::CopyIdentity(const Identity& identity, VDS_LUN_INFORMATION* out) const {
  const auto copyIdentifier = [this](const Identity::Identifier& from) {
    VDS_STORAGE_IDENTIFIER to{from.codeSet, from.type};
    CopyArray(from.bytes, &to.m_rgbIdentifier, &to.m_cbIdentifier);
    return to;
  };
  const auto copyInterconnect = [this](const Identity::Interconnect& from) {
    VDS_INTERCONNECT to{from.type};
    CopyArray(from.port, &to.m_pbPort, &to.m_cbPort);
    CopyArray(from.address, &to.m_pbAddress, &to.m_cbAddress);
    return to;
  };

  out->m_version = 1;
  out->m_bCommandQueueing = TRUE;
  out->m_BusType = identity.bus;
  Distort(out->m_BusType);
  out->m_szVendorId = Copy(identity.vendor);
  out->m_szProductId = Copy(identity.product);
  out->m_szProductRevision = Copy(identity.revision);
  out->m_szSerialNumber = Copy(identity.serial);
  VDS_STORAGE_DEVICE_ID_DESCRIPTOR& descriptor = out->m_deviceIdDescriptor;
  descriptor.m_version = 1;
  // Identifiers and interconnects hold byte arrays allocated separately from the outer array, so
  // freeing the outer array alone would leak them.
  CopyArray(identity.identifiers, &descriptor.m_rgIdentifiers, &descriptor.m_cIdentifiers, copyIdentifier);
  CopyArray(identity.interconnects, &out->m_rgInterconnects, &out->m_cInterconnects, copyInterconnect);
  return S_OK;
}

}  // namespace Sim
