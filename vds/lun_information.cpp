/*
 * Copies, frees and compares identification records to decide whether two of them describe one
 * device. The comparisons rest on two kinds of evidence: inquiry strings without their padding,
 * and unique identifiers compared byte by byte. A record marked kNotRead is no evidence, so the
 * tests that check for it answer as if nothing were known. The key functions hash the same data,
 * so equal keys only suggest a match. LunInformation owns its memory through the copy and free
 * functions here, and its Update uses the comparisons to decide whether a fresh record replaces
 * the stored one.
 */
#include "vds/lun_information.h"

#include <cstring>
#include <functional>
#include <string_view>

namespace VDS {
namespace {

// Copying, freeing, comparing and fingerprinting all walk this one list, so they cannot disagree
// about which strings a record has.
constexpr char* VDS_LUN_INFORMATION::*kInquiryStrings[] = {
    &VDS_LUN_INFORMATION::m_szVendorId, &VDS_LUN_INFORMATION::m_szProductId, &VDS_LUN_INFORMATION::m_szProductRevision,
    &VDS_LUN_INFORMATION::m_szSerialNumber};

std::string_view Trimmed(const char* text) {
  // The length is bounded by kMaxString, so a string without a terminator is not read past that.
  // Null reads as empty.
  return text ? std::string_view(text, TrimmedLength(text, strnlen(text, kMaxString))) : std::string_view();
}

// The pointers are left as they were.
void FreeInterconnects(const VDS_LUN_INFORMATION& information) {
  for (const VDS_INTERCONNECT& interconnect : Interconnects(information)) {
    CoTaskMemFree(interconnect.m_pbPort);
    CoTaskMemFree(interconnect.m_pbAddress);
  }
  CoTaskMemFree(information.m_rgInterconnects);
}

bool SameInquiryString(const char* a, const char* b) {
  // Null equals only null here, not an empty string, although Trimmed reads both as empty.
  if (!a || !b) return a == b;
  // A string that does not end within kMaxString equals nothing, not even itself.
  return strnlen(a, kMaxString) < kMaxString && strnlen(b, kMaxString) < kMaxString && Trimmed(a) == Trimmed(b);
}

// The other types of identifier may be shared by several devices.
bool IsUnique(const VDS_STORAGE_IDENTIFIER& identifier) {
  return identifier.m_cbIdentifier != 0 &&
         (identifier.m_Type == VDSStorageIdTypeEUI64 || identifier.m_Type == VDSStorageIdTypeFCPHName ||
          identifier.m_Type == VDSStorageIdTypeScsiNameString);
}

// A unique identifier other than a placeholder of zeros or of ones.
bool NamesItsDevice(const VDS_STORAGE_IDENTIFIER& identifier) {
  const std::span<const BYTE> bytes = Bytes(identifier);
  // all_of is true of an empty span, so an identifier without bytes names no device either.
  return IsUnique(identifier) && !std::ranges::all_of(bytes, [](BYTE b) { return b == 0x00; }) &&
         !std::ranges::all_of(bytes, [](BYTE b) { return b == 0xFF; });
}

bool SameShape(const VDS_STORAGE_IDENTIFIER& a, const VDS_STORAGE_IDENTIFIER& b) {
  return a.m_CodeSet == b.m_CodeSet && a.m_Type == b.m_Type && a.m_cbIdentifier == b.m_cbIdentifier;
}

bool SameIdentifier(const VDS_STORAGE_IDENTIFIER& a, const VDS_STORAGE_IDENTIFIER& b) {
  return SameShape(a, b) && std::ranges::equal(Bytes(a), Bytes(b));
}

// Gives the target an array of its own with the size of `source`, all zero.
template <class T> void AllocateLike(std::span<T> source, T*& items, ULONG& count) {
  // The count is set only once the allocation has succeeded. If that throws, a null pointer with a
  // count of zero is left, which FreeLunInformation can handle.
  items = AllocateItems<T>(source.size());
  count = static_cast<ULONG>(source.size());
}

void CopyBytes(std::span<BYTE> source, BYTE*& bytes, ULONG& count) {
  AllocateLike(source, bytes, count);
  std::ranges::copy(source, bytes);
}

// The target starts all zero and can be freed at every point.
void CopyInto(VDS_LUN_INFORMATION& target, const VDS_LUN_INFORMATION& source) {
  target.m_version = source.m_version;
  target.m_DeviceType = source.m_DeviceType;
  target.m_DeviceTypeModifier = source.m_DeviceTypeModifier;
  target.m_bCommandQueueing = source.m_bCommandQueueing;
  target.m_BusType = source.m_BusType;
  target.m_diskSignature = source.m_diskSignature;
  for (const auto field : kInquiryStrings) {
    // A null string stays null. As an empty string, it would make the copy unequal to its source.
    if (source.*field) target.*field = CoTaskDupStringA(source.*field, kMaxString);
  }

  VDS_STORAGE_DEVICE_ID_DESCRIPTOR& descriptor = target.m_deviceIdDescriptor;
  descriptor.m_version = source.m_deviceIdDescriptor.m_version;
  // The whole array belongs to the target before its elements are filled. If copying the second of
  // three identifiers throws, the first is freed and the other two still hold null, which
  // CoTaskMemFree ignores.
  AllocateLike(Identifiers(source), descriptor.m_rgIdentifiers, descriptor.m_cIdentifiers);
  for (ULONG i = 0; i < descriptor.m_cIdentifiers; ++i) {
    const VDS_STORAGE_IDENTIFIER& from = Identifiers(source)[i];
    VDS_STORAGE_IDENTIFIER& to = descriptor.m_rgIdentifiers[i];
    to.m_CodeSet = from.m_CodeSet;
    to.m_Type = from.m_Type;
    CopyBytes(Items(from.m_rgbIdentifier, from.m_cbIdentifier), to.m_rgbIdentifier, to.m_cbIdentifier);
  }

  AllocateLike(Interconnects(source), target.m_rgInterconnects, target.m_cInterconnects);
  for (ULONG i = 0; i < target.m_cInterconnects; ++i) {
    const VDS_INTERCONNECT& from = Interconnects(source)[i];
    VDS_INTERCONNECT& to = target.m_rgInterconnects[i];
    to.m_addressType = from.m_addressType;
    CopyBytes(Items(from.m_pbPort, from.m_cbPort), to.m_pbPort, to.m_cbPort);
    CopyBytes(Items(from.m_pbAddress, from.m_cbAddress), to.m_pbAddress, to.m_cbAddress);
  }
}

}  // namespace

bool SameInquiry(const VDS_LUN_INFORMATION& a, const VDS_LUN_INFORMATION& b) {
  return a.m_DeviceType == b.m_DeviceType && a.m_DeviceTypeModifier == b.m_DeviceTypeModifier &&
         std::ranges::all_of(kInquiryStrings, [&](auto field) { return SameInquiryString(a.*field, b.*field); });
}

// This only overwrites. Memory that the record still owns must be freed first, or it leaks.
VDS_LUN_INFORMATION& InitLunInformation(VDS_LUN_INFORMATION& information) { return information = {}; }

void FreeLunInformation(VDS_LUN_INFORMATION& information) {
  for (const auto field : kInquiryStrings) CoTaskMemFree(information.*field);
  // The bytes go before the array, because the array holds the only pointers to them.
  for (const VDS_STORAGE_IDENTIFIER& identifier : Identifiers(information)) CoTaskMemFree(identifier.m_rgbIdentifier);
  CoTaskMemFree(information.m_deviceIdDescriptor.m_rgIdentifiers);
  FreeInterconnects(information);
}

void CopyLunInformation(VDS_LUN_INFORMATION& target, const VDS_LUN_INFORMATION& source) {
  try {
    // The target is cleared before the source is read, so the two must be different records, and
    // the target must own nothing.
    CopyInto(InitLunInformation(target), source);
  } catch (...) {
    FreeLunInformation(target);
    // Freeing leaves the pointers dangling. The copy constructor of LunInformation delegates to
    // another constructor, so its destructor still runs after this throw and would free them a
    // second time.
    InitLunInformation(target);
    throw;
  }
}

bool LunInformationEqual(const VDS_LUN_INFORMATION& first, const VDS_LUN_INFORMATION& second) {
  const VDS_STORAGE_DEVICE_ID_DESCRIPTOR& a = first.m_deviceIdDescriptor;
  const VDS_STORAGE_DEVICE_ID_DESCRIPTOR& b = second.m_deviceIdDescriptor;
  if (!SameInquiry(first, second)) return false;
  // Either both records list identifiers or neither does. The numbers may differ: 2 against 5
  // passes.
  if ((a.m_cIdentifiers == 0) != (b.m_cIdentifiers == 0) || !a.m_rgIdentifiers != !b.m_rgIdentifiers) return false;

  std::size_t relevant = 0;
  std::size_t matchingPairs = 0;
  for (const VDS_STORAGE_IDENTIFIER& identifier : Identifiers(first)) {
    // Placeholders of zeros or of ones count here, unlike in the tests that use NamesItsDevice.
    if (!IsUnique(identifier)) continue;
    ++relevant;
    for (const VDS_STORAGE_IDENTIFIER& other : Identifiers(second)) {
      if (!SameShape(identifier, other)) continue;
      if (!identifier.m_rgbIdentifier || !other.m_rgbIdentifier) return false;
      if (SameIdentifier(identifier, other)) ++matchingPairs;
    }
  }
  // If `first` lists A and B and `second` lists A, B and C, 2 pairs match 2 relevant identifiers
  // and the records are equal. The other way round, 2 pairs face 3 and they are not. Without
  // unique identifiers it is 0 against 0, and the inquiry data alone decides.
  return matchingPairs == relevant;
}

bool HasUniqueIdentifier(const VDS_LUN_INFORMATION& information) {
  return std::ranges::any_of(Identifiers(information), NamesItsDevice);
}

bool ShowOtherDevices(const VDS_LUN_INFORMATION& a, const VDS_LUN_INFORMATION& b) {
  if (a.m_version == kNotRead || b.m_version == kNotRead) return false;
  bool comparable = false;
  for (const VDS_STORAGE_IDENTIFIER& mine : Identifiers(a)) {
    if (!NamesItsDevice(mine)) continue;
    for (const VDS_STORAGE_IDENTIFIER& theirs : Identifiers(b)) {
      // Only identifiers of one type can contradict each other: a device may well carry an EUI-64
      // and an FC-PH name that differ.
      if (!NamesItsDevice(theirs) || mine.m_Type != theirs.m_Type) continue;
      // One shared identifier outweighs any that differ, even if an earlier pair has already set
      // `comparable`.
      if (SameIdentifier(mine, theirs)) return false;
      comparable = true;
    }
  }
  return comparable;
}

bool NamesOneDevice(const VDS_LUN_INFORMATION& information) {
  return information.m_version != kNotRead && HasUniqueIdentifier(information);
}

bool IsDiskOfLun(const VDS_LUN_INFORMATION& disk, const VDS_LUN_INFORMATION& lun) {
  // The order matters: each unique identifier of the disk is looked for in the LUN, which may
  // report more.
  return NamesOneDevice(disk) && NamesOneDevice(lun) && disk == lun;
}

std::size_t Fingerprint(const VDS_LUN_INFORMATION& information) {
  // Identifiers stay out of the hash, because records that the identity rule finds equal may list
  // different numbers of them.
  std::size_t hash = 0;
  for (const auto field : kInquiryStrings)
    hash = hash * 31 + std::hash<std::string_view>()(Trimmed(information.*field));
  return hash;
}

bool ShareUniqueIdentifier(const VDS_LUN_INFORMATION& a, const VDS_LUN_INFORMATION& b) {
  if (a.m_version == kNotRead || b.m_version == kNotRead) return false;
  return std::ranges::any_of(Identifiers(a), [&](const VDS_STORAGE_IDENTIFIER& mine) {
    return NamesItsDevice(mine) && std::ranges::any_of(Identifiers(b), [&](const VDS_STORAGE_IDENTIFIER& theirs) {
             // `theirs` needs no test of its own: with the same type, length and bytes as `mine`,
             // it is no placeholder either.
             return SameIdentifier(mine, theirs);
           });
  });
}

bool SameDeviceAnew(const VDS_LUN_INFORMATION& before, const VDS_LUN_INFORMATION& fresh) {
  // The strongest evidence comes first. A shared identifier settles it even if the strings have
  // changed, and differing ones rule it out before the serial number is considered.
  if (ShareUniqueIdentifier(before, fresh)) return true;
  if (before.m_version == kNotRead || ShowOtherDevices(before, fresh)) return false;
  // Without this check, two records with an empty serial number would match on their model alone.
  // The revision is not compared, since new firmware may change it.
  return !Trimmed(before.m_szSerialNumber).empty() && ModelOf(before) == ModelOf(fresh) &&
         SameInquiryString(before.m_szSerialNumber, fresh.m_szSerialNumber);
}

std::vector<std::size_t> UniqueIdentifierKeys(const VDS_LUN_INFORMATION& information) {
  std::vector<std::size_t> keys;
  if (information.m_version == kNotRead) return keys;
  for (const VDS_STORAGE_IDENTIFIER& identifier : Identifiers(information)) {
    if (!NamesItsDevice(identifier)) continue;
    const std::span<const BYTE> bytes = Bytes(identifier);
    const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // The code set is not part of the key, so identifiers that SameIdentifier tells apart may
    // share one. A match by key still has to be confirmed.
    const std::size_t key = std::hash<std::string_view>()(text) * 31 + identifier.m_Type;
    // An identifier listed twice gives one key.
    if (!std::ranges::count(keys, key)) keys.push_back(key);
  }
  return keys;
}

std::optional<Model> ModelOf(const VDS_LUN_INFORMATION& information) {
  Model model{std::string(Trimmed(information.m_szVendorId)), std::string(Trimmed(information.m_szProductId))};
  // One of the two is enough: an empty vendor with a product is still a model.
  if (information.m_version == kNotRead || (model.vendor.empty() && model.product.empty())) return std::nullopt;
  return model;
}

std::optional<std::size_t> InquiryKey(const VDS_LUN_INFORMATION& information) {
  const std::string_view serial = Trimmed(information.m_szSerialNumber);
  // Otherwise all records of one model without a serial number would share a key.
  if (information.m_version == kNotRead || serial.empty()) return std::nullopt;
  const std::hash<std::string_view> hash;
  return (hash(Trimmed(information.m_szVendorId)) * 31 + hash(Trimmed(information.m_szProductId))) * 31 + hash(serial);
}

bool BusRulesOut(VDS_STORAGE_BUS_TYPE bus, std::optional<VDS_HWPROVIDER_TYPE> provider) {
  // An unknown provider makes this false, so no bus is ruled out. An NVMe disk is ruled out for an
  // iSCSI provider, but a disk on a SAS bus is not.
  const bool ofAnArray = provider && (*provider == VDS_HWT_FIBRE_CHANNEL || *provider == VDS_HWT_ISCSI ||
                                      *provider == VDS_HWT_SAS || *provider == VDS_HWT_HYBRID);
  switch (bus) {
    case VDSBusTypeUsb:
    case VDSBusType1394:
    case VDSBusTypeSata:
    case VDSBusTypeAta:
    case VDSBusTypeNVMe:
    case VDSBusTypeSd:
    case VDSBusTypeMmc: return ofAnArray;
    default: return false;
  }
}

bool MayShowDevice(const VDS_LUN_INFORMATION& disk, const VDS_LUN_INFORMATION& other) {
  // An unread record cannot exclude anything, so the answer is yes until both have been read.
  if (disk.m_version == kNotRead || other.m_version == kNotRead) return true;
  // Two records that give neither vendor nor product both yield nullopt, which compares equal, so
  // they are not told apart by model.
  return ModelOf(disk) == ModelOf(other) && !ShowOtherDevices(disk, other);
}

bool LunInformation::Update(const LunInformation& fresh, bool takeNewIdentifiers, bool* stored) {
  // The stored record comes first, so identifiers that only `fresh` has do not make the two
  // unequal. *stored is only ever set to true here; the caller must start it at false.
  if (LunInformationEqual(*this, fresh)) {
    // The rule looks only for the stored identifiers in the fresh record. One that the device reports only now would
    // be missing when a disk is compared with this record.
    if (takeNewIdentifiers && !std::ranges::equal(Identifiers(*this), Identifiers(fresh), SameIdentifier)) {
      *this = fresh;
      *stored = true;
    }
    return false;
  }
  // Some records are unequal even to their own copy (an over-long string, an identifier listed twice). Those must
  // not count as a change at every refresh.
  LunInformation copy(fresh);
  // The stored strings were cut when they were copied, so they are compared with a copy that was
  // cut the same way. An identifier listed twice gives 4 pairs against 2 relevant ones in
  // LunInformationEqual, but here the lists are compared element by element and match.
  if (SameInquiry(*this, copy) && std::ranges::equal(Identifiers(*this), Identifiers(copy), SameIdentifier)) {
    return false;
  }
  // The copy was finished before this point, so a failed allocation leaves the stored record
  // untouched. After the swap, `copy` holds the old data and frees it on return. Naming the base
  // type swaps the plain fields without another deep copy.
  std::swap<VDS_LUN_INFORMATION>(*this, copy);
  *stored = true;
  return true;
}

void LunInformation::DropInterconnects() noexcept {
  FreeInterconnects(*this);
  // FreeInterconnects leaves the pointer and the count as they were. Unless both are reset, the
  // destructor would walk and free the same array again.
  m_rgInterconnects = nullptr;
  m_cInterconnects = 0;
}

}  // namespace VDS
