#include "vds/text.h"

#include <climits>
#include <cstring>
#include <locale>

#include "vds/lun_information.h"

namespace VDS {
namespace {

constexpr Name kHealths[] = {NAMED(VDS_H_UNKNOWN),
                             NAMED(VDS_H_HEALTHY),
                             NAMED(VDS_H_REBUILDING),
                             NAMED(VDS_H_STALE),
                             NAMED(VDS_H_FAILING),
                             NAMED(VDS_H_FAILING_REDUNDANCY),
                             NAMED(VDS_H_FAILED_REDUNDANCY),
                             NAMED(VDS_H_FAILED_REDUNDANCY_FAILING),
                             NAMED(VDS_H_FAILED),
                             NAMED(VDS_H_REPLACED),
                             NAMED(VDS_H_PENDING_FAILURE),
                             NAMED(VDS_H_DEGRADED)};

constexpr Name kBusTypes[] = {NAMED(VDSBusTypeUnknown),
                              NAMED(VDSBusTypeScsi),
                              NAMED(VDSBusTypeAtapi),
                              NAMED(VDSBusTypeAta),
                              NAMED(VDSBusType1394),
                              NAMED(VDSBusTypeSsa),
                              NAMED(VDSBusTypeFibre),
                              NAMED(VDSBusTypeUsb),
                              NAMED(VDSBusTypeRAID),
                              NAMED(VDSBusTypeiScsi),
                              NAMED(VDSBusTypeSas),
                              NAMED(VDSBusTypeSata),
                              NAMED(VDSBusTypeFileBackedVirtual)};

constexpr Name kIdentifierTypes[] = {NAMED(VDSStorageIdTypeVendorSpecific), NAMED(VDSStorageIdTypeVendorId),
                                     NAMED(VDSStorageIdTypeEUI64),          NAMED(VDSStorageIdTypeFCPHName),
                                     NAMED(VDSStorageIdTypePortRelative),   NAMED(VDSStorageIdTypeScsiNameString)};

constexpr Name kAddressTypes[] = {NAMED(VDS_IA_UNKNOWN), NAMED(VDS_IA_FCFS), NAMED(VDS_IA_FCPH),
                                  NAMED(VDS_IA_FCPH3),   NAMED(VDS_IA_MAC),  NAMED(VDS_IA_SCSI)};

constexpr Name kEvents[] = {NAMED(VDS_NF_PACK_ARRIVE),
                            NAMED(VDS_NF_PACK_DEPART),
                            NAMED(VDS_NF_PACK_MODIFY),
                            NAMED(VDS_NF_VOLUME_ARRIVE),
                            NAMED(VDS_NF_VOLUME_DEPART),
                            NAMED(VDS_NF_VOLUME_MODIFY),
                            NAMED(VDS_NF_VOLUME_REBUILDING_PROGRESS),
                            NAMED(VDS_NF_DISK_ARRIVE),
                            NAMED(VDS_NF_DISK_DEPART),
                            NAMED(VDS_NF_DISK_MODIFY),
                            NAMED(VDS_NF_PARTITION_ARRIVE),
                            NAMED(VDS_NF_PARTITION_DEPART),
                            NAMED(VDS_NF_PARTITION_MODIFY),
                            NAMED(VDS_NF_SUB_SYSTEM_ARRIVE),
                            NAMED(VDS_NF_SUB_SYSTEM_DEPART),
                            NAMED(VDS_NF_CONTROLLER_ARRIVE),
                            NAMED(VDS_NF_CONTROLLER_DEPART),
                            NAMED(VDS_NF_DRIVE_ARRIVE),
                            NAMED(VDS_NF_DRIVE_DEPART),
                            NAMED(VDS_NF_DRIVE_MODIFY),
                            NAMED(VDS_NF_LUN_ARRIVE),
                            NAMED(VDS_NF_LUN_DEPART),
                            NAMED(VDS_NF_LUN_MODIFY),
                            NAMED(VDS_NF_PORT_ARRIVE),
                            NAMED(VDS_NF_PORT_DEPART),
                            NAMED(VDS_NF_PORTAL_ARRIVE),
                            NAMED(VDS_NF_PORTAL_DEPART),
                            NAMED(VDS_NF_PORTAL_MODIFY),
                            NAMED(VDS_NF_TARGET_ARRIVE),
                            NAMED(VDS_NF_TARGET_DEPART),
                            NAMED(VDS_NF_TARGET_MODIFY),
                            NAMED(VDS_NF_PORTAL_GROUP_ARRIVE),
                            NAMED(VDS_NF_PORTAL_GROUP_DEPART),
                            NAMED(VDS_NF_PORTAL_GROUP_MODIFY),
                            NAMED(VDS_NF_SUB_SYSTEM_MODIFY),
                            NAMED(VDS_NF_DRIVE_LETTER_FREE),
                            NAMED(VDS_NF_DRIVE_LETTER_ASSIGN),
                            NAMED(VDS_NF_FILE_SYSTEM_MODIFY),
                            NAMED(VDS_NF_FILE_SYSTEM_FORMAT_PROGRESS),
                            NAMED(VDS_NF_MOUNT_POINTS_CHANGE),
                            NAMED(VDS_NF_FILE_SYSTEM_SHRINKING_PROGRESS),
                            NAMED(VDS_NF_SERVICE_OUT_OF_SYNC),
                            NAMED(VDS_NF_CONTROLLER_MODIFY),
                            NAMED(VDS_NF_CONTROLLER_REMOVED),
                            NAMED(VDS_NF_PORT_MODIFY),
                            NAMED(VDS_NF_PORT_REMOVED),
                            NAMED(VDS_NF_DRIVE_REMOVED)};

// One character for each byte.
std::wstring Widen(std::span<const BYTE> bytes) { return {bytes.begin(), bytes.end()}; }

std::wstring Widen(const char* text) {
  return Widen(Items(reinterpret_cast<const BYTE*>(text), text ? std::strlen(text) : 0));
}

std::wstring TwoDigits(BYTE value) { return Cat(value < 0x10 ? L"0" : L"", Hex(value)); }

std::wstring IdentifierText(const VDS_STORAGE_IDENTIFIER& identifier) {
  const std::span<const BYTE> bytes = Bytes(identifier);
  if (identifier.m_CodeSet == VDSStorageIdCodeSetAscii) return Widen(bytes);
  if (identifier.m_CodeSet == VDSStorageIdCodeSetUtf8 && !bytes.empty() && bytes.size() <= INT_MAX) {
    const auto* utf8 = reinterpret_cast<const char*>(bytes.data());
    const auto size = static_cast<int>(bytes.size());
    if (const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, size, nullptr, 0); length > 0) {
      std::wstring text(static_cast<std::size_t>(length), L'\0');
      if (MultiByteToWideChar(CP_UTF8, 0, utf8, size, text.data(), length) == 0) return {};
      return text.substr(0, text.find(L'\0'));
    }
  }
  return HexBytes(bytes, L":");
}

void DumpIdentity(const Lines& line, const VDS_LUN_INFORMATION& information) {
  line(L"SCSI Device Type, Modifier: ", TwoDigits(information.m_DeviceType), L",",
       TwoDigits(information.m_DeviceTypeModifier));
  line(L"Command Queueing: ", TrueFalse(information.m_bCommandQueueing));
  line(L"Bus Type: ", information.m_BusType);
  line(L"Vendor ID: ", Widen(information.m_szVendorId));
  line(L"Product ID: ", Widen(information.m_szProductId));
  line(L"Product Revision: ", Widen(information.m_szProductRevision));
  line(L"Serial Number: ", Widen(information.m_szSerialNumber));
  line(L"Disk Signature: ", information.m_diskSignature);
  line(L"Storage Identifiers");
  line(L"    Version: ", information.m_deviceIdDescriptor.m_version);
  int number = 0;
  for (const VDS_STORAGE_IDENTIFIER& identifier : Identifiers(information)) {
    line.Empty();
    line(L"    Identifier ", number++);
    line(L"    Type: ", NameOf(identifier.m_Type, kIdentifierTypes));
    line(L"    Identifier: ", IdentifierText(identifier));
  }
}

}  // namespace

