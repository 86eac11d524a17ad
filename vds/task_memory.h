// Owners and copies of COM task memory, in which VDS returns every string and array.
#pragma once

#include <algorithm>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "platform/vds.h"

namespace VDS {

// A kept string, with its terminator, fits in this many characters.
inline constexpr std::size_t kMaxString = 1024;

// A null array is empty whatever its count says, and so is one with a negative count.
template <class T, class Count> std::span<T> Items(T* array, Count count) {
  return array && count > 0 ? std::span<T>(array, static_cast<std::size_t>(count)) : std::span<T>();
}

// Copies in task memory. A string of `maxlen` characters or more is cut to maxlen - 1 and ends in "...".
wchar_t* CoTaskDupString(const wchar_t* text, std::size_t maxlen);  // null when memory runs out
char* CoTaskDupStringA(const char* text, std::size_t maxlen);       // throws when memory runs out

// The length of the first `length` characters without their trailing blanks.
std::size_t TrimmedLength(const char* text, std::size_t length);

// `count` zeroed items; null for none.
template <class T> T* AllocateItems(std::size_t count) {
  if (count == 0) return nullptr;
  auto* items = static_cast<T*>(CoTaskMemAlloc(count * sizeof(T)));
  if (!items) throw std::bad_alloc();
  std::fill_n(items, count, T{});
  return items;
}

// Frees what an item of an array from VDS points to.
inline void FreeItem(const VDS_DRIVE_EXTENT&) {}
inline void FreeItem(const VDS_DISK_EXTENT&) {}
inline void FreeItem(const VDS_OBJECT_ID&) {}
inline void FreeItem(WCHAR) {}
inline void FreeItem(LPWSTR text) { CoTaskMemFree(text); }
inline void FreeItem(const VDS_PATH_INFO& path) {
  // For other kinds of path the pointer means nothing.
  if (path.type == VDS_HWT_FIBRE_CHANNEL || path.type == VDS_HWT_SAS) CoTaskMemFree(path.pHbaPortProp);
  if (path.type == VDS_HWT_ISCSI) CoTaskMemFree(path.pInitiatorPortalIpAddr);
}

// The two out places of a call that returns an array. Owns the array and what its items point to.
template <class T, class Count = LONG> struct TaskArray {
  TaskArray() = default;
  TaskArray(const TaskArray&) = delete;
  TaskArray& operator=(const TaskArray&) = delete;
  ~TaskArray() {
    for (const T& item : *this) FreeItem(item);
    CoTaskMemFree(data);
  }

  auto begin() const { return Items(data, count).begin(); }
  auto end() const { return Items(data, count).end(); }

  T* data = nullptr;
  Count count = 0;
};

// The out place of a call that returns one string in `data`.
using TaskString = TaskArray<WCHAR>;

// The strings of an array from VDS, without its null entries.
template <class Count> std::vector<std::wstring> ToStrings(const TaskArray<LPWSTR, Count>& array) {
  std::vector<std::wstring> strings;
  for (LPCWSTR text : array) {
    if (text) strings.emplace_back(text);
  }
  return strings;
}

}  // namespace VDS
