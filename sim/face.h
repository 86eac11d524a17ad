// What the COM objects of the simulator share: counted references, the frame of a call, and answers in task memory.
#pragma once

#include <cstring>
#include <type_traits>

#include "sim/backstage.h"

namespace Sim {

// Each gives a node its faces.
void Attach(Machine& machine, Service& node);
void Attach(Machine& machine, HbaPort& node);
void Attach(Machine& machine, InitiatorAdapter& node);
void Attach(Machine& machine, HwProvider& node);
void Attach(Machine& machine, SwProvider& node);
void Attach(Machine& machine, Array& node);
void Attach(Machine& machine, Controller& node);
void Attach(Machine& machine, Drive& node);
void Attach(Machine& machine, Lun& node);
void Attach(Machine& machine, Target& node);
void Attach(Machine& machine, Pack& node);
void Attach(Machine& machine, Disk& node);
void Attach(Machine& machine, Volume& node);

std::shared_ptr<IClassFactory> MakeLoaderFactory(Machine& machine);

inline std::wstring OrEmpty(LPCWSTR text) { return text ? text : L""; }

template <class T> std::span<const T> Items(const T* items, LONG count) {
  return {items, items && count > 0 ? static_cast<std::size_t>(count) : 0};
}

class Face {
 public:
  explicit Face(Machine& machine) : machine_(machine) {}
  virtual ~Face() = default;

  int References() const { return references_; }

  // With a new reference. No call is counted and no fault applies.
  HRESULT HandOut(const IID& iid, void** out) {
    *out = Cast(iid);
    if (!*out) return E_NOINTERFACE;
    ++references_;
    return S_OK;
  }
  template <class I> HRESULT HandOut(I** out) { return HandOut(*kInterface<I>.iid, reinterpret_cast<void**>(out)); }

 protected:
  virtual void* Cast(const IID& iid) = 0;
  virtual void OnLastRelease() {}

  // ---- Answers, as the quirks distort them. The caller holds the machine's lock.

  template <class Char> Char* CopyText(const std::basic_string<Char>& text) const {
    if (machine_.quirks.nullStrings) return nullptr;
    const std::size_t length = std::max<std::size_t>(text.size(), machine_.quirks.longStrings ? 1500 : 0);
    auto* copy = static_cast<Char*>(CoTaskMemAlloc((length + 1) * sizeof(Char)));
    if (!copy) return nullptr;
    std::fill(std::copy(text.begin(), text.end(), copy), copy + length, Char{'x'});
    copy[length] = Char{};
    return copy;
  }
  template <class Char> Char* Copy(const std::optional<std::basic_string<Char>>& text) const {
    return text ? CopyText(*text) : nullptr;
  }

  // One element for each source, made by `convert`.
  template <class Sources, class T, class Count, class Convert = std::identity>
  HRESULT CopyArray(const Sources& sources, T** out, Count* count, Convert convert = {}) const {
    if (machine_.quirks.nullArrays) {
      *count = static_cast<Count>(sources.size() + 1);
    } else if (!sources.empty()) {
      *out = static_cast<T*>(CoTaskMemAlloc(sources.size() * sizeof(T)));
      if (!*out) return E_OUTOFMEMORY;
      std::transform(sources.begin(), sources.end(), *out, convert);
      *count = static_cast<Count>(sources.size());
    }
    return S_OK;
  }

  template <class Count> HRESULT CopyStrings(std::span<const std::wstring> texts, LPWSTR** out, Count* count) const {
    std::vector<const std::wstring*> entries(machine_.quirks.nullEntries ? 1 : 0);
    for (const std::wstring& text : texts) entries.push_back(&text);
    return CopyArray(entries, out, count,
                     [this](const std::wstring* text) { return text ? CopyText(*text) : nullptr; });
  }

  HRESULT CopyIdentity(const Identity& identity, VDS_LUN_INFORMATION* out) const;

  template <class Enum> void Distort(Enum& value) const {
    if (machine_.quirks.wildEnums) value = static_cast<Enum>(0x7777);
  }
  template <class Record> void DistortEnums(Record& record) const {
    if constexpr (requires { record.status; }) Distort(record.status);
    if constexpr (requires { record.health; }) Distort(record.health);
    if constexpr (requires { record.type; }) Distort(record.type);
    if constexpr (requires { record.TransitionState; }) Distort(record.TransitionState);
    if constexpr (requires { record.BusType; }) Distort(record.BusType);
    if constexpr (requires { record.busType; }) Distort(record.busType);
  }

  HRESULT Enumerate(Node& owner, std::vector<Face*> items, IEnumVdsObject** out) const;
  // The operation takes effect when it is waited for, has been polled to its end, or is let go.
  HRESULT Launch(Node& owner, const char* call, Operation operation, IVdsAsync** out) const;