std::wostream& operator<<(std::wostream& out, const GUID& id) {
  return out << L'{' << Cat(id).substr(1);  // a pending field width pads the brace alone
}

std::wostream& operator<<(std::wostream& out, VDS_HEALTH health) { return out << NameOf(health, kHealths); }

std::wostream& operator<<(std::wostream& out, VDS_STORAGE_BUS_TYPE type) { return out << BusTypeName(type); }

void WriteHexBytes(std::wostream& out, const BYTE* bytes, std::uint64_t count) {
  out << HexBytes(Items(bytes, count), L":");
}

std::wostream& operator<<(std::wostream& out, const VDS_NOTIFICATION& record) {
  const auto write = [&out](const auto& notice, const auto&... parts) -> std::wostream& {
    out << L"  Event: " << NotificationEventName(notice.ulEvent) << L'\n';
    return (out << ... << parts) << L'\n';
  };
  switch (record.objectType) {
    case VDS_NTT_UNKNOWN: return out << L"  VDS_NTT_UNKNOWN\n";
    case VDS_NTT_PACK: return write(record.Pack, L"  Pack ID: ", record.Pack.packId);
    case VDS_NTT_VOLUME:
      return write(record.Volume, L"  Volume ID: ", record.Volume.volumeId, L"\n  Plex ID: ", record.Volume.plexId,
                   L"\n  Percent Completed: ", record.Volume.ulPercentCompleted);
    case VDS_NTT_DISK: return write(record.Disk, L"  Disk ID: ", record.Disk.diskId);
    case VDS_NTT_SUB_SYSTEM: return write(record.SubSystem, L"  Subsystem ID: ", record.SubSystem.subSystemId);
    case VDS_NTT_CONTROLLER: return write(record.Controller, L"  Controller ID: ", record.Controller.controllerId);
    case VDS_NTT_DRIVE: return write(record.Drive, L"  Drive ID: ", record.Drive.driveId);
    case VDS_NTT_LUN: return write(record.Lun, L"  LUN ID: ", record.Lun.LunId);
    case VDS_NTT_PORT: return write(record.Port, L"  Port ID: ", record.Port.portId);
    case VDS_NTT_PORTAL: return write(record.Portal, L"  Portal ID: ", record.Portal.portalId);
    case VDS_NTT_TARGET: return write(record.Target, L"  Target ID: ", record.Target.targetId);
    case VDS_NTT_PORTAL_GROUP:
      return write(record.PortalGroup, L"  Portal Group ID: ", record.PortalGroup.portalGroupId);
    case VDS_NTT_PARTITION:
      return write(record.Partition, L"  Disk ID: ", record.Partition.diskId, L"\n  Offset: ",
                   record.Partition.ullOffset);
    case VDS_NTT_DRIVE_LETTER:
      return write(record.Letter, L"  Letter: ", record.Letter.wcLetter, L"\n  Volume ID: ", record.Letter.volumeId);
    case VDS_NTT_FILE_SYSTEM:
      return write(record.FileSystem, L"  Volume ID: ", record.FileSystem.volumeId, L"\n  Percent Completed: ",
                   record.FileSystem.dwPercentCompleted);
    case VDS_NTT_MOUNT_POINT: return write(record.MountPoint, L"  Volume ID: ", record.MountPoint.volumeId);
    case VDS_NTT_SERVICE: return write(record.Service, L"  Action: ", static_cast<LONG>(record.Service.action));
  }
  return out << L"  <<UNKNOWN>>\n";
}

