#include "vds/task_memory.h"

#include <string_view>

namespace VDS {
namespace {

template <class Char> Char* Duplicate(const Char* text, std::size_t maxlen) {
  std::size_t length = 0;
  while (length < maxlen && text[length] != Char{}) ++length;
  const bool cut = length == maxlen && length > 3;
  if (cut) --length;

  auto* copy = static_cast<Char*>(CoTaskMemAlloc((length + 1) * sizeof(Char)));
  if (!copy) return nullptr;
  std::copy_n(text, length, copy);
  if (cut) std::fill_n(copy + length - 3, 3, Char{'.'});
  copy[length] = Char{};
  return copy;
}

}  // namespace

wchar_t* CoTaskDupString(const wchar_t* text, std::size_t maxlen) { return Duplicate(text, maxlen); }

char* CoTaskDupStringA(const char* text, std::size_t maxlen) {
  char* copy = Duplicate(text, maxlen);
  if (!copy) throw std::bad_alloc();
  return copy;
}

std::size_t TrimmedLength(const char* text, std::size_t length) {
  return std::string_view(text, length).find_last_not_of(' ') + 1;  // npos + 1 is 0
}

}  // namespace VDS
