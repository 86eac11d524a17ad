// Conversions between UTF-8 and UTF-16.
#include "platform/posix/internal.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Takes one character off the front of the text.
char32_t TakeUtf8(std::string_view& text) {
  const auto lead = static_cast<unsigned char>(text.front());
  text.remove_prefix(1);
  if (lead < 0x80) return lead;
  // 0x80 to 0xBF are trailing bytes, 0xC0 and 0xC1 could only begin overlong forms, and leads
  // above 0xF4 lie beyond U+10FFFF.
  if (lead < 0xC2 || lead > 0xF4) return kReplacement;
  const int trailing = lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
  // The mask keeps the lead's payload: 0x1F, 0x0F or 0x07 for one, two or three trailing bytes. E2
  // 82 AC gives 2, then 0x82, then 0x20AC.
  char32_t c = lead & (0x3FU >> trailing);
  for (int i = 0; i < trailing; ++i) {
    // The byte that does not fit stays in the text and is read as the start of the next character.
    if (text.empty() || (text.front() & 0xC0) != 0x80) return kReplacement;
    c = c << 6 | (text.front() & 0x3FU);
    text.remove_prefix(1);
  }
  // The least value that needs this many trailing bytes; anything lower is an overlong form.
  constexpr char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
  return c < kLeast[trailing] || c > 0x10FFFF || IsSurrogate(c) ? kReplacement : c;
}

char32_t TakeUtf16(std::wstring_view& text) {
  const auto unit = static_cast<char32_t>(text.front());
  text.remove_prefix(1);
  if (!IsSurrogate(unit)) return unit;
  // A low surrogate in front, or a high one without a low one behind it, is replaced alone; the
  // following unit stays.
  if (unit >= 0xDC00 || text.empty() || (text.front() & 0xFC00) != 0xDC00) return kReplacement;
  const auto low = static_cast<char32_t>(text.front());
  text.remove_prefix(1);
  // D83D DE00 gives 0x10000 + (0x3D << 10 | 0x200) = 0x1F600.
  return 0x10000 + ((unit & 0x3FF) << 10 | (low & 0x3FF));
}

// A capacity of 0 asks for the length alone.
template <class Char> int Deliver(const std::basic_string<Char>& text, Char* out, int capacity) {
  const auto length = static_cast<int>(text.size());
  if (capacity == 0) return length;
  if (capacity < length) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // No NUL is added, as the callers work with explicit lengths.
  text.copy(out, text.size());
  return length;
}

}  // namespace

std::string Posix::ToUtf8(std::wstring_view text) {
  std::string out;
  while (!text.empty()) {
    const char32_t c = TakeUtf16(text);
    const int trailing = c < 0x80 ? 0 : c < 0x800 ? 1 : c < 0x10000 ? 2 : 3;
    constexpr char32_t kLead[] = {0, 0xC0, 0xE0, 0xF0};
    // The lead byte takes the top bits and the loop the rest, six at a time: 0x20AC becomes E2 82
    // AC.
    out += static_cast<char>(kLead[trailing] | c >> 6 * trailing);
    for (int i = trailing - 1; i >= 0; --i) out += static_cast<char>(0x80 | (c >> 6 * i & 0x3F));
  }
  return out;
}

int MultiByteToWideChar(UINT, DWORD, const char* text, int length, LPWSTR out, int capacity) {
  std::wstring wide;
  for (std::string_view rest(text, static_cast<std::size_t>(length)); !rest.empty();) {
    const char32_t c = TakeUtf8(rest);
    // Above U+FFFF a pair is needed: 0x1F600 gives D83D here and DE00 below. The low half needs no
    // subtraction, because 0x10000 has no bits among the lowest ten.
    if (c >= 0x10000) wide += static_cast<wchar_t>(0xD800 | (c - 0x10000) >> 10);
    wide += static_cast<wchar_t>(c >= 0x10000 ? 0xDC00 | (c & 0x3FF) : c);
  }
  return Deliver(wide, out, capacity);
}

int WideCharToMultiByte(UINT, DWORD, LPCWSTR text, int length, char* out, int capacity, const char*, BOOL*) {
  return Deliver(Posix::ToUtf8({text, static_cast<std::size_t>(length)}), out, capacity);
}