const wchar_t* BusTypeName(VDS_STORAGE_BUS_TYPE type) { return NameOf(type, kBusTypes); }

std::wstring NotificationEventName(ULONG event) { return NameOf(event, kEvents, L"<<UNKNOWN>>"); }

std::wstring FormatSize(ULONGLONG size) {
  const auto bytes = static_cast<std::int64_t>(size);
  for (const auto& [shift, unit] : {std::pair{30, L'G'}, {20, L'M'}, {10, L'K'}}) {
    if (bytes != 0 && size % (1ULL << shift) == 0) return Cat(bytes >> shift, unit);
  }
  return Cat(bytes);
}

void DumpLunInformation(std::wostream& out, const std::wstring& indent, const VDS_LUN_INFORMATION& information) {
  if (information.m_version == 1) DumpIdentity(Lines(out, indent), information);
  int number = 0;
  for (const VDS_INTERCONNECT& interconnect : Interconnects(information)) {
    out << L'\n' << indent << L"    Interconnect " << number++ << L'\n';
    out << indent << L"    address type: " << NameOf(interconnect.m_addressType, kAddressTypes) << L'\n';
    // The missing indent of these two lines is part of the format.
    out << std::hex << L"    Port: ";
    WriteHexBytes(out, interconnect.m_pbPort, interconnect.m_cbPort);
    out << L"\n    Address: ";
    WriteHexBytes(out, interconnect.m_pbAddress, interconnect.m_cbAddress);
  }
}

std::wostringstream PlainStream() {
  std::wostringstream out;
  out.imbue(std::locale::classic());
  out.exceptions(std::ios::badbit);
  return out;
}

void Lines::Flags(const wchar_t* heading, ULONG flags, Names names) const {
  (*this)(heading);
  for (const Name& name : names) {
    if (flags & name.value) (*this)(L"  ", name.text);
  }
}

void Lines::StripeSizes(ULONG sizeFlags) const {
  std::wstring sizes;
  for (ULONG size = 1; size != 0; size <<= 1) {
    if (sizeFlags & size) sizes += L' ' + FormatSize(size);
  }
  (*this)(L"Stripe sizes:", sizes);
}

void Lines::DriveExtents(std::span<const VDS_DRIVE_EXTENT> extents) const {
  const Lines& line = *this;
  int number = 0;
  for (const VDS_DRIVE_EXTENT& extent : extents) {
    line.Empty();
    line(L"    Extent ", number++);
    line(L"    Drive: ", extent.id);
    line(L"    LUN: ", extent.LunId);
    line(L"    Size: ", FormatSize(extent.ullSize));
    line(L"    Used: ", TrueFalse(extent.bUsed));
  }
}

}  // namespace VDS