  Machine& machine_;
  std::atomic<int> references_ = 0;
};

// A COM object with the given interfaces that speaks for a node of class T.
template <class T, class First, class... Others> class FaceOf : public Face, public First, public Others... {
 public:
  FaceOf(Machine& machine, T& node) : Face(machine), node_(node) {}

  HRESULT QueryInterface(const IID& iid, void** out) final {
    return Accept(
        "IUnknown::QueryInterface", node_.id,
        [&] {
          const auto lock = machine_.Lock();
          if (node_.Lacks(iid)) return E_NOINTERFACE;
          Face* twin = Twin(iid);
          return (twin ? twin : this)->HandOut(iid, out);
        },
        out);
  }
  ULONG AddRef() final { return static_cast<ULONG>(++references_); }
  ULONG Release() final {
    const int left = --references_;
    if (left == 0) {
      const Inside inside;
      OnLastRelease();
    }
    return static_cast<ULONG>(left);
  }

 protected:
  // Another object that answers for this interface.
  virtual Face* Twin(const IID&) { return nullptr; }

  void* Cast(const IID& iid) final {
    void* found = nullptr;
    if (iid == IID_IUnknown || Offer<First>(iid, found)) return static_cast<First*>(this);
    static_cast<void>((Offer<Others>(iid, found) || ...));
    return found;
  }

  // The frame of every call: clears the out places, and runs the body unless a fault stands in the way.
  template <class Body, class... Outs>
  HRESULT Accept(const char* call, const VDS_OBJECT_ID& id, Body body, Outs*... outs) {
    if ((!outs || ...)) return E_POINTER;
    (std::memset(static_cast<void*>(outs), 0, sizeof(Outs)), ...);  // NOLINT(bugprone-sizeof-expression)
    const Inside inside;
    const HRESULT fault = machine_.Admit(call, id);
    return fault != S_OK ? fault : body();
  }

  // A call that needs the node to exist. The body runs under the machine's lock and may take the Backstage.
  template <class Body, class... Outs> HRESULT Serve(const char* call, Body body, Outs*... outs) {
    const auto locked = [&]() -> HRESULT {
      Backstage stage(machine_, call);
      if (!node_.Exists()) return VDS_E_OBJECT_DELETED;
      if constexpr (std::is_invocable_v<Body, Backstage&>) {
        return body(stage);
      } else {
        return body();
      }
    };
    return Accept(call, node_.id, locked, outs...);
  }

  // ---- The common kinds of call

  HRESULT Acknowledge(const char* call) {
    return Serve(call, [] { return S_OK; });
  }

  // `fill` writes all of the record but its id.
  template <class Record, class Fill> HRESULT Describe(const char* call, Record* out, Fill fill) {
    const auto body = [&] {
      fill();
      if constexpr (requires { out->id; }) out->id = node_.id;
      DistortEnums(*out);
      return S_OK;
    };
    return Serve(call, body, out);
  }

  template <class Value> HRESULT Tell(const char* call, const Value& value, Value* out) {
    const auto body = [&] {
      *out = value;
      if constexpr (std::is_enum_v<Value>) Distort(*out);
      return S_OK;
    };
    return Serve(call, body, out);
  }

  template <class I> HRESULT GiveParent(const char* call, I** out) {
    return Serve(
        call, [&] { return node_.parent->face->HandOut(out); }, out);
  }

  template <class Child, class Filter = bool (*)(const Child&)> HRESULT List(
      const char* call, const std::vector<Child*>& children, IEnumVdsObject** out,
      Filter wanted = [](const Child&) { return true; }) {
    const auto body = [&] {
      std::vector<Face*> items;
      items.reserve(children.size());
      for (const Child* child : children) {
        if (child->Exists() && wanted(*child)) items.push_back(child->face.get());
      }
      return Enumerate(node_, std::move(items), out);
    };
    return Serve(call, body, out);
  }

  HRESULT ListPlex(const char* call, IEnumVdsObject** out) {
    return Serve(
        call, [&] { return Enumerate(node_, {node_.plexFace.get()}, out); }, out);
  }

  // `plan` refuses the call or fills in its Operation.
  template <class Plan> HRESULT Start(const char* call, IVdsAsync** out, Plan plan) {
    const auto body = [&](Backstage& stage) {
      Operation operation;
      const HRESULT hr = plan(stage, operation);
      return FAILED(hr) ? hr : Launch(node_, call, std::move(operation), out);
    };
    return Serve(call, body, out);
  }

  T& node_;

 private:
  template <class I> bool Offer(const IID& iid, void*& found) {
    if (iid == *kInterface<I>.iid) found = static_cast<I*>(this);
    return found != nullptr;
  }
};

// A COM object that is made for its caller and ends with its last reference.
template <class I> class Transient : public FaceOf<Node, I> {
 public:
  Transient(Machine& machine, Node& owner) : FaceOf<Node, I>(machine, owner) { ++Backstage::TransientObjects(machine); }
  ~Transient() override { --Backstage::TransientObjects(this->machine_); }

 protected:
  void OnLastRelease() override { delete this; }
};

}  // namespace Sim
