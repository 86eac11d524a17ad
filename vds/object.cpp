#include "vds/object.h"

#include "vds/task.h"

namespace VDS {

Object::Object(Service& service, Tag tag, const VDS_OBJECT_ID& id) : service(service), id(id), tag(tag) {}

Object::~Object() = default;

void Object::AddObject(Object* descendant) {
  if (parent) parent->AddObject(descendant);
}

void Object::RemoveObject(Object* descendant) noexcept {
  if (parent) parent->RemoveObject(descendant);
}

void Object::AttachTo(Object& newParent) {
  parent = &newParent;
  try {
    newParent.AddObject(this);
  } catch (...) {
    Detach();
    throw;
  }
}

void Object::Detach() noexcept {
  const Ref<Object> self(this);  // the tree may hold the last reference
  while (!tasks.empty()) tasks.back()->Unlink(this);
  if (parent) std::exchange(parent, nullptr)->RemoveObject(this);
}

void Object::AddTask(Task* task) { tasks.emplace_back(task); }

void Object::RemoveTask(Task* task) noexcept {
  std::erase_if(tasks, [task](const Ref<Task>& linked) { return linked.Get() == task; });
}

void QueueParentSubsystemModify(const Object& object, Notifications& extra) {
  extra.push_back(MakeNotification(VDS_NTT_SUB_SYSTEM, kOwnEvent | VDS_NF_SUB_SYSTEM_MODIFY, object.GetParentId()));
}

}  // namespace VDS
