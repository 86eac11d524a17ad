// Identification data: what a LUN of an array and the host disk that shows it have in common.
#pragma once

#include <optional>

#include "vds/task_memory.h"

namespace VDS {

// What the own interface of a LUN (IVdsDisk) or of a disk (IVdsLun) last said of the other. A read that fails leaves
// it as it was, and only marks it as older than that read.
struct VdsWord {
  // Nothing: it has never answered. Unreadable: it offers the interface, which cannot be read, so it names somebody.
  enum class Says : unsigned char { Nothing, NoInterface, Names, Unreadable };
  Says says = Says::Nothing;
  VDS_OBJECT_ID named{};
  bool lastAskFailed = false;
  // What it names has shown another device since it was said, and VDS has not said it again.
  bool beforeItsDevice = false;

  bool Names(const VDS_OBJECT_ID& id) const { return says == Says::Names && named == id; }
  bool SaysTheSame(const VdsWord& other) const {
    return says == other.says && (says != Says::Names || named == other.named);
  }
};

// The m_version of a record that has not been read from VDS yet.
inline constexpr ULONG kNotRead = 0xFFFF;

inline std::span<VDS_STORAGE_IDENTIFIER> Identifiers(const VDS_LUN_INFORMATION& information) {
  return Items(information.m_deviceIdDescriptor.m_rgIdentifiers, information.m_deviceIdDescriptor.m_cIdentifiers);
}

inline std::span<VDS_INTERCONNECT> Interconnects(const VDS_LUN_INFORMATION& information) {
  return Items(information.m_rgInterconnects, information.m_cInterconnects);
}

inline std::span<const BYTE> Bytes(const VDS_STORAGE_IDENTIFIER& identifier) {
  return Items(identifier.m_rgbIdentifier, identifier.m_cbIdentifier);
}

VDS_LUN_INFORMATION& InitLunInformation(VDS_LUN_INFORMATION& information);
// The pointers are left as they were.
void FreeLunInformation(VDS_LUN_INFORMATION& information);
// A deep copy with every string cut to kMaxString. When it throws, the target is all zero.
void CopyLunInformation(VDS_LUN_INFORMATION& target, const VDS_LUN_INFORMATION& source);

// The identity rule: the same device type and inquiry strings, and each unique identifier of `first` found once in
// `second`, which may have more. Not symmetric.
bool LunInformationEqual(const VDS_LUN_INFORMATION& first, const VDS_LUN_INFORMATION& second);

inline bool operator==(const VDS_LUN_INFORMATION& a, const VDS_LUN_INFORMATION& b) { return LunInformationEqual(a, b); }

// Whether a record that has been read names one device: only a unique identifier does. Vendor, product and revision
// name a model, and some arrays give all their LUNs one serial number, or none.
bool NamesOneDevice(const VDS_LUN_INFORMATION& information);
// Whether it has an identifier that no other device may have (EUI-64, FC-PH name or SCSI name string), other than a
// placeholder of zeros or of ones.
bool HasUniqueIdentifier(const VDS_LUN_INFORMATION& information);

// Whether the disk may show the LUN: the identity rule, for records that name one device. Under the rule alone, two
// records that say nothing are the same device, and an unrelated disk would be formatted.
bool IsDiskOfLun(const VDS_LUN_INFORMATION& disk, const VDS_LUN_INFORMATION& lun);

// Whether two records give the same device type, vendor, product, revision and serial number.
bool SameInquiry(const VDS_LUN_INFORMATION& a, const VDS_LUN_INFORMATION& b);

// Whether two records that have been read show two devices: both carry unique identifiers of one type, and none of
// them is in both.
bool ShowOtherDevices(const VDS_LUN_INFORMATION& a, const VDS_LUN_INFORMATION& b);

// Equal for any two records that the identity rule finds equal.
std::size_t Fingerprint(const VDS_LUN_INFORMATION& information);

// Whether the two records carry one unique identifier in common, whatever else they say.
bool ShareUniqueIdentifier(const VDS_LUN_INFORMATION& a, const VDS_LUN_INFORMATION& b);
// Whether a record read anew may describe the device of the one before, though not in the same words (new firmware,
// say): they share a unique identifier, or both give one vendor, product and serial number and no unique identifiers of
// one type that differ.
bool SameDeviceAnew(const VDS_LUN_INFORMATION& before, const VDS_LUN_INFORMATION& fresh);
// One key for each unique identifier of the record: two records that share one share its key.
std::vector<std::size_t> UniqueIdentifierKeys(const VDS_LUN_INFORMATION& information);

// The vendor and product that a record gives, without the blanks that pad them. Nothing for a record that has not been
// read or gives neither.
struct Model {
  std::string vendor;
  std::string product;
  bool operator==(const Model&) const = default;
};
std::optional<Model> ModelOf(const VDS_LUN_INFORMATION& information);

// A key for the vendor, product and serial number that a record gives: two records that give the same three share it.
// Nothing for a record that has not been read or gives no serial number.
std::optional<std::size_t> InquiryKey(const VDS_LUN_INFORMATION& information);

// Whether a disk on `bus` cannot show a LUN of a provider of `provider`'s type: a USB, IEEE 1394, SATA, ATA, NVMe, SD
// or MMC disk is no disk of a Fibre Channel, iSCSI, SAS or hybrid array. An unknown bus or provider rules nothing out.
bool BusRulesOut(VDS_STORAGE_BUS_TYPE bus, std::optional<VDS_HWPROVIDER_TYPE> provider);

// Whether a disk of this identification may show the device of the other record: either has not been read, or both
// give one vendor and product and no unique identifiers of one type that differ.
bool MayShowDevice(const VDS_LUN_INFORMATION& disk, const VDS_LUN_INFORMATION& other);

// A record that owns everything it points to.
class LunInformation : public VDS_LUN_INFORMATION {
 public:
  explicit LunInformation(ULONG version = 0) : VDS_LUN_INFORMATION{.m_version = version} {}
  LunInformation(const LunInformation& source) : LunInformation() { CopyLunInformation(*this, source); }
  LunInformation& operator=(LunInformation source) noexcept {
    std::swap<VDS_LUN_INFORMATION>(*this, source);
    return *this;
  }
  ~LunInformation() { FreeLunInformation(*this); }

  // Keeps a copy of `fresh` and returns true if it describes another device. With `takeNewIdentifiers`, the same
  // device with other identifiers, such as one that a LUN reports only now, is kept too, but is no change. A disk's
  // record keeps the identifiers that it had: every one of them must be found in its LUN's. *stored is set whenever
  // the record was replaced.
  bool Update(const LunInformation& fresh, bool takeNewIdentifiers, bool* stored);
  // Lets go of the ways to reach the device, which tell nothing of which device it is.
  void DropInterconnects() noexcept;
};

}  // namespace VDS
