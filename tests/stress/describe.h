// A snapshot as text, for comparing two: every field but the generations, one record to a line.
#pragma once

#include <span>
#include <string>

#include "TalvekMgmt.h"
#include "sim/text.h"

namespace Talvek::Testing {
namespace Describing {

inline std::wstring Value(std::span<const std::uint8_t> bytes) { return Sim::Hex(bytes, Sim::kUpperDigits); }

// Takes only the bytes that the bundle's size covers; whatever lies behind them is not compared.
inline std::wstring Value(const ByteBundle& bundle) { return Value(std::span(bundle.data, bundle.size)); }

// Stops at the first null, or at the capacity if there is none, so leftovers behind the terminator
// make no difference and unterminated text is not overrun. The quotes mark where a value with
// spaces ends, which Blank in histories_test.cpp relies on.
inline std::wstring Value(const WChar (&text)[kTextCapacity]) {
  return L'"' + std::wstring(text, std::find(text, text + kTextCapacity, WChar())) + L'"';
}

template <class T>
concept Number = std::is_integral_v<T> || std::is_enum_v<T>;

// The cast lets enums through and gives all numbers one form. An unsigned 64-bit value above the
// signed range prints as negative, the largest as -1, but equal values still give equal text.
std::wstring Value(Number auto number) { return std::to_wstring(static_cast<long long>(number)); }

template <class Record> std::wstring Head(const wchar_t* title, const Record& record) {
  // The parentheses build a string first, since two plain character pointers cannot be added.
  return title + (L" size=" + Value(record.size)) + L" version=" + Value(record.version);
}

// Needs a parameter called record in the function that uses it. Blank finds records and fields by
// the leading space and the equals sign, so that " id=" does not match arrayId.
#define FIELD(name) (L" " #name "=" + Value(record.name))

inline std::wstring Lines(const PhysicalDisk& record) {
  return Head(L"      PhysicalDisk", record) + FIELD(id) + FIELD(arrayId) + FIELD(enclosure) + FIELD(slot) +
         FIELD(diskSize) + FIELD(largestFreeExtent) + FIELD(flags) + FIELD(status) + FIELD(health) + FIELD(busType) +
         FIELD(name) + FIELD(notReady) + FIELD(rebuilding) + L'\n';
}

inline std::wstring Lines(const VirtualDisk& record) {
  std::wstring text = Head(L"      VirtualDisk", record) + FIELD(id) + FIELD(arrayId) + FIELD(flags) + FIELD(status) +
                      FIELD(health) + FIELD(raidType) + FIELD(name) + FIELD(identification) + FIELD(osPath) +
                      FIELD(diskSize) + FIELD(deviceIdentifier) + FIELD(redundancyState) + FIELD(freeSize);
  // Members appear in the order stored, so the same drives in another order count as a difference.
  for (const ByteBundle& member : std::span(record.members, record.memberCount)) text += L" member=" + Value(member);
  return text + L'\n';
}

inline std::wstring Lines(const Array& record) {
  std::wstring text = Head(L"    Array", record) + FIELD(id) + FIELD(providerId) + FIELD(name) + FIELD(identification) +
                      FIELD(capabilities) + FIELD(status) + FIELD(health) + FIELD(slotsPerBus) + L'\n';
  // Disks follow their array's own line, indented one level deeper. A count of zero adds no line.
  for (const PhysicalDisk& disk : std::span(record.physicalDisks, record.physicalDiskCount)) text += Lines(disk);
  for (const VirtualDisk& disk : std::span(record.virtualDisks, record.virtualDiskCount)) text += Lines(disk);
  return text;
}

inline std::wstring Lines(const Provider& record) {
  std::wstring text =
      Head(L"  Provider", record) + FIELD(id) + FIELD(name) + FIELD(versionText) + FIELD(versionGuid) + L'\n';
  for (const Array& array : std::span(record.arrays, record.arrayCount)) text += Lines(array);
  return text;
}

#undef FIELD

}  // namespace Describing

inline std::wstring Describe(const Configuration& config) {
  std::wstring text = Describing::Head(L"Configuration", config) + L'\n';
  for (const Provider& provider : std::span(config.providers, config.providerCount)) {
    text += Describing::Lines(provider);
  }
  return text;
}

}  // namespace Talvek::Testing
