// Numbers and ids as they appear in the machine's names and paths.
#pragma once

#include <span>
#include <string>

#include "platform/win32.h"

namespace Sim {

// Writes bytes, numbers and GUIDs as hexadecimal text and narrows wide text to char; GuidText
// joins the results of both Hex overloads.
inline constexpr wchar_t kUpperDigits[] = L"0123456789ABCDEF";
inline constexpr wchar_t kLowerDigits[] = L"0123456789abcdef";

inline std::wstring Hex(std::span<const BYTE> bytes, const wchar_t* digits = kLowerDigits) {
  std::wstring text;
  for (const BYTE byte : bytes) text += {digits[byte >> 4], digits[byte & 0xF]};
  return text;
}

// Gives exactly width digits, highest first: Hex(0x2A, 4) is 002a, and Hex(0x12345, 4) loses its
// top digit and is 2345.
inline std::wstring Hex(DWORD value, int width) {
  std::wstring text;
  while (width-- > 0) text += kLowerDigits[(value >> (4 * width)) & 0xF];
  return text;
}

inline std::wstring GuidText(const GUID& id) {
  return L'{' + Hex(id.Data1, 8) + L'-' + Hex(id.Data2, 4) + L'-' + Hex(id.Data3, 4) + L'-' + Hex({id.Data4, 2}) +
         L'-' + Hex({id.Data4 + 2, 6}) + L'}';
}

inline std::string Ascii(std::wstring_view text) {
  std::string narrow;
  for (const wchar_t c : text) narrow += static_cast<char>(c);
  return narrow;
}

}  // namespace Sim
