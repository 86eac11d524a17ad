// The base of every node of the VDS object tree.
#pragma once

#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "vds/log.h"
#include "vds/notification.h"
#include "vds/ref.h"

namespace VDS {

class Task;

constexpr std::uint32_t FourCharacters(const char (&code)[5]) {
  return static_cast<std::uint32_t>(code[0] | code[1] << 8 | code[2] << 16 | code[3] << 24);
}

enum class Tag : std::uint32_t {
  Service = FourCharacters("SERV"),
  HwProvider = FourCharacters("HWPR"),
  SwProvider = FourCharacters("SWPR"),
  Subsystem = FourCharacters("SUBS"),
  Controller = FourCharacters("CTRL"),
  Drive = FourCharacters("DRIV"),
  Lun = FourCharacters("LUN "),
  IscsiTarget = FourCharacters("ITRG"),
  Pack = FourCharacters("PACK"),
  Disk = FourCharacters("DISK"),
  UnallocatedDisk = FourCharacters("UDSK"),
  Volume = FourCharacters("VOLU"),
  HbaPort = FourCharacters("HBAP"),
  IscsiInitiatorAdapter = FourCharacters("IIAD"),
};

// The order of ids, and so of dumps and snapshots: field by field, not byte by byte.
struct GuidLess {
  bool operator()(const GUID& a, const GUID& b) const {
    if (a.Data1 != b.Data1) return a.Data1 < b.Data1;
    if (a.Data2 != b.Data2) return a.Data2 < b.Data2;
    if (a.Data3 != b.Data3) return a.Data3 < b.Data3;
    return std::memcmp(a.Data4, b.Data4, sizeof a.Data4) < 0;
  }
};

struct GuidHash {
  std::size_t operator()(const GUID& id) const {
    return std::hash<std::string_view>()({reinterpret_cast<const char*>(&id), sizeof id});
  }
};

// Everything here but the id and the reference count belongs to the tree lock, which the caller holds unless an
// operation takes it itself. An object may outlive its place in the tree while a task or a link still refers to it.
class Object : public RefCounted {
 public:
  Object(Service& service, Tag tag, const VDS_OBJECT_ID& id);
  ~Object() override;

  // Every ancestor sees a descendant come and go; a container files those that are its own children.
  virtual void AddObject(Object* descendant);
  virtual void RemoveObject(Object* descendant) noexcept;

  virtual void Dump(std::wostream& out, const std::wstring& indent) const = 0;
  virtual void DumpTree(std::wostream& out, const std::wstring& indent) const { Dump(out, indent); }

  // Takes the object out of the tree, children first, and drops every link that could keep it alive in a cycle.
  virtual void Detach() noexcept;

  // Asked of a departing object at the end of its batch: queues the departure of each child that would otherwise
  // leave with it in silence.
  virtual void QueueOrphans(Notifications& /*out*/) const {}

  // Enters the tree under `newParent`, wholly or, if memory runs out, not at all.
  void AttachTo(Object& newParent);

  bool InTree() const { return parent != nullptr; }
  Object* GetParent() const { return parent; }
  VDS_OBJECT_ID GetParentId() const { return parent ? parent->id : GUID_NULL; }

  Service& service;
  const VDS_OBJECT_ID id;
  Tag tag;
  bool present = true;     // the latest rescan, or a notification since, has found it
  bool touched = false;    // it has departed, and stays only until the sinks have been told
  bool returning = false;  // it has departed and is back already: its arrival waits for it to leave

 protected:
  Object* parent = nullptr;

 private:
  friend class Task;

  // The object's half of a link to a task; Task keeps the two halves in step.
  void AddTask(Task* task);
  void RemoveTask(Task* task) noexcept;

  std::vector<Ref<Task>> tasks;
};

inline bool IsGone(HRESULT hr) { return hr == VDS_E_OBJECT_DELETED || hr == VDS_E_OBJECT_NOT_FOUND; }

// `object` as the T that its tag promises. When it is none, that is logged under the `label` of its kind:
//   "PACK VDS::Object {...} is not a VDS::Pack in VDS::SwProvider::AddObject"
//   "HBAPORT VDS::Object {...} is not a VDS::HbaPort in VDS::Service::RemoveObject"
template <class T>
T* Expect(Object& object, std::wstring_view label, std::wstring_view container, const wchar_t* operation) {
  T* typed = dynamic_cast<T*>(&object);
  if (!typed)
    Log(label, L" VDS::Object ", object.id, L" is not a ", T::kClassName, L" in ", container, L"::", operation);
  return typed;
}

// A container's children of one kind, in id order, each with a reference.
template <class T> class Children {
 public:
  // `label` names the kind in the log.
  Children(Tag tag, const wchar_t* label) : tag(tag), label(label) {}

  // These two pass over objects of other kinds.
  void Add(Object* object, std::wstring_view container) {
    if (object->tag != tag) return;
    if (T* child = Expect<T>(*object, label, container, L"AddObject")) children[child->id] = child;
  }
  void Remove(const Object* object) noexcept {
    if (object->tag == tag) children.erase(object->id);
  }

  // Each child takes itself out of this map, through its parent's RemoveObject.
  void DetachAll() noexcept {
    while (!children.empty()) children.begin()->second->Detach();
  }

  void DumpTrees(std::wostream& out, const std::wstring& indent) const {
    for (const auto& [id, child] : children) child->DumpTree(out << L'\n', indent + L"    ");
  }

  auto begin() const { return children.begin(); }
  auto end() const { return children.end(); }
  std::size_t size() const { return children.size(); }

 private:
  Tag tag;
  const wchar_t* label;
  std::map<VDS_OBJECT_ID, Ref<T>, GuidLess> children;
};

// Whether two lists of one length hold each item of the first in the second, in any order.
template <class List, class Equal = std::equal_to<>> bool SameItems(const List& a, const List& b, Equal equal = {}) {
  const auto isInB = [&](const auto& x) { return std::ranges::any_of(b, [&](const auto& y) { return equal(x, y); }); };
  return a.size() == b.size() && (std::ranges::equal(a, b, equal) || std::ranges::all_of(a, isInB));
}

}  // namespace VDS
