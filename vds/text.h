// VDS values as text, and the writer of dump lines.
#pragma once

#include <ostream>
#include <span>
#include <sstream>
#include <string>

#include "platform/vds.h"
#include "vds/format.h"

namespace VDS {

// One row of a table of value or flag names.
struct Name {
  template <class T> constexpr Name(T value, const wchar_t* text) : value(static_cast<ULONG>(value)), text(text) {}
  ULONG value;
  const wchar_t* text;
};
using Names = std::span<const Name>;

// The row that shows a constant under its own name.
#define NAMED(constant) ::VDS::Name(constant, L"" #constant)

template <class T> const wchar_t* NameOf(T value, Names names, const wchar_t* otherwise = L"<<UNDEFINED>>") {
  for (const Name& name : names) {
    if (name.value == static_cast<ULONG>(value)) return name.text;
  }
  return otherwise;
}

inline const wchar_t* TrueFalse(bool value) { return value ? L"true" : L"false"; }

// These leave the stream's base, case and fill as they were, and do not depend on them.
std::wostream& operator<<(std::wostream& out, const GUID& id);
std::wostream& operator<<(std::wostream& out, VDS_HEALTH health);
std::wostream& operator<<(std::wostream& out, VDS_STORAGE_BUS_TYPE type);
void WriteHexBytes(std::wostream& out, const BYTE* bytes, std::uint64_t count);

// Numbers come out in the stream's base.
std::wostream& operator<<(std::wostream& out, const VDS_NOTIFICATION& record);

const wchar_t* BusTypeName(VDS_STORAGE_BUS_TYPE type);
std::wstring NotificationEventName(ULONG event);

// "1G", "1536M", "3K" or "512": the largest unit that divides the size.
std::wstring FormatSize(ULONGLONG size);

// With interconnects, the last "Address" line is left open and the stream is left in hexadecimal.
void DumpLunInformation(std::wostream& out, const std::wstring& indent, const VDS_LUN_INFORMATION& information);

// Ignores the host's global locale, and throws when memory runs out instead of going silently bad.
std::wostringstream PlainStream();

// Writes the lines of a dump: the indent, the parts, a line end. Numbers are decimal.
class Lines {
 public:
  Lines(std::wostream& out, const std::wstring& indent) : out(out), indent(indent) {}

  template <class... Parts> void operator()(const Parts&... parts) const {
    out << std::dec << indent;
    (Write(parts), ...);
    out << L'\n';
  }

  void Empty() const { out << L'\n'; }

  // The heading, then a line for each set flag that has a name, in the table's order.
  void Flags(const wchar_t* heading, ULONG flags, Names names) const;
  void StripeSizes(ULONG sizeFlags) const;
  void DriveExtents(std::span<const VDS_DRIVE_EXTENT> extents) const;

  template <class Items> void List(const wchar_t* heading, const Items& items) const {
    (*this)(heading);
    if (items.empty()) (*this)(L"  (none)");
    for (const auto& item : items) (*this)(L"  ", item);
  }

 private:
  void Write(wchar_t* text) const { out << Text(text); }
  template <class Part> void Write(const Part& part) const { out << part; }

  std::wostream& out;
  const std::wstring& indent;
};

}  // namespace VDS
