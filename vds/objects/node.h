// What the object classes share: find-or-create, refresh, enumeration and the frame of a notification handler.
//
// A class derives from Node or LiveNode, describes itself in kClassName and kKind, and overrides or hides only what
// is its own. No node keeps a COM pointer: each operation opens the VDS object anew by its id.
#pragma once

#include "vds/com/enumeration.h"
#include "vds/service.h"

namespace VDS {

struct Kind {
  Tag tag;
  VDS_OBJECT_TYPE type;
  const wchar_t* noun;
  const wchar_t* plural;
  const wchar_t* noProperties;  // the log line of a Create that cannot read the object

  // For the kinds that notifications are about.
  const EventCodes* events = nullptr;
  Tag parentTag = Tag::Service;
  const wchar_t* parentUnknown = L"Parent unknown for ";
};

template <class Self, class I, class Record = typename I::Properties> class Node : public Object {
 public:
  using Interface = I;
  using Properties = Record;

  Node(const Object& parent, const Record& fresh)
      : Object(parent.service, Self::kKind.tag, fresh.id), properties(fresh) {}

  static HRESULT ReadProperties(const I& object, Owned<Record>& out) { return object.GetProperties(&out); }

  // Finds the object in the tree and marks it present, or else builds it under `parent`. The arrivals of its children
  // go to `arrivals`. A new object stays in the tree, and in `out`, even if reading its details fails.
  // The caller holds the tree lock. Logs the class's own kKind.noProperties, or that the id is another class's:
  //   "Failed to get drive properties, hr=0x..."
  //   "Enumerated drive {...} is not a VDS::Drive"
  static HRESULT Create(const I& object, Object& parent, Notifications& arrivals, Ref<Self>& out) {
    parent.service.AssertLocked();
    Owned<Record> fresh;
    if (const HRESULT hr = Self::ReadProperties(object, fresh); FAILED(hr)) {
      Log(Self::kKind.noProperties, L", hr=0x", Hex(hr));
      return hr;
    }
    const Ref<Object> known = parent.service.FindObject(fresh.id);
    out = known ? As(*known, L"Enumerated ") : new Self(parent, fresh);
    if (!out) return S_OK;
    Node& node = *out;
    if (!known) node.AttachTo(parent);
    node.present = true;
    node.RefreshChildren(arrivals);
    bool changed = false;
    return known ? S_OK : node.RefreshDetails(object, &changed);
  }

  // Logs an item of another kind:
  //   "Failed to get IVdsDisk interface creating a new disk, hr=0x..."
  static HRESULT Create(const UnknownInterface& item, Object& parent, Notifications& arrivals, Ref<Self>& out) {
    I object;
    const HRESULT hr = item.QueryInterface(object);
    if (SUCCEEDED(hr)) return Create(object, parent, arrivals, out);
    Log(L"Failed to get ", I::kName, L" interface creating a new ", Self::kKind.noun, L", hr=0x", Hex(hr));
    return hr;
  }

  Owned<Record> properties;

  // What VDS says of the object now, leaving the stored properties alone. On failure `fresh` stays as it was.
  HRESULT ReadFreshProperties(Owned<Record>& fresh) const {
    I object;
    const HRESULT hr = Open(object);
    return SUCCEEDED(hr) ? Self::ReadProperties(object, fresh) : hr;
  }

 protected:
  // Reads what the object keeps besides its properties. Only ever sets *changed.
  virtual HRESULT RefreshDetails(const I& /*object*/, bool* /*changed*/) { return S_OK; }
  // Queues an arrival for each child that VDS lists.
  virtual void RefreshChildren(Notifications& /*arrivals*/) {}

  template <class Wanted> HRESULT Open(Wanted& out) const {
    UnknownInterface item;
    const HRESULT hr = service.GetObject(id, Self::kKind.type, item);
    return SUCCEEDED(hr) ? item.QueryInterface(out) : hr;
  }

  // Open, with a log line for a failure that says what the interface was wanted for:
  //   "Failed to get IVdsPack interface for {...} creating a simple volume, hr=0x..."
  //   "Failed to get IVdsSubSystem interface for {...} enumerating LUNs, hr=0x..."
  template <class Wanted, class... Purpose> HRESULT OpenFor(Wanted& out, const Purpose&... purpose) const {
    const HRESULT hr = Open(out);
    if (FAILED(hr))
      Log(L"Failed to get ", Wanted::kName, L" interface for ", id, L' ', purpose..., L", hr=0x", Hex(hr));
    return hr;
  }

  // Reads the newer form of the properties, through the interface that offers it. On failure `out` stays as it was.
  template <class Newer> static HRESULT ReadProperties2(const I& object, Owned<Record>& out) {
    Newer newer;
    Owned<Record> fresh;
    HRESULT hr = object.QueryInterface(newer);
    if (SUCCEEDED(hr)) hr = newer.GetProperties2(&fresh);
    if (SUCCEEDED(hr)) out.Swap(fresh);
    return hr;
  }

  // `object` as one of this class. If it is none, that is logged:
  //   "Modified drive object {...} is not a VDS::Drive in Notify"
  //   "Departing drive object {...} is not a VDS::Drive in Notify"
  //   "Enumerated drive {...} is not a VDS::Drive"
  static Self* As(Object& object, const wchar_t* verb, const wchar_t* handler = nullptr) {
    Self* node = dynamic_cast<Self*>(&object);
    if (node) return node;
    Log(verb, Self::kKind.noun, handler ? L" object " : L" ", object.id, L" is not a ", Self::kClassName,
        handler ? L" in " : L"", handler);
    return nullptr;
  }
};

// A part of this host. It hangs under the service, is built by enumeration alone and never changes.
template <class Self, class I> class HostNode : public Node<Self, I> {
 public:
  using Node<Self, I>::Node;

  // Stops at the first failure. The caller holds the tree lock.
  static HRESULT Enumerate(const EnumVdsObjectInterface& items, Service& service) {
    service.AssertLocked();
    const auto create = [&](const UnknownInterface& item) {
      Notifications none;
      Ref<Self> node;
      return Self::Create(item, service, none, node);
    };
    return ForEachItem(items, create, Self::kKind.plural);
  }
};

// An object that notifications build, refresh and take away.
template <class Self, class I, class Record = typename I::Properties> class LiveNode : public Node<Self, I, Record> {
 public:
  using Node<Self, I, Record>::Node;

  // Builds nothing: each item becomes an arrival for the handler. Those that cannot be read are counted in *unread.
  // The caller holds the tree lock.
  static HRESULT Enumerate(const EnumVdsObjectInterface& items, Notifications& arrivals, Unread* unread = nullptr) {
    std::vector<VDS_OBJECT_ID> ids;
    const HRESULT hr = ListIds<Self, Self::kItemTracing>(items, ids, unread, Self::kKind.plural);
    for (const VDS_OBJECT_ID& id : ids) arrivals.push_back(Self::kKind.events->Arrival(id));
    return hr;
  }

  // *changed is written once the properties have been read, and tells of a stored change even if a later step fails.
  HRESULT Refresh(bool* changed) {
    const Guard lock = this->service.Lock();
    I object;
    const HRESULT hr = RefreshProperties(object, changed);
    if (SUCCEEDED(hr)) return this->RefreshDetails(object, changed);
    this->OnUnread();
    return hr;
  }

  static void Notify(Notice& notice) { Handle(notice, Self::kKind.events->Classify(notice.event)); }

  // A class may hide these.
  static constexpr Tracing kItemTracing = Tracing::On;
  static constexpr bool kCreatedFromItem = false;  // a newcomer is queried for its interface a second time

 protected:
  // An arrival or a modification of this object, which the tree knows already.
  virtual void OnModify(Notice& notice) {
    bool changed = false;
    const HRESULT hr = static_cast<Self*>(this)->Refresh(&changed);
    if (Conclude(notice, hr, changed)) QueueRelated(notice.extra);
  }
  virtual void OnDeparture(Notifications& extra) const { QueueRelated(extra); }
  // Derives notices for the objects that this one's coming, changing or going affects.
  virtual void QueueRelated(Notifications& /*extra*/) const {}
  // After a refresh that could read nothing but the failure: what the tree knows of the object stays as it was.
  virtual void OnUnread() {}

  static void Handle(Notice& notice, std::optional<Change> change) {
    if (!change) return;
    const bool departs = change == Change::Departure;
    if (!notice.object) return departs ? void() : Welcome(notice);
    LiveNode* node = LiveNode::As(*notice.object, departs ? L"Departing " : L"Modified ", L"Notify");
    if (!node) return;
    if (departs) {
      node->OnDeparture(notice.extra);
      notice.departed = notice.forward = true;
    } else {
      node->present = true;
      node->OnModify(notice);
    }
  }

  // Acts on the outcome of a refresh; returns whether the notice goes on to the sinks. A change that was stored is
  // told even if a later step failed, since no later refresh would see it.
  bool Conclude(Notice& notice, HRESULT hr, bool changed) {
    if (hr == VDS_E_OBJECT_DELETED) {
      this->present = false;
      return false;
    }
    if (FAILED(hr)) LogFailure(notice, hr, L"Failed to refresh modified ");
    if (changed && !IsGone(hr)) notice.ForwardAs(Self::kKind.events->modify);
    return notice.forward;
  }

  HRESULT RefreshProperties(I& object, bool* changed) {
    Owned<Record> fresh;
    HRESULT hr = this->Open(object);
    if (SUCCEEDED(hr)) hr = Self::ReadProperties(object, fresh);
    if (SUCCEEDED(hr)) *changed = this->properties.Update(fresh);
    return hr;
  }

  // Queues the arrivals of one kind of child. The result is the failure that kept the list from its end, or S_OK; the
  // items that could not be read are counted in *unread. The failure `tolerated` of the query says that there are
  // none, and is not logged; others are:
  //   "QueryLuns failed with subsystem {...}, hr=0x..."
  template <class Child, class Lister> HRESULT ListChildren(HRESULT (Lister::*query)(EnumVdsObjectInterface&) const,
                                                            const wchar_t* call, Notifications& arrivals,
                                                            HRESULT tolerated = S_OK, Unread* unread = nullptr) const {
    Lister lister;
    if (const HRESULT hr = this->OpenFor(lister, L"enumerating ", Child::kKind.plural); FAILED(hr)) return hr;
    EnumVdsObjectInterface children;
    if (const HRESULT hr = (lister.*query)(children); FAILED(hr)) {
      if (hr == tolerated) return S_OK;
      LogFailedCall(call, hr);
      return hr;
    }
    return Child::Enumerate(children, arrivals, unread);
  }

  // A call on this object that failed:
  //   "QueryExtents failed with drive {...}, hr=0x..."
  void LogFailedCall(const wchar_t* call, HRESULT hr) const {
    Log(call, L" failed with ", Self::kKind.noun, L' ', this->id, L", hr=0x", Hex(hr));
  }

  // Brings a change that the library has just made in VDS to the tree and the sinks. Called without the tree lock.
  void AnnounceChange() const { this->service.ProcessEvent(Self::kKind.events->Modification(this->id)); }

  // `noun` is "LUN" or "system". Logs
  //   "Setting friendly name for LUN {...}, not supported hr=0x..."
  //   "Failed to set friendly name for {...}, hr=0x..."
  template <class Naming> HRESULT Rename(std::wstring& name, const wchar_t* noun) const {
    Guard lock = this->service.Lock();
    Naming naming;
    if (const HRESULT hr = this->Open(naming); FAILED(hr)) {
      Log(L"Setting friendly name for ", noun, L' ', this->id, L", not supported hr=0x", Hex(hr));
      return VDS_E_NOT_SUPPORTED;
    }
    const HRESULT hr = naming.SetFriendlyName(name.data());
    lock.unlock();
    SUCCEEDED(hr) ? AnnounceChange() : Log(L"Failed to set friendly name for ", this->id, L", hr=0x", Hex(hr));
    return hr;
  }

  // ---- A notice about an id that the tree does not know. Self::FindParent says where the newcomer belongs.

  // Null after any failure, which is logged (an array's second line begins with "!"):
  //   "Failed to get parent properties for drive {...}, hr=0x... in Notify"
  //   "Parent unknown for drive {...} in Notify"
  template <class ParentInterface>
  static Ref<Object> LookUpParent(const Notice& notice, const ParentInterface& parent) {
    Owned<typename ParentInterface::Properties> parentProperties;
    if (!Passed(notice, parent.GetProperties(&parentProperties), L"Failed to get parent properties for ")) return {};
    Ref<Object> found = notice.service.FindObject(parentProperties.id);
    if (found && found->tag == Self::kKind.parentTag) return found;
    Log(Self::kKind.parentUnknown, Self::kKind.noun, L' ', notice.id, L" in Notify");
    return {};
  }

  template <class Owner, class ParentInterface> static Ref<Object> AskForParent(const Notice& notice, const I& object,
                                                                                HRESULT (Owner::*get)(ParentInterface&)
                                                                                    const) {
    ParentInterface parent;
    return HasParentInterface(notice, (object.*get)(parent)) ? LookUpParent(notice, parent) : Ref<Object>();
  }

  // Logs a failure:
  //   "Failed to get parent interface for drive {...}, hr=0x... in Notify"
  static bool HasParentInterface(const Notice& notice, HRESULT hr) {
    return Passed(notice, hr, L"Failed to get parent interface for ");
  }

  // With IUnknown when VDS does not hand out the object at all:
  //   "Failed to get IVdsDrive interface for drive {...}, hr=0x... in Notify"
  static void LogNoInterface(const Notice& notice, HRESULT hr, std::wstring_view name) {
    LogFailure(notice, hr, L"Failed to get ", name, L" interface for ");
  }

 private:
  static void Welcome(Notice& notice) {
    UnknownInterface item;
    I object;
    Owned<Record> readable;
    if (const HRESULT hr = notice.service.GetObject(notice.id, Self::kKind.type, item); FAILED(hr)) {
      return hr == VDS_E_OBJECT_NOT_FOUND ? void() : Self::LogNoInterface(notice, hr, item.kName);
    }
    if (const HRESULT hr = item.QueryInterface(object); FAILED(hr)) return Self::LogNoInterface(notice, hr, I::kName);
    if (!Passed(notice, Self::ReadProperties(object, readable), L"Failed to get properties for new ")) return;
    const Ref<Object> parent = Self::FindParent(notice, object);
    if (!parent) return;

    Ref<Self> node;
    if constexpr (Self::kCreatedFromItem) {
      Self::Create(item, *parent, notice.extra, node);
    } else {
      Self::Create(object, *parent, notice.extra, node);
    }
    notice.ForwardAs(Self::kKind.events->arrive);
    if (node) static_cast<LiveNode&>(*node).QueueRelated(notice.extra);
  }

  // The failure's words, then the object:
  //   "Failed to refresh modified drive {...}, hr=0x... in Notify"
  //   "Failed to get properties for new drive {...}, hr=0x... in Notify"
  template <class... Failure> static void LogFailure(const Notice& notice, HRESULT hr, const Failure&... failure) {
    Log(failure..., Self::kKind.noun, L' ', notice.id, L", hr=0x", Hex(hr), L" in Notify");
  }

  static bool Passed(const Notice& notice, HRESULT hr, const wchar_t* failure) {
    if (FAILED(hr)) LogFailure(notice, hr, failure);
    return SUCCEEDED(hr);
  }
};

// A controller, drive, LUN or iSCSI target. Whatever happens to it is also a notice for its array.
template <class Self, class I, class Record = typename I::Properties> class ArrayMember
    : public LiveNode<Self, I, Record> {
 public:
  using LiveNode<Self, I, Record>::LiveNode;

  static Ref<Object> FindParent(const Notice& notice, const I& object) {
    return ArrayMember::AskForParent(notice, object, &I::GetSubSystem);
  }

 protected:
  void QueueRelated(Notifications& extra) const override { QueueParentSubsystemModify(*this, extra); }

  HRESULT Blink(HRESULT (MaintenanceInterface::*operate)(VDS_MAINTENANCE_OPERATION) const,
                bool* opened = nullptr) const {
    const Guard lock = this->service.Lock();
    MaintenanceInterface maintenance;
    const HRESULT hr = this->Open(maintenance);
    if (opened) *opened = SUCCEEDED(hr);
    return SUCCEEDED(hr) ? (maintenance.*operate)(BlinkLight) : hr;
  }

  // Replaces `ids` by those of the items, which are of class T. If the enumerator fails, the ids read so far stay.
  // Its log lines end in the objects' nouns:
  //   "Failed to get IVdsIscsiTarget interface enumerating associated iSCSI targets of LUN {...}, hr=0x..."
  template <class T>
  HRESULT RefreshAssociated(const EnumVdsObjectInterface& items, std::vector<VDS_OBJECT_ID>& ids, bool* changed) const {
    const std::vector<VDS_OBJECT_ID> previous = std::exchange(ids, {});
    const HRESULT hr =
        ListIds<T>(items, ids, nullptr, L"associated ", T::kKind.plural, L" of ", Self::kKind.noun, L' ', this->id);
    if (SUCCEEDED(hr) && !SameItems(previous, ids)) *changed = true;
    return hr;
  }
};

// An object with children. Self::Families() lists its Children members in the order of dumps and of detaching.
template <class Self, class Base> class Container : public Base {
 public:
  using Base::Base;

  void AddObject(Object* descendant) override {
    ForEachFamily(*this, [&](auto& family) { family.Add(descendant, Self::kClassName); });
    Base::AddObject(descendant);
  }

  void RemoveObject(Object* descendant) noexcept override {
    ForEachFamily(*this, [&](auto& family) { family.Remove(descendant); });
    Base::RemoveObject(descendant);
  }

  void Detach() noexcept override {
    ForEachFamily(*this, [](auto& family) { family.DetachAll(); });
    Base::Detach();
  }

  void DumpTree(std::wostream& out, const std::wstring& indent) const override {
    this->Dump(out, indent);
    ForEachFamily(*this, [&](const auto& family) { family.DumpTrees(out, indent); });
  }

 private:
  template <class This, class Visit> static void ForEachFamily(This& container, const Visit& visit) {
    auto& self = static_cast<std::conditional_t<std::is_const_v<This>, const Self, Self>&>(container);
    std::apply([&](auto... family) { (visit(self.*family), ...); }, Self::Families());
  }
};

}  // namespace VDS
