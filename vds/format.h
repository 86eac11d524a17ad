// Cat(parts...) joins texts, numbers and ids into a string. It uses no stream: every VDS call makes a few lines.
#pragma once

#include <algorithm>
#include <charconv>
#include <concepts>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/win32.h"

namespace VDS {

// VDS may leave any string null; it then reads as empty.
inline std::wstring_view Text(const wchar_t* text) { return text ? text : L""; }

// Lower-case hexadecimal without leading zeros. A negative number shows its bit pattern.
struct Hex {
  template <std::integral T> explicit Hex(T number) : value(static_cast<std::make_unsigned_t<T>>(number)) {}
  explicit Hex(const void* address) : value(reinterpret_cast<std::uintptr_t>(address)) {}
  std::uint64_t value;
};

// Two upper-case digits for each byte.
std::wstring HexBytes(std::span<const BYTE> bytes, std::wstring_view separator);

// A text being built. Short ones stay on the stack until they are taken.
class TextBuilder {
 public:
  template <class... Parts> TextBuilder& Add(const Parts&... parts) {
    (Append(parts), ...);
    return *this;
  }

  std::wstring Take() {
    if (spilled.empty()) return {buffer, used};
    return std::move(spilled.append(buffer, used));
  }

 private:
  static constexpr std::size_t kCapacity = 256;

  void Append(std::wstring_view text);
  void Append(const wchar_t* text) { Append(Text(text)); }
  void Append(wchar_t unit) { *Room(1) = unit; }
  void Append(Hex number) { AppendDigits(number.value, 16); }
  void Append(const GUID& id);  // {6FCEE2D3-6D90-4F91-80E2-A5C7CAACA9D8}
  template <std::integral T> void Append(T number) { AppendDigits(number, 10); }

  template <class T> void AppendDigits(T number, int base) {
    char digits[24];
    char* end = std::to_chars(std::begin(digits), std::end(digits), number, base).ptr;
    std::copy(digits, end, Room(static_cast<std::size_t>(end - digits)));
  }

  // Claims the next `count` places, at most kCapacity.
  wchar_t* Room(std::size_t count) {
    if (used + count > kCapacity) Spill();
    used += count;
    return buffer + used - count;
  }
  void Spill();

  std::wstring spilled;
  std::size_t used = 0;
  wchar_t buffer[kCapacity];
};

template <class... Parts> std::wstring Cat(const Parts&... parts) {
  TextBuilder text;
  return text.Add(parts...).Take();
}

// Removes the prefix if the text begins with it.
inline bool StripPrefix(std::wstring_view& text, std::wstring_view prefix) {
  const bool found = text.starts_with(prefix);
  if (found) text.remove_prefix(prefix.size());
  return found;
}

}  // namespace VDS
