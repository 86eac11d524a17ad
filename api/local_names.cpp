/*
 * Peels known prefixes, suffixes and labels off Windows device paths. DiskName, VolumeName and
 * VolumeIdentification return views into the caller's characters, so their results must not
 * outlive that buffer; DiskIdentification and OnThisHost build new strings. A path that lacks an
 * expected piece goes on unchanged to the next step, except in VolumeGuid, which then returns
 * nothing.
 */
#include "api/local_names.h"

#include "vds/format.h"

namespace Talvek {
namespace {

using VDS::StripPrefix;

// Ends before the brace, which VolumeIdentification keeps in its result and VolumeGuid counts in
// its offsets.
constexpr std::wstring_view kVolumePrefix = LR"(\\?\Volume)";
constexpr std::wstring_view kDiskInterfaceClass = L"#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// Of each row, the first spelling that occurs loses all but its "&".
constexpr std::wstring_view kFieldLabels[][3] = {
    {L"&Ven_", L"&VEN_", L"&ven_"},
    {L"&Prod_", L"&PROD_", L"&prod_"},
    {L"&Rev_", L"&REV_", L"&rev_"},
};

wchar_t Upper(wchar_t c) { return c >= L'a' && c <= L'z' ? static_cast<wchar_t>(c - L'a' + L'A') : c; }

// Only the text goes through Upper, so the prefix must be in capitals. A text shorter than the
// prefix never matches, since ranges of different lengths are unequal.
bool StripInAnyCase(std::wstring_view& text, std::wstring_view upperPrefix) {
  const bool found = std::ranges::equal(text.substr(0, upperPrefix.size()), upperPrefix, {}, Upper);
  if (found) text.remove_prefix(upperPrefix.size());
  return found;
}

void StripEnumerator(std::wstring_view& path) {
  // 7 is the length of USBSTOR, the longest enumerator. A shorter path stays whole, even if it
  // begins with IDE.
  if (path.size() < 7) return;
  for (const std::wstring_view enumerator : {L"USBSTOR", L"IDE", L"SCSI", L"SBP2", L"MPIO"}) {
    if (StripInAnyCase(path, enumerator)) return;
  }
}

void StripLabel(std::wstring& text, std::span<const std::wstring_view> spellings) {
  for (const std::wstring_view label : spellings) {
    if (const std::size_t at = text.find(label); at != std::wstring::npos) {
      // Erasing from at + 1 spares the "&": "&Ven_Acme" loses 4 characters and becomes "&Acme".
      text.erase(at + 1, label.size() - 1);
      return;
    }
  }
}

// Reads two digits for each byte of `out`, which must start at zero because the digits are shifted
// in: "6b" gives 6, then 6 << 4 | 11 = 0x6b. After a failure `out` may hold the digits read so
// far.
template <class Number> bool ParseHex(std::wstring_view text, std::size_t at, Number& out) {
  for (const wchar_t c : text.substr(at, 2 * sizeof out)) {
    const std::size_t digit = std::wstring_view(L"0123456789ABCDEF").find(Upper(c));
    if (digit == std::wstring_view::npos) return false;
    out = static_cast<Number>(std::size_t{out} << 4 | digit);
  }
  return true;
}

}  // namespace

std::wstring_view DiskName(std::wstring_view name) {
  StripPrefix(name, LR"(\\?\)");
  return name;
}

std::wstring DiskIdentification(std::wstring_view devicePath) {
  std::wstring_view path = DiskName(devicePath);
  // The order counts, as each step looks only at the start of what is left: usbstor#disk&ven_x,
  // #disk&ven_x, disk&ven_x, &ven_x.
  StripEnumerator(path);
  if (!StripPrefix(path, L"#")) StripPrefix(path, L"\\");
  StripInAnyCase(path, L"DISK");
  if (path.size() > kDiskInterfaceClass.size() && path.ends_with(kDiskInterfaceClass))
    path.remove_suffix(kDiskInterfaceClass.size());
  std::wstring text(path);
  for (const auto& spellings : kFieldLabels) StripLabel(text, spellings);
  return text;
}

std::wstring_view VolumeName(std::wstring_view deviceName) {
  // The first prefix stops short of the backslash with which the next one begins. Any of the three
  // may be absent.
  for (const wchar_t* prefix : {LR"(\\?)", LR"(\GLOBALROOT)", LR"(\Device\)"}) StripPrefix(deviceName, prefix);
  return deviceName;
}

std::wstring_view VolumeIdentification(std::wstring_view osVolumeName) {
  return osVolumeName.starts_with(LR"(\\?\Volume{)") ? osVolumeName.substr(kVolumePrefix.size()) : osVolumeName;
}

std::optional<GUID> VolumeGuid(std::wstring_view osVolumeName) {
  std::wstring_view text = osVolumeName;  // becomes {6b29fc40-ca47-1067-b31d-00dd010662da}
  // 38 is 32 digits, 4 hyphens and 2 braces; a path with a trailing backslash has 39 and gives
  // nothing.
  if (!StripPrefix(text, kVolumePrefix) || text.size() != 38) return std::nullopt;
  GUID guid{};
  bool valid = ParseHex(text, 1, guid.Data1) && ParseHex(text, 10, guid.Data2) && ParseHex(text, 15, guid.Data3);
  // The hyphen at 24 moves the later bytes by one: bytes 0 and 1 are at 20 and 22, byte 2 at 25,
  // byte 7 at 35.
  for (std::size_t i = 0; i < 8; ++i) valid = valid && ParseHex(text, (i < 2 ? 20 : 21) + 2 * i, guid.Data4[i]);
  return valid ? std::optional(guid) : std::nullopt;
}

std::wstring OnThisHost(const std::wstring& hostName, std::wstring_view text) {
  if (!hostName.empty()) return VDS::Cat(hostName, L'\\', text);
  WCHAR computer[MAX_COMPUTERNAME_LENGTH + 1] = {};
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  return GetComputerNameW(computer, &size) ? VDS::Cat(computer, L'\\', text) : std::wstring(text);
}

}  // namespace Talvek
