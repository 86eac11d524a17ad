/*
 * Formats hexadecimal digits, byte strings and GUIDs, and moves text from the builder's stack
 * buffer to its heap string when the buffer has no room.
 */
#include "vds/format.h"

namespace VDS {
namespace {

wchar_t* PutDigits(wchar_t* out, std::uint32_t value, int count) {
  // The highest digit comes first: for 0x2F and a count of 2, shift 4 gives 2, then shift 0 gives
  // F.
  for (int shift = 4 * (count - 1); shift >= 0; shift -= 4) *out++ = L"0123456789ABCDEF"[value >> shift & 0xF];
  return out;
}

}  // namespace

std::wstring HexBytes(std::span<const BYTE> bytes, std::wstring_view separator) {
  std::wstring text;
  for (const BYTE byte : bytes) {
    if (!text.empty()) text += separator;
    wchar_t digits[2];
    text.append(digits, PutDigits(digits, byte, 2));
  }
  return text;
}

void TextBuilder::Spill() {
  spilled.append(buffer, used);
  used = 0;
}

void TextBuilder::Append(std::wstring_view text) {
  if (text.size() <= kCapacity) {
    text.copy(Room(text.size()), text.size());
  } else {
    // What the buffer holds came earlier, so it must move before a text too long for Room is added
    // behind it.
    Spill();
    spilled += text;
  }
}

void TextBuilder::Append(const GUID& id) {
  // 32 digits, 4 hyphens and 2 braces.
  wchar_t* out = Room(38);
  *out++ = L'{';
  out = PutDigits(out, id.Data1, 8);
  *out++ = L'-';
  out = PutDigits(out, id.Data2, 4);
  *out++ = L'-';
  out = PutDigits(out, id.Data3, 4);
  for (int i = 0; i < 8; ++i) {
    if (i == 0 || i == 2) *out++ = L'-';
    out = PutDigits(out, id.Data4[i], 2);
  }
  *out = L'}';
}

}  // namespace VDS
