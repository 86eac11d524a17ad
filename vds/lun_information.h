// Identification data: what a LUN of an array and the host disk that shows it have in common.
#pragma once

#include "vds/task_memory.h"

namespace VDS {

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

// Whether the disk shows the LUN. Under the identity rule alone, two records that say nothing are the same device,
// and an unrelated disk would be formatted; here such a record matches nothing.
bool IsDiskOfLun(const VDS_LUN_INFORMATION& disk, const VDS_LUN_INFORMATION& lun);

// Equal for any two records that the identity rule finds equal.
std::size_t Fingerprint(const VDS_LUN_INFORMATION& information);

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

  // Keeps a copy of `fresh` and returns true if it describes another device.
  bool Update(const LunInformation& fresh);
};

}  // namespace VDS
