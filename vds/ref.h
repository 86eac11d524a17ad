#pragma once

#include <atomic>
#include <concepts>
#include <cstdint>
#include <utility>

namespace VDS {

// Owns one reference to anything that has AddRef and Release: a COM interface, a tree object or a task.
template <class T> class Ref {
 public:
  Ref() = default;
  Ref(T* shared) : pointer(shared) {
    if (pointer) pointer->AddRef();
  }
  Ref(const Ref& other) : Ref(other.pointer) {}
  Ref(Ref&& other) noexcept : pointer(std::exchange(other.pointer, nullptr)) {}
  template <class U> Ref(const Ref<U>& other) requires std::convertible_to<U*, T*> : Ref(other.Get()) {}
  ~Ref() {
    if (pointer) pointer->Release();
  }

  Ref& operator=(Ref other) noexcept {
    std::swap(pointer, other.pointer);
    return *this;
  }

  T* Get() const { return pointer; }
  T* operator->() const { return pointer; }
  T& operator*() const { return *pointer; }
  explicit operator bool() const { return pointer != nullptr; }

  // The out place for a COM call; the reference that the call leaves there becomes this one.
  T** Put() {
    *this = {};
    return &pointer;
  }

 private:
  T* pointer = nullptr;
};

// The count is atomic: the API drops references under its own lock while other threads take them under the tree lock.
class RefCounted {
 public:
  RefCounted() = default;
  RefCounted(const RefCounted&) = delete;
  RefCounted& operator=(const RefCounted&) = delete;
  virtual ~RefCounted() = default;

  std::uint32_t AddRef() noexcept { return ++refCount; }
  std::uint32_t Release() noexcept {
    const std::uint32_t left = --refCount;
    if (left == 0) delete this;
    return left;
  }

 private:
  std::atomic<std::uint32_t> refCount = 0;
};

}  // namespace VDS
