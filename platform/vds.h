// The 64-bit binary interface of the Virtual Disk Service, as far as this project uses it.
// The order of fields and of methods is the interface: never sort, insert or remove.
#pragma once

#include "platform/win32.h"

using VDS_OBJECT_ID = GUID;

// The class to pass to CoCreateInstance. Its object answers as IVdsServiceLoader, which in turn
// hands out the IVdsService.
inline constexpr CLSID CLSID_VdsLoader{0x9C38ED61, 0xD565, 0x4728, {0xAE, 0xEE, 0xC8, 0x09, 0x52, 0xF0, 0xEC, 0xDE}};

// ---- Values. The underlying type is fixed because providers do return numbers outside these lists.

enum VDS_ASYNC_OUTPUT_TYPE : LONG {
  // The value says which member of the union in VDS_ASYNC_OUTPUT may be read. Kinds without a
  // member there, such as VDS_ASYNCOUT_FORMAT, bring no further data.
  VDS_ASYNCOUT_UNKNOWN = 0,
  VDS_ASYNCOUT_CREATEVOLUME = 1,
  VDS_ASYNCOUT_EXTENDVOLUME = 2,
  VDS_ASYNCOUT_SHRINKVOLUME = 3,
  VDS_ASYNCOUT_ADDVOLUMEPLEX = 4,
  VDS_ASYNCOUT_BREAKVOLUMEPLEX = 5,
  VDS_ASYNCOUT_REMOVEVOLUMEPLEX = 6,
  VDS_ASYNCOUT_REPAIRVOLUMEPLEX = 7,
  VDS_ASYNCOUT_RECOVERPACK = 8,
  VDS_ASYNCOUT_REPLACEDISK = 9,
  VDS_ASYNCOUT_CREATEPARTITION = 10,
  VDS_ASYNCOUT_CLEAN = 11,
  // The numbers go by area and leave gaps: volumes and disks from 1, LUNs from 50, targets and
  // portals from 60, virtual disks from 200. They cannot index a dense table.
  VDS_ASYNCOUT_CREATELUN = 50,
  VDS_ASYNCOUT_ADDLUNPLEX = 52,
  VDS_ASYNCOUT_REMOVELUNPLEX = 53,
  VDS_ASYNCOUT_EXTENDLUN = 54,
  VDS_ASYNCOUT_SHRINKLUN = 55,
  VDS_ASYNCOUT_RECOVERLUN = 56,
  VDS_ASYNCOUT_LOGINTOTARGET = 60,
  VDS_ASYNCOUT_LOGOUTFROMTARGET = 61,
  VDS_ASYNCOUT_CREATETARGET = 62,
  VDS_ASYNCOUT_CREATEPORTALGROUP = 63,
  VDS_ASYNCOUT_DELETETARGET = 64,
  VDS_ASYNCOUT_ADDPORTAL = 65,
  VDS_ASYNCOUT_REMOVEPORTAL = 66,
  VDS_ASYNCOUT_DELETEPORTALGROUP = 67,
  VDS_ASYNCOUT_FORMAT = 101,
  VDS_ASYNCOUT_CREATE_VDISK = 200,
  VDS_ASYNCOUT_ATTACH_VDISK = 201,
  VDS_ASYNCOUT_COMPACT_VDISK = 202,
  VDS_ASYNCOUT_MERGE_VDISK = 203,
  VDS_ASYNCOUT_EXPAND_VDISK = 204,
};

// The status lists mostly share their numbers: where the names exist, 1 is online, 4 offline and 5
// failed. VDS_HBAPORT_STATUS is the exception, so its values need their own translation.
enum VDS_CONTROLLER_STATUS : LONG {
  VDS_CS_UNKNOWN = 0,
  VDS_CS_ONLINE = 1,
  VDS_CS_NOT_READY = 2,
  VDS_CS_OFFLINE = 4,
  VDS_CS_FAILED = 5,
  VDS_CS_REMOVED = 8,
};

// Tells what a stretch of a disk holds, with VDS_DET_FREE for space in no use. The last value is
// far from the others, so a table indexed by type would not do.
enum VDS_DISK_EXTENT_TYPE : LONG {
  VDS_DET_UNKNOWN = 0,
  VDS_DET_FREE = 1,
  VDS_DET_DATA = 2,
  VDS_DET_OEM = 3,
  VDS_DET_ESP = 4,
  VDS_DET_MSR = 5,
  VDS_DET_LDM = 6,
  VDS_DET_CLUSTER = 7,
  VDS_DET_UNUSABLE = 32767,
};

// Offline is 4 although it is listed last; 3 means no media here and in VDS_VOLUME_STATUS, but is
// not a named value for controllers or drives.
enum VDS_DISK_STATUS : LONG {
  VDS_DS_UNKNOWN = 0,
  VDS_DS_ONLINE = 1,
  VDS_DS_NOT_READY = 2,
  VDS_DS_NO_MEDIA = 3,
  VDS_DS_FAILED = 5,
  VDS_DS_MISSING = 6,
  VDS_DS_OFFLINE = 4,
};

// Number for number the same as VDS_CONTROLLER_STATUS, yet a type of its own because the two
// describe different objects.
enum VDS_DRIVE_STATUS : LONG {
  VDS_DRS_UNKNOWN = 0,
  VDS_DRS_ONLINE = 1,
  VDS_DRS_NOT_READY = 2,
  VDS_DRS_OFFLINE = 4,
  VDS_DRS_FAILED = 5,
  VDS_DRS_REMOVED = 8,
};

// Unknown and raw are different answers: 0 says that the type was not determined, 1 names the raw
// type. Format takes these values as well, as its first argument.
enum VDS_FILE_SYSTEM_TYPE : LONG {
  VDS_FST_UNKNOWN = 0,
  VDS_FST_RAW = 1,
  VDS_FST_FAT = 2,
  VDS_FST_FAT32 = 3,
  VDS_FST_NTFS = 4,
  VDS_FST_CDFS = 5,
  VDS_FST_UDF = 6,
  VDS_FST_EXFAT = 7,
  VDS_FST_CSVFS = 8,
  VDS_FST_REFS = 9,
};

// Starts at 1, so the 0 of a zero-filled record is none of the named values, not even
// VDS_HPS_UNKNOWN. Online is 2 here and not 1.
enum VDS_HBAPORT_STATUS : LONG {
  VDS_HPS_UNKNOWN = 1,
  VDS_HPS_ONLINE = 2,
  VDS_HPS_OFFLINE = 3,
  VDS_HPS_BYPASSED = 4,
  VDS_HPS_DIAGNOSTICS = 5,
  VDS_HPS_LINKDOWN = 6,
  VDS_HPS_ERROR = 7,
  VDS_HPS_LOOPBACK = 8,
};

// Like the port status, it has its unknown at 1. The numbers 4 and 10 to 20 in between are not
// used as a run: 4 has no name, and 10 is followed by 20.
enum VDS_HBAPORT_TYPE : LONG {
  VDS_HPT_UNKNOWN = 1,
  VDS_HPT_OTHER = 2,
  VDS_HPT_NOTPRESENT = 3,
  VDS_HPT_NPORT = 5,
  VDS_HPT_NLPORT = 6,
  VDS_HPT_FLPORT = 7,
  VDS_HPT_FPORT = 8,
  VDS_HPT_EPORT = 9,
  VDS_HPT_GPORT = 10,
  VDS_HPT_LPORT = 20,
  VDS_HPT_PTP = 21,
};

// The numbers are not a scale of severity: 1 is healthy, 8 failed, 9 replaced and 11 degraded.
// Compare for equality, never with less or greater.
enum VDS_HEALTH : LONG {
  VDS_H_UNKNOWN = 0,
  VDS_H_HEALTHY = 1,
  VDS_H_REBUILDING = 2,
  VDS_H_STALE = 3,
  VDS_H_FAILING = 4,
  VDS_H_FAILING_REDUNDANCY = 5,
  VDS_H_FAILED_REDUNDANCY = 6,
  VDS_H_FAILED_REDUNDANCY_FAILING = 7,
  VDS_H_FAILED = 8,
  VDS_H_REPLACED = 9,
  VDS_H_PENDING_FAILURE = 10,
  VDS_H_DEGRADED = 11,
};

// One value per provider or path. The VDS_ITF flags express the first four as bits, so the two
// sets must not be mixed.
enum VDS_HWPROVIDER_TYPE : LONG {
  VDS_HWT_UNKNOWN = 0,
  VDS_HWT_PCI_RAID = 1,
  VDS_HWT_FIBRE_CHANNEL = 2,
  VDS_HWT_ISCSI = 3,
  VDS_HWT_SAS = 4,
  VDS_HWT_HYBRID = 5,
};

// Says how to read the address bytes of a VDS_INTERCONNECT, which carry no type of their own.
enum VDS_INTERCONNECT_ADDRESS_TYPE : LONG {
  VDS_IA_UNKNOWN = 0,
  VDS_IA_FCFS = 1,
  VDS_IA_FCPH = 2,
  VDS_IA_FCPH3 = 3,
  VDS_IA_MAC = 4,
  VDS_IA_SCSI = 5,
};

// The authentication argument of IVdsIscsiInitiatorAdapter::LoginToTarget. Zero is a valid choice
// and means none.
enum VDS_ISCSI_AUTH_TYPE : LONG {
  VDS_IAT_NONE = 0,
  VDS_IAT_CHAP = 1,
  VDS_IAT_MUTUAL_CHAP = 2,
};

// The first argument of LoginToTarget. Zero is a manual login, so a value left at zero still asks
// for something definite.
enum VDS_ISCSI_LOGIN_TYPE : LONG {
  VDS_ILT_MANUAL = 0,
  VDS_ILT_PERSISTENT = 1,
  VDS_ILT_BOOT = 2,
};

// Reported for disks too, as VDS_DISK_PROP::ReserveMode, despite the LUN in its name.
enum VDS_LUN_RESERVE_MODE : LONG {
  VDS_LRM_NONE = 0,
  VDS_LRM_EXCLUSIVE_RW = 1,
  VDS_LRM_EXCLUSIVE_RO = 2,
  VDS_LRM_SHARED_RO = 3,
  VDS_LRM_SHARED_RW = 4,
};

// The numbers of VDS_CONTROLLER_STATUS without the 8 for a removed object.
enum VDS_LUN_STATUS : LONG {
  VDS_LS_UNKNOWN = 0,
  VDS_LS_ONLINE = 1,
  VDS_LS_NOT_READY = 2,
  VDS_LS_OFFLINE = 4,
  VDS_LS_FAILED = 5,
};

// Values 10 to 14 equal those of VDS_VOLUME_TYPE, simple to parity. From 15 on each RAID level has
// a number, and the RAID flags below follow the same order.
enum VDS_LUN_TYPE : LONG {
  VDS_LT_UNKNOWN = 0,
  VDS_LT_DEFAULT = 1,
  VDS_LT_FAULT_TOLERANT = 2,
  VDS_LT_NON_FAULT_TOLERANT = 3,
  VDS_LT_SIMPLE = 10,
  VDS_LT_SPAN = 11,
  VDS_LT_STRIPE = 12,
  VDS_LT_MIRROR = 13,
  VDS_LT_PARITY = 14,
  VDS_LT_RAID2 = 15,
  VDS_LT_RAID3 = 16,
  VDS_LT_RAID4 = 17,
  VDS_LT_RAID5 = 18,
  VDS_LT_RAID6 = 19,
  VDS_LT_RAID01 = 20,
  VDS_LT_RAID03 = 21,
  VDS_LT_RAID05 = 22,
  VDS_LT_RAID10 = 23,
  VDS_LT_RAID15 = 24,
  VDS_LT_RAID30 = 25,
  VDS_LT_RAID50 = 26,
  VDS_LT_RAID51 = 27,
  VDS_LT_RAID53 = 28,
  VDS_LT_RAID60 = 29,
  VDS_LT_RAID61 = 30,
};

// These names carry no prefix and are unscoped, so they land in the global namespace: another
// `Ping` there would clash. No value is 0.
enum VDS_MAINTENANCE_OPERATION : LONG {
  BlinkLight = 1,
  BeepAlarm = 2,
  SpinDown = 3,
  SpinUp = 4,
  Ping = 5,
};

// Selects the union member of VDS_NOTIFICATION. The numbers agree with VDS_OBJECT_TYPE for the
// kinds that both lists name, such as 13 for a disk, but 200 is the service here and a virtual
// disk there. A plain cast between the two would mix those up.
enum VDS_NOTIFICATION_TARGET_TYPE : LONG {
  VDS_NTT_UNKNOWN = 0,
  VDS_NTT_PACK = 10,
  VDS_NTT_VOLUME = 11,
  VDS_NTT_DISK = 13,
  VDS_NTT_PARTITION = 60,
  VDS_NTT_DRIVE_LETTER = 61,
  VDS_NTT_FILE_SYSTEM = 62,
  VDS_NTT_MOUNT_POINT = 63,
  VDS_NTT_SUB_SYSTEM = 30,
  VDS_NTT_CONTROLLER = 31,
  VDS_NTT_DRIVE = 32,
  VDS_NTT_LUN = 33,
  VDS_NTT_PORT = 35,
  VDS_NTT_PORTAL = 36,
  VDS_NTT_TARGET = 37,
  VDS_NTT_PORTAL_GROUP = 38,
  VDS_NTT_SERVICE = 200,
};

// Goes with an id in IVdsService::GetObject, since an id alone does not say what kind of object it
// names.
enum VDS_OBJECT_TYPE : LONG {
  VDS_OT_UNKNOWN = 0,
  VDS_OT_PROVIDER = 1,
  VDS_OT_PACK = 10,
  VDS_OT_VOLUME = 11,
  VDS_OT_VOLUME_PLEX = 12,
  VDS_OT_DISK = 13,
  VDS_OT_SUB_SYSTEM = 30,
  VDS_OT_CONTROLLER = 31,
  VDS_OT_DRIVE = 32,
  VDS_OT_LUN = 33,
  VDS_OT_LUN_PLEX = 34,
  VDS_OT_PORT = 35,
  VDS_OT_PORTAL = 36,
  VDS_OT_TARGET = 37,
  VDS_OT_PORTAL_GROUP = 38,
  VDS_OT_STORAGE_POOL = 39,
  VDS_OT_HBAPORT = 90,
  VDS_OT_INIT_ADAPTER = 91,
  VDS_OT_INIT_PORTAL = 92,
  VDS_OT_ASYNC = 100,
  VDS_OT_ENUM = 101,
  VDS_OT_VDISK = 200,
  VDS_OT_OPEN_VDISK = 201,
};

// Only online and offline exist for a pack; 2 and 3 have no name.
enum VDS_PACK_STATUS : LONG {
  VDS_PS_UNKNOWN = 0,
  VDS_PS_ONLINE = 1,
  VDS_PS_OFFLINE = 4,
};

// Decides which half of the union in VDS_DISK_PROP counts, the GPT disk's GUID or the MBR
// signature. IVdsPack::AddDisk takes it as the style to give to a disk.
enum VDS_PARTITION_STYLE : LONG {
  VDS_PST_UNKNOWN = 0,
  VDS_PST_MBR = 1,
  VDS_PST_GPT = 2,
};

// The state of one path to a LUN, not of the LUN: a failed path may stand beside an online one.
enum VDS_PATH_STATUS : LONG {
  VDS_MPS_UNKNOWN = 0,
  VDS_MPS_ONLINE = 1,
  VDS_MPS_FAILED = 5,
  VDS_MPS_STANDBY = 7,
};

// VDS_PT_MAX is one past the last real type, not a type that a provider has.
enum VDS_PROVIDER_TYPE : LONG {
  VDS_PT_UNKNOWN = 0,
  VDS_PT_SOFTWARE = 1,
  VDS_PT_HARDWARE = 2,
  VDS_PT_VIRTUALDISK = 3,
  VDS_PT_MAX = 4,
};

// Comes with a service notification and tells the receiver how to recover: refresh what it knows,
// or restart.
enum VDS_RECOVER_ACTION : LONG {
  VDS_RA_UNKNOWN = 0,
  VDS_RA_REFRESH = 1,
  VDS_RA_RESTART = 2,
};

// VDSBusTypeMax is not the upper limit of this list, as 15 to 19 follow it.
enum VDS_STORAGE_BUS_TYPE : LONG {
  VDSBusTypeUnknown = 0,
  VDSBusTypeScsi = 1,
  VDSBusTypeAtapi = 2,
  VDSBusTypeAta = 3,
  VDSBusType1394 = 4,
  VDSBusTypeSsa = 5,
  VDSBusTypeFibre = 6,
  VDSBusTypeUsb = 7,
  VDSBusTypeRAID = 8,
  VDSBusTypeiScsi = 9,
  VDSBusTypeSas = 10,
  VDSBusTypeSata = 11,
  VDSBusTypeSd = 12,
  VDSBusTypeMmc = 13,
  VDSBusTypeMax = 14,
  // The same number as VDSBusTypeMax, so a switch with a case for both names does not compile, and
  // 14 has to be read as the virtual bus.
  VDSBusTypeVirtual = 14,
  VDSBusTypeFileBackedVirtual = 15,
  VDSBusTypeSpaces = 16,
  VDSBusTypeNVMe = 17,
  VDSBusTypeScm = 18,
  VDSBusTypeUfs = 19,
  VDSBusTypeMaxReserved = 127,
};

// Says whether the bytes of an identifier are binary or text. It has to be looked at before they
// are shown as characters.
enum VDS_STORAGE_IDENTIFIER_CODE_SET : LONG {
  VDSStorageIdCodeSetReserved = 0,
  VDSStorageIdCodeSetBinary = 1,
  VDSStorageIdCodeSetAscii = 2,
  VDSStorageIdCodeSetUtf8 = 3,
};

// Says what an identifier names, independently of its code set. One device may report several,
// with different types.
enum VDS_STORAGE_IDENTIFIER_TYPE : LONG {
  VDSStorageIdTypeVendorSpecific = 0,
  VDSStorageIdTypeVendorId = 1,
  VDSStorageIdTypeEUI64 = 2,
  VDSStorageIdTypeFCPHName = 3,
  VDSStorageIdTypePortRelative = 4,
  VDSStorageIdTypeTargetPortGroup = 5,
  VDSStorageIdTypeLogicalUnitGroup = 6,
  VDSStorageIdTypeMD5LogicalUnitIdentifier = 7,
  VDSStorageIdTypeScsiNameString = 8,
};

// Shares the usual numbers and adds 9 for a subsystem that is managed in part.
enum VDS_SUB_SYSTEM_STATUS : LONG {
  VDS_SSS_UNKNOWN = 0,
  VDS_SSS_ONLINE = 1,
  VDS_SSS_NOT_READY = 2,
  VDS_SSS_OFFLINE = 4,
  VDS_SSS_FAILED = 5,
  VDS_SSS_PARTIALLY_MANAGED = 9,
};

// Separate from status and health: a volume or LUN can be online and healthy while it is being
// extended.
enum VDS_TRANSITION_STATE : LONG {
  VDS_TS_UNKNOWN = 0,
  VDS_TS_STABLE = 1,
  VDS_TS_EXTENDING = 2,
  VDS_TS_SHRINKING = 3,
  VDS_TS_RECONFIGING = 4,
  VDS_TS_RESTRIPING = 5,
};

// Listed out of numeric order, with offline, 4, after failed, 5. There is no value 2 as there is
// for disks.
enum VDS_VOLUME_STATUS : LONG {
  VDS_VS_UNKNOWN = 0,
  VDS_VS_ONLINE = 1,
  VDS_VS_NO_MEDIA = 3,
  VDS_VS_FAILED = 5,
  VDS_VS_OFFLINE = 4,
};

// Starts at 10 after unknown, which keeps it equal to the matching part of VDS_LUN_TYPE.
enum VDS_VOLUME_TYPE : LONG {
  VDS_VT_UNKNOWN = 0,
  VDS_VT_SIMPLE = 10,
  VDS_VT_SPAN = 11,
  VDS_VT_STRIPE = 12,
  VDS_VT_MIRROR = 13,
  VDS_VT_PARITY = 14,
};

// ---- Flags

inline constexpr ULONG VDS_DF_AUDIO_CD = 0x1;
// Flags are single bits, so a field may hold several: a disk with 0x180 is both the system disk
// and the boot disk. The same idea may have another bit for another object: a hot spare is 0x2
// here and 0x1 for a drive.
inline constexpr ULONG VDS_DF_HOTSPARE = 0x2;
inline constexpr ULONG VDS_DF_RESERVE_CAPABLE = 0x4;
inline constexpr ULONG VDS_DF_MASKED = 0x8;
inline constexpr ULONG VDS_DF_STYLE_CONVERTIBLE = 0x10;
inline constexpr ULONG VDS_DF_CLUSTERED = 0x20;
inline constexpr ULONG VDS_DF_READ_ONLY = 0x40;
inline constexpr ULONG VDS_DF_SYSTEM_DISK = 0x80;
inline constexpr ULONG VDS_DF_BOOT_DISK = 0x100;
inline constexpr ULONG VDS_DF_PAGEFILE_DISK = 0x200;
inline constexpr ULONG VDS_DF_HIBERNATIONFILE_DISK = 0x400;
inline constexpr ULONG VDS_DF_CRASHDUMP_DISK = 0x800;
inline constexpr ULONG VDS_DF_HAS_ARC_PATH = 0x1000;
inline constexpr ULONG VDS_DF_DYNAMIC = 0x2000;
inline constexpr ULONG VDS_DF_BOOT_FROM_DISK = 0x4000;
inline constexpr ULONG VDS_DF_CURRENT_READ_ONLY = 0x8000;
inline constexpr ULONG VDS_DF_REFS_NOT_SUPPORTED = 0x10000;

// For VDS_DRIVE_PROP::ulFlags and the SetFlags and ClearFlags of IVdsDrive.
inline constexpr ULONG VDS_DRF_HOTSPARE = 0x1;
inline constexpr ULONG VDS_DRF_ASSIGNED = 0x2;
inline constexpr ULONG VDS_DRF_UNASSIGNED = 0x4;
inline constexpr ULONG VDS_DRF_HOTSPARE_IN_USE = 0x8;
inline constexpr ULONG VDS_DRF_HOTSPARE_STANDBY = 0x10;

// For VDS_FILE_SYSTEM_PROP::ulFlags.
inline constexpr ULONG VDS_FPF_COMPRESSED = 0x1;

// Zero has no bit to test: `flags & VDS_HSF_UNKNOWN` is 0 for any value, so unknown has to be
// found by comparing.
inline constexpr ULONG VDS_HSF_UNKNOWN = 0x0;
inline constexpr ULONG VDS_HSF_1GBIT = 0x1;
inline constexpr ULONG VDS_HSF_2GBIT = 0x2;
inline constexpr ULONG VDS_HSF_10GBIT = 0x4;
// The bits do not follow the speed: 4 Gbit is 0x8 and 10 Gbit is 0x4. The highest bit of a mask is
// therefore not its fastest speed.
inline constexpr ULONG VDS_HSF_4GBIT = 0x8;
inline constexpr ULONG VDS_HSF_NOT_NEGOTIATED = 0x8000;

// The bit for a VDS_HWPROVIDER_TYPE of 1 to 4 is 1 << (type - 1): iSCSI is type 3 and flag 0x4.
// The hybrid type has no bit.
inline constexpr ULONG VDS_ITF_PCI_RAID = 0x1;
inline constexpr ULONG VDS_ITF_FIBRE_CHANNEL = 0x2;
inline constexpr ULONG VDS_ITF_ISCSI = 0x4;
inline constexpr ULONG VDS_ITF_SAS = 0x8;

// Combined in the ULONG argument of LoginToTarget.
inline constexpr ULONG VDS_ILF_REQUIRE_IPSEC = 0x1;
inline constexpr ULONG VDS_ILF_MULTIPATH_ENABLED = 0x2;

// For VDS_LUN_PROP::ulFlags. These tell what is switched on for one LUN; what the subsystem is
// able to do is in the VDS_SF flags, under different bits.
inline constexpr ULONG VDS_LF_LBN_REMAP_ENABLED = 0x1;
inline constexpr ULONG VDS_LF_READ_BACK_VERIFY_ENABLED = 0x2;
inline constexpr ULONG VDS_LF_WRITE_THROUGH_CACHING_ENABLED = 0x4;
inline constexpr ULONG VDS_LF_HARDWARE_CHECKSUM_ENABLED = 0x8;
inline constexpr ULONG VDS_LF_READ_CACHE_ENABLED = 0x10;
inline constexpr ULONG VDS_LF_WRITE_CACHE_ENABLED = 0x20;
inline constexpr ULONG VDS_LF_MEDIA_SCAN_ENABLED = 0x40;
inline constexpr ULONG VDS_LF_CONSISTENCY_CHECK_ENABLED = 0x80;
inline constexpr ULONG VDS_LF_SNAPSHOT = 0x100;

// For VDS_PACK_PROP::ulFlags. They add detail to the pack's status, which knows no more than
// online and offline.
inline constexpr ULONG VDS_PKF_FOREIGN = 0x1;
inline constexpr ULONG VDS_PKF_NOQUORUM = 0x2;
inline constexpr ULONG VDS_PKF_POLICY = 0x4;
inline constexpr ULONG VDS_PKF_CORRUPTED = 0x8;
inline constexpr ULONG VDS_PKF_ONLINE_ERROR = 0x10;

// For VDS_PROVIDER_PROP::ulFlags, filled from both ends of the word: 0x1 upward and 0x80000000
// downward.
inline constexpr ULONG VDS_PF_DYNAMIC = 0x1;
inline constexpr ULONG VDS_PF_INTERNAL_HARDWARE_PROVIDER = 0x2;
inline constexpr ULONG VDS_PF_ONE_DISK_ONLY_PER_PACK = 0x4;
inline constexpr ULONG VDS_PF_ONE_PACK_ONLINE_ONLY = 0x8;
inline constexpr ULONG VDS_PF_VOLUME_SPACE_MUST_BE_CONTIGUOUS = 0x10;
// Uses the top bit, so the mask must stay unsigned; in a signed LONG the value would be negative.
inline constexpr ULONG VDS_PF_SUPPORT_DYNAMIC = 0x80000000;
inline constexpr ULONG VDS_PF_SUPPORT_FAULT_TOLERANT = 0x40000000;
inline constexpr ULONG VDS_PF_SUPPORT_DYNAMIC_1394 = 0x20000000;
inline constexpr ULONG VDS_PF_SUPPORT_MIRROR = 0x20;
inline constexpr ULONG VDS_PF_SUPPORT_RAID5 = 0x40;

// Combined in the argument of IVdsService::QueryProviders; 0x7 asks for the three kinds together.
// These are bits, unlike VDS_PROVIDER_TYPE, where the virtual disk provider is 3.
inline constexpr ULONG VDS_QUERY_SOFTWARE_PROVIDERS = 0x1;
inline constexpr ULONG VDS_QUERY_HARDWARE_PROVIDERS = 0x2;
inline constexpr ULONG VDS_QUERY_VIRTUALDISK_PROVIDERS = 0x4;

// For VDS_SERVICE_PROP::ulFlags. Similar names exist for providers with other bits: mirror support
// is 0x100 here and 0x20 in VDS_PF_SUPPORT_MIRROR.
inline constexpr ULONG VDS_SVF_SUPPORT_DYNAMIC = 0x1;
inline constexpr ULONG VDS_SVF_SUPPORT_FAULT_TOLERANT = 0x2;
inline constexpr ULONG VDS_SVF_SUPPORT_GPT = 0x4;
inline constexpr ULONG VDS_SVF_SUPPORT_DYNAMIC_1394 = 0x8;
inline constexpr ULONG VDS_SVF_CLUSTER_SERVICE_CONFIGURED = 0x10;
inline constexpr ULONG VDS_SVF_AUTO_MOUNT_OFF = 0x20;
inline constexpr ULONG VDS_SVF_OS_UNINSTALL_VALID = 0x40;
inline constexpr ULONG VDS_SVF_EFI = 0x80;
inline constexpr ULONG VDS_SVF_SUPPORT_MIRROR = 0x100;
inline constexpr ULONG VDS_SVF_SUPPORT_RAID5 = 0x200;
inline constexpr ULONG VDS_SVF_SUPPORT_REFS = 0x400;

// For the ulFlags of both subsystem records. The bits run on to 0x1000000 with one gap, as 0x100
// has no name.
inline constexpr ULONG VDS_SF_LUN_MASKING_CAPABLE = 0x1;
inline constexpr ULONG VDS_SF_LUN_PLEXING_CAPABLE = 0x2;
inline constexpr ULONG VDS_SF_LUN_REMAPPING_CAPABLE = 0x4;
inline constexpr ULONG VDS_SF_DRIVE_EXTENT_CAPABLE = 0x8;
inline constexpr ULONG VDS_SF_HARDWARE_CHECKSUM_CAPABLE = 0x10;
inline constexpr ULONG VDS_SF_RADIUS_CAPABLE = 0x20;
inline constexpr ULONG VDS_SF_READ_BACK_VERIFY_CAPABLE = 0x40;
inline constexpr ULONG VDS_SF_WRITE_THROUGH_CACHING_CAPABLE = 0x80;
inline constexpr ULONG VDS_SF_SUPPORTS_FAULT_TOLERANT_LUNS = 0x200;
inline constexpr ULONG VDS_SF_SUPPORTS_NON_FAULT_TOLERANT_LUNS = 0x400;
inline constexpr ULONG VDS_SF_SUPPORTS_SIMPLE_LUNS = 0x800;
inline constexpr ULONG VDS_SF_SUPPORTS_SPAN_LUNS = 0x1000;
inline constexpr ULONG VDS_SF_SUPPORTS_STRIPE_LUNS = 0x2000;
inline constexpr ULONG VDS_SF_SUPPORTS_MIRROR_LUNS = 0x4000;
inline constexpr ULONG VDS_SF_SUPPORTS_PARITY_LUNS = 0x8000;
inline constexpr ULONG VDS_SF_SUPPORTS_AUTH_CHAP = 0x10000;
inline constexpr ULONG VDS_SF_SUPPORTS_AUTH_MUTUAL_CHAP = 0x20000;
inline constexpr ULONG VDS_SF_SUPPORTS_SIMPLE_TARGET_CONFIG = 0x40000;
inline constexpr ULONG VDS_SF_SUPPORTS_LUN_NUMBER = 0x80000;
inline constexpr ULONG VDS_SF_SUPPORTS_MIRRORED_CACHE = 0x100000;
inline constexpr ULONG VDS_SF_READ_CACHING_CAPABLE = 0x200000;
inline constexpr ULONG VDS_SF_WRITE_CACHING_CAPABLE = 0x400000;
inline constexpr ULONG VDS_SF_MEDIA_SCAN_CAPABLE = 0x800000;
inline constexpr ULONG VDS_SF_CONSISTENCY_CHECK_CAPABLE = 0x1000000;

// The same VDS_SF prefix but another field: these belong to ulSupportedRaidTypeFlags of
// VDS_SUB_SYSTEM_PROP2. Tested against ulFlags, 0x1 would mean LUN masking and not RAID 2. The bit
// is 1 << (type - 15) for the LUN types from VDS_LT_RAID2 on: RAID 6 is type 19 and flag 0x10.
inline constexpr ULONG VDS_SF_SUPPORTS_RAID2_LUNS = 0x1;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID3_LUNS = 0x2;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID4_LUNS = 0x4;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID5_LUNS = 0x8;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID6_LUNS = 0x10;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID01_LUNS = 0x20;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID03_LUNS = 0x40;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID05_LUNS = 0x80;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID10_LUNS = 0x100;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID15_LUNS = 0x200;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID30_LUNS = 0x400;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID50_LUNS = 0x800;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID51_LUNS = 0x1000;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID53_LUNS = 0x2000;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID60_LUNS = 0x4000;
inline constexpr ULONG VDS_SF_SUPPORTS_RAID61_LUNS = 0x8000;

// For VDS_VOLUME_PROP::ulFlags.
inline constexpr ULONG VDS_VF_SYSTEM_VOLUME = 0x1;
inline constexpr ULONG VDS_VF_BOOT_VOLUME = 0x2;
inline constexpr ULONG VDS_VF_ACTIVE = 0x4;
inline constexpr ULONG VDS_VF_READONLY = 0x8;
inline constexpr ULONG VDS_VF_HIDDEN = 0x10;
inline constexpr ULONG VDS_VF_CAN_EXTEND = 0x20;
inline constexpr ULONG VDS_VF_CAN_SHRINK = 0x40;
inline constexpr ULONG VDS_VF_PAGEFILE = 0x80;
inline constexpr ULONG VDS_VF_HIBERNATION = 0x100;
inline constexpr ULONG VDS_VF_CRASHDUMP = 0x200;
inline constexpr ULONG VDS_VF_INSTALLABLE = 0x400;
inline constexpr ULONG VDS_VF_LBN_REMAP_ENABLED = 0x800;
inline constexpr ULONG VDS_VF_FORMATTING = 0x1000;
// Several of these flags deny something, here and in the file system bits that follow. A clear bit
// means that nothing was ruled out.
inline constexpr ULONG VDS_VF_NOT_FORMATTABLE = 0x2000;
inline constexpr ULONG VDS_VF_NTFS_NOT_SUPPORTED = 0x4000;
inline constexpr ULONG VDS_VF_FAT32_NOT_SUPPORTED = 0x8000;
inline constexpr ULONG VDS_VF_FAT_NOT_SUPPORTED = 0x10000;
inline constexpr ULONG VDS_VF_NO_DEFAULT_DRIVE_LETTER = 0x20000;
inline constexpr ULONG VDS_VF_PERMANENTLY_DISMOUNTED = 0x40000;
inline constexpr ULONG VDS_VF_PERMANENT_DISMOUNT_SUPPORTED = 0x80000;
inline constexpr ULONG VDS_VF_SHADOW_COPY = 0x100000;
inline constexpr ULONG VDS_VF_FVE_ENABLED = 0x200000;
inline constexpr ULONG VDS_VF_DIRTY = 0x400000;
// Separate from the other file system bits, so a check of what a volume can be formatted with has
// to look at both places.
inline constexpr ULONG VDS_VF_REFS_NOT_SUPPORTED = 0x800000;
inline constexpr ULONG VDS_VF_BACKS_BOOT_VOLUME = 0x1000000;
inline constexpr ULONG VDS_VF_BACKED_BY_WIM_IMAGE = 0x2000000;

// ---- Event codes

inline constexpr ULONG VDS_NF_PACK_ARRIVE = 1;
// An event code goes into the ulEvent of a notification record. The codes are unique over the
// kinds of object, so the number alone already identifies the kind and what happened.
inline constexpr ULONG VDS_NF_PACK_DEPART = 2;
inline constexpr ULONG VDS_NF_PACK_MODIFY = 3;
inline constexpr ULONG VDS_NF_VOLUME_ARRIVE = 4;
inline constexpr ULONG VDS_NF_VOLUME_DEPART = 5;
inline constexpr ULONG VDS_NF_VOLUME_MODIFY = 6;
// A progress report: the share done is in VDS_VOLUME_NOTIFICATION::ulPercentCompleted.
inline constexpr ULONG VDS_NF_VOLUME_REBUILDING_PROGRESS = 7;
inline constexpr ULONG VDS_NF_DISK_ARRIVE = 8;
inline constexpr ULONG VDS_NF_DISK_DEPART = 9;
inline constexpr ULONG VDS_NF_DISK_MODIFY = 10;
inline constexpr ULONG VDS_NF_PARTITION_ARRIVE = 11;
inline constexpr ULONG VDS_NF_PARTITION_DEPART = 12;
inline constexpr ULONG VDS_NF_PARTITION_MODIFY = 13;
// Hardware objects begin at 101. Their codes are not in one run: the subsystem's modify event is
// 151, and further ones begin at 350.
inline constexpr ULONG VDS_NF_SUB_SYSTEM_ARRIVE = 101;
inline constexpr ULONG VDS_NF_SUB_SYSTEM_DEPART = 102;
inline constexpr ULONG VDS_NF_CONTROLLER_ARRIVE = 103;
inline constexpr ULONG VDS_NF_CONTROLLER_DEPART = 104;
inline constexpr ULONG VDS_NF_DRIVE_ARRIVE = 105;
inline constexpr ULONG VDS_NF_DRIVE_DEPART = 106;
inline constexpr ULONG VDS_NF_DRIVE_MODIFY = 107;
inline constexpr ULONG VDS_NF_LUN_ARRIVE = 108;
inline constexpr ULONG VDS_NF_LUN_DEPART = 109;
inline constexpr ULONG VDS_NF_LUN_MODIFY = 110;
inline constexpr ULONG VDS_NF_PORT_ARRIVE = 121;
inline constexpr ULONG VDS_NF_PORT_DEPART = 122;
inline constexpr ULONG VDS_NF_PORTAL_ARRIVE = 123;
inline constexpr ULONG VDS_NF_PORTAL_DEPART = 124;
inline constexpr ULONG VDS_NF_PORTAL_MODIFY = 125;
inline constexpr ULONG VDS_NF_TARGET_ARRIVE = 126;
inline constexpr ULONG VDS_NF_TARGET_DEPART = 127;
inline constexpr ULONG VDS_NF_TARGET_MODIFY = 128;
inline constexpr ULONG VDS_NF_PORTAL_GROUP_ARRIVE = 129;
inline constexpr ULONG VDS_NF_PORTAL_GROUP_DEPART = 130;
inline constexpr ULONG VDS_NF_PORTAL_GROUP_MODIFY = 131;
inline constexpr ULONG VDS_NF_SUB_SYSTEM_MODIFY = 151;
// The events from 201 concern what lies on a volume: drive letters, file systems and mount points.
inline constexpr ULONG VDS_NF_DRIVE_LETTER_FREE = 201;
inline constexpr ULONG VDS_NF_DRIVE_LETTER_ASSIGN = 202;
inline constexpr ULONG VDS_NF_FILE_SYSTEM_MODIFY = 203;
// The share done is in VDS_FILE_SYSTEM_NOTIFICATION::dwPercentCompleted.
inline constexpr ULONG VDS_NF_FILE_SYSTEM_FORMAT_PROGRESS = 204;
inline constexpr ULONG VDS_NF_MOUNT_POINTS_CHANGE = 205;
inline constexpr ULONG VDS_NF_FILE_SYSTEM_SHRINKING_PROGRESS = 206;
// Arrives with a VDS_SERVICE_NOTIFICATION, whose action says how to get back in step.
inline constexpr ULONG VDS_NF_SERVICE_OUT_OF_SYNC = 301;
inline constexpr ULONG VDS_NF_CONTROLLER_MODIFY = 350;
// Removed is an event of its own beside depart, for controllers, ports and drives. Code that drops
// an object has to expect both.
inline constexpr ULONG VDS_NF_CONTROLLER_REMOVED = 351;
inline constexpr ULONG VDS_NF_PORT_MODIFY = 352;
inline constexpr ULONG VDS_NF_PORT_REMOVED = 353;
inline constexpr ULONG VDS_NF_DRIVE_REMOVED = 354;

// ---- Errors

inline constexpr auto VDS_E_NOT_SUPPORTED = static_cast<HRESULT>(0x80042400);
// Like the other codes here it is negative as an HRESULT, so FAILED holds and HRESULT_FROM_WIN32
// returns it unchanged.
inline constexpr auto VDS_E_OBJECT_NOT_FOUND = static_cast<HRESULT>(0x80042405);
// Fails by its sign but reports no fault: IVdsAsync::QueryStatus gives it as the operation's
// result while the work is still going on. A polling loop has to test for it before FAILED.
inline constexpr auto VDS_E_OPERATION_PENDING = static_cast<HRESULT>(0x80042409);
inline constexpr auto VDS_E_OPERATION_DENIED = static_cast<HRESULT>(0x8004240A);
inline constexpr auto VDS_E_OBJECT_DELETED = static_cast<HRESULT>(0x8004240B);
inline constexpr auto VDS_E_NOT_ENOUGH_SPACE = static_cast<HRESULT>(0x8004240F);
inline constexpr auto VDS_E_NO_MEDIA = static_cast<HRESULT>(0x80042412);
inline constexpr auto VDS_E_INVALID_OPERATION = static_cast<HRESULT>(0x80042415);
inline constexpr auto VDS_E_DISK_NOT_INITIALIZED = static_cast<HRESULT>(0x80042417);
inline constexpr auto VDS_E_UNRECOVERABLE_ERROR = static_cast<HRESULT>(0x80042419);
inline constexpr auto VDS_E_PROVIDER_CACHE_CORRUPT = static_cast<HRESULT>(0x8004241F);
inline constexpr auto VDS_E_IO_ERROR = static_cast<HRESULT>(0x8004242B);
inline constexpr auto VDS_E_OBJECT_STATUS_FAILED = static_cast<HRESULT>(0x80042431);
inline constexpr auto VDS_E_INTERNAL_ERROR = static_cast<HRESULT>(0x80042448);
inline constexpr auto VDS_E_ASYNC_OBJECT_FAILURE = static_cast<HRESULT>(0x8004244E);
inline constexpr auto VDS_E_VOLUME_NOT_MOUNTED = static_cast<HRESULT>(0x8004244F);
inline constexpr auto VDS_E_PACK_NOT_FOUND = static_cast<HRESULT>(0x80042450);
inline constexpr auto VDS_E_OBJECT_OUT_OF_SYNC = static_cast<HRESULT>(0x80042453);
inline constexpr auto VDS_E_TIMEOUT = static_cast<HRESULT>(0x8004245F);
inline constexpr auto VDS_E_LDM_TIMEOUT = static_cast<HRESULT>(0x80042461);
inline constexpr auto VDS_E_RETRY = static_cast<HRESULT>(0x80042463);
inline constexpr auto VDS_E_NAME_NOT_UNIQUE = static_cast<HRESULT>(0x80042701);
inline constexpr auto VDS_E_PROVIDER_CACHE_OUTOFSYNC = static_cast<HRESULT>(0x80042712);

// ---- Records

struct VDS_ASYNC_OUTPUT {
  // Read this before the union; the members overlap, and reading a pointer where a size was stored
  // would yield a wild address.
  VDS_ASYNC_OUTPUT_TYPE type;
  // The widest member needs 24 bytes and an alignment of 8, so 4 bytes of padding follow the type
  // and the record takes 32. An interface pointer delivered here comes with a reference that the
  // receiver has to release.
  union {
    struct {
      ULONGLONG ullOffset;
      VDS_OBJECT_ID volumeId;
    } cp;
    struct {
      IUnknown* pVolumeUnk;
    } cv;
    struct {
      IUnknown* pVolumeUnk;
    } bvp;
    struct {
      ULONGLONG ullReclaimedBytes;
    } sv;
    struct {
      IUnknown* pLunUnk;
    } cl;
    struct {
      IUnknown* pTargetUnk;
    } ct;
    struct {
      IUnknown* pPortalGroupUnk;
    } cpg;
    struct {
      IUnknown* pVDiskUnk;
    } cvd;
  };
};

// The simple notifications are an event code and an id, 4 + 16 = 20 bytes without padding, as a
// GUID needs an alignment of only 4.
struct VDS_CONTROLLER_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID controllerId;
};

// The strings are separate blocks of task memory. Whoever receives the record frees them with
// CoTaskMemFree; the record itself belongs to the caller of GetProperties.
struct VDS_CONTROLLER_PROP {
  VDS_OBJECT_ID id;
  LPWSTR pwszFriendlyName;
  LPWSTR pwszIdentification;
  VDS_CONTROLLER_STATUS status;
  VDS_HEALTH health;
  SHORT sNumberOfPorts;
};

// One stretch of a disk. QueryExtents delivers an array of these in a single block, without inner
// pointers, so one CoTaskMemFree releases it.
struct VDS_DISK_EXTENT {
  VDS_OBJECT_ID diskId;
  VDS_DISK_EXTENT_TYPE type;
  // Position and length are both in bytes, not sectors: the stretch ends before ullOffset +
  // ullSize.
  ULONGLONG ullOffset;
  ULONGLONG ullSize;
  // The two ids and the index tie the stretch to its volume, to the plex within the volume, and to
  // the member within the plex.
  VDS_OBJECT_ID volumeId;
  VDS_OBJECT_ID plexId;
  ULONG memberIdx;
};

struct VDS_DISK_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID diskId;
};

// Takes 128 bytes. The 4 bytes of padding in front of ullSize come from its alignment.
struct VDS_DISK_PROP {
  VDS_OBJECT_ID id;
  VDS_DISK_STATUS status;
  VDS_LUN_RESERVE_MODE ReserveMode;
  VDS_HEALTH health;
  // One of the FILE_DEVICE numbers, such as FILE_DEVICE_DISK.
  DWORD dwDeviceType;
  DWORD dwMediaType;
  ULONGLONG ullSize;
  ULONG ulBytesPerSector;
  ULONG ulSectorsPerTrack;
  ULONG ulTracksPerCylinder;
  ULONG ulFlags;
  VDS_STORAGE_BUS_TYPE BusType;
  VDS_PARTITION_STYLE PartitionStyle;
  // PartitionStyle tells which member is set. Both start at the same address, so the signature
  // read from a GPT disk would be the first 4 bytes of its GUID.
  union {
    GUID DiskGuid;
    DWORD dwSignature;
  };
  // Five separate strings; freeing the record means freeing each of them.
  LPWSTR pwszDiskAddress;
  LPWSTR pwszName;
  LPWSTR pwszFriendlyName;
  LPWSTR pwszAdaptorName;
  LPWSTR pwszDevicePath;
};

// Stands to a LUN as VDS_DISK_EXTENT stands to a volume, but holds a size without an offset. The
// stretches of a drive can be added up, not placed.
struct VDS_DRIVE_EXTENT {
  VDS_OBJECT_ID id;
  VDS_OBJECT_ID LunId;
  ULONGLONG ullSize;
  // A BOOL of 4 bytes, followed by 4 of padding, which makes the elements of an array 48 bytes
  // apart.
  BOOL bUsed;
};

struct VDS_DRIVE_LETTER_NOTIFICATION {
  ULONG ulEvent;
  // The letter alone, without colon or NUL, so it is not a string. The id behind it starts at
  // offset 8 whether wchar_t has two bytes or four.
  WCHAR wcLetter;
  VDS_OBJECT_ID volumeId;
};

struct VDS_DRIVE_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID driveId;
};

// Takes 56 bytes. IVdsDrive fills this record, and IVdsDrive2 the longer one that follows.
struct VDS_DRIVE_PROP {
  VDS_OBJECT_ID id;
  ULONGLONG ullSize;
  LPWSTR pwszFriendlyName;
  LPWSTR pwszIdentification;
  ULONG ulFlags;
  VDS_DRIVE_STATUS status;
  VDS_HEALTH health;
  SHORT sInternalBusNumber;
  SHORT sSlotNumber;
};

// Begins with the same fields at the same offsets as VDS_DRIVE_PROP and appends three. It takes 72
// bytes, so a buffer for the shorter record must not be passed to GetProperties2.
struct VDS_DRIVE_PROP2 {
  VDS_OBJECT_ID id;
  ULONGLONG ullSize;
  LPWSTR pwszFriendlyName;
  LPWSTR pwszIdentification;
  ULONG ulFlags;
  VDS_DRIVE_STATUS status;
  VDS_HEALTH health;
  SHORT sInternalBusNumber;
  SHORT sSlotNumber;
  ULONG ulEnclosureNumber;
  VDS_STORAGE_BUS_TYPE busType;
  ULONG ulSpindleSpeed;
};

// The percentage matters for the progress events; for others the event code and the volume are
// what counts.
struct VDS_FILE_SYSTEM_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID volumeId;
  DWORD dwPercentCompleted;
};

// Describes the file system on a volume, where VDS_VOLUME_PROP describes the volume under it.
struct VDS_FILE_SYSTEM_PROP {
  VDS_FILE_SYSTEM_TYPE type;
  VDS_OBJECT_ID volumeId;
  ULONG ulFlags;
  // Counted in allocation units: 1000 units of 4096 bytes are 4096000 bytes. The 64-bit operand
  // makes the product with ulAllocationUnitSize 64 bits wide as well.
  ULONGLONG ullTotalAllocationUnits;
  ULONGLONG ullAvailableAllocationUnits;
  ULONG ulAllocationUnitSize;
  // Task memory for the receiver to free, the only pointer in this record.
  LPWSTR pwszLabel;
};

// Eight bytes in their printed order. They are not a number in the machine's byte order, so format
// them one at a time.
struct VDS_WWN {
  UCHAR rguchWwn[8];
};

struct VDS_HBAPORT_PROP {
  VDS_OBJECT_ID id;
  VDS_WWN wwnNode;
  VDS_WWN wwnPort;
  VDS_HBAPORT_TYPE type;
  VDS_HBAPORT_STATUS status;
  // A VDS_HSF value, not a number of bits per second. The field after it is a mask of the speeds
  // that the port can run at.
  ULONG ulPortSpeed;
  ULONG ulSupportedPortSpeed;
};

// Wishes for a new LUN, given to CreateLun and QueryMaxLunCreateSize.
struct VDS_HINTS {
  // Says which of the fields below are meant, so a zero in an unmarked field is not a wish for
  // zero.
  ULONGLONG ullHintMask;
  ULONGLONG ullExpectedMaximumSize;
  ULONG ulOptimalReadSize;
  ULONG ulOptimalReadAlignment;
  ULONG ulOptimalWriteSize;
  ULONG ulOptimalWriteAlignment;
  ULONG ulMaximumDriveCount;
  ULONG ulStripeSize;
  BOOL bFastCrashRecoveryRequired;
  BOOL bMostlyReads;
  BOOL bOptimizeForSequentialReads;
  BOOL bOptimizeForSequentialWrites;
  BOOL bRemapEnabled;
  BOOL bReadBackVerifyEnabled;
  BOOL bWriteThroughCachingEnabled;
  BOOL bHardwareChecksumEnabled;
  BOOL bIsYankable;
  SHORT sRebuildPriority;
};

// One entry of the array for IVdsPack::CreateVolume: which disk to use and how many bytes of it.
struct VDS_INPUT_DISK {
  VDS_OBJECT_ID diskId;
  ULONGLONG ullSize;
  VDS_OBJECT_ID plexId;
  ULONG memberIdx;
};

// Port and address are each a count of bytes with a pointer. The data is binary: it has no
// terminator and may contain zeros. Both blocks have to be freed.
struct VDS_INTERCONNECT {
  VDS_INTERCONNECT_ADDRESS_TYPE m_addressType;
  ULONG m_cbPort;
  BYTE* m_pbPort;
  ULONG m_cbAddress;
  BYTE* m_pbAddress;
};

struct VDS_ISCSI_INITIATOR_ADAPTER_PROP {
  VDS_OBJECT_ID id;
  LPWSTR pwszName;
};

// Names the target twice: the iSCSI name is the identity used in the protocol, the friendly name
// is for people.
struct VDS_ISCSI_TARGET_PROP {
  VDS_OBJECT_ID id;
  LPWSTR pwszIscsiName;
  LPWSTR pwszFriendlyName;
  BOOL bChapEnabled;
};

// The bytes behind the pointer are m_cbIdentifier long. Even with a text code set the count is
// what ends them, not a NUL.
struct VDS_STORAGE_IDENTIFIER {
  VDS_STORAGE_IDENTIFIER_CODE_SET m_CodeSet;
  VDS_STORAGE_IDENTIFIER_TYPE m_Type;
  ULONG m_cbIdentifier;
  BYTE* m_rgbIdentifier;
};

// An array whose elements own memory too: free the m_rgbIdentifier of each of the m_cIdentifiers
// elements before the array, since their addresses are in it.
struct VDS_STORAGE_DEVICE_ID_DESCRIPTOR {
  ULONG m_version;
  ULONG m_cIdentifiers;
  VDS_STORAGE_IDENTIFIER* m_rgIdentifiers;
};

// Returned for disks and for LUNs alike, which is what lets the two be matched as one device.
struct VDS_LUN_INFORMATION {
  ULONG m_version;
  BYTE m_DeviceType;
  BYTE m_DeviceTypeModifier;
  BOOL m_bCommandQueueing;
  VDS_STORAGE_BUS_TYPE m_BusType;
  // Narrow strings, unlike the LPWSTR of the other records, and any text has to be converted
  // before use.
  char* m_szVendorId;
  char* m_szProductId;
  char* m_szProductRevision;
  char* m_szSerialNumber;
  GUID m_diskSignature;
  VDS_STORAGE_DEVICE_ID_DESCRIPTOR m_deviceIdDescriptor;
  ULONG m_cInterconnects;
  // Owned like the identifiers: the blocks of each interconnect first, then the array.
  VDS_INTERCONNECT* m_rgInterconnects;
};

struct VDS_LUN_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID LunId;
};

// The type tells how the LUN is laid out; status, health and transition state are three separate
// views of its condition.
struct VDS_LUN_PROP {
  VDS_OBJECT_ID id;
  ULONGLONG ullSize;
  LPWSTR pwszFriendlyName;
  LPWSTR pwszIdentification;
  // The text that says which initiators may see the LUN; IVdsLun::SetMask takes its replacement.
  LPWSTR pwszUnmaskingList;
  ULONG ulFlags;
  VDS_LUN_TYPE type;
  VDS_LUN_STATUS status;
  VDS_HEALTH health;
  VDS_TRANSITION_STATE TransitionState;
  SHORT sRebuildPriority;
};

struct VDS_MOUNT_POINT_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID volumeId;
};

struct VDS_PACK_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID packId;
};

// Longer than the simple notifications: it also names a plex and holds a percentage. With 40 bytes
// it is the largest member of VDS_NOTIFICATION.
struct VDS_VOLUME_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID volumeId;
  VDS_OBJECT_ID plexId;
  ULONG ulPercentCompleted;
};

// A partition has no id, so the disk and the byte offset on it name it together. The offset starts
// at 24, after 4 bytes of padding.
struct VDS_PARTITION_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID diskId;
  ULONGLONG ullOffset;
};

struct VDS_SUB_SYSTEM_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID subSystemId;
};

struct VDS_PORT_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID portId;
};

struct VDS_PORTAL_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID portalId;
};

struct VDS_TARGET_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID targetId;
};

struct VDS_PORTAL_GROUP_NOTIFICATION {
  ULONG ulEvent;
  VDS_OBJECT_ID portalGroupId;
};

// The only notification without an id, since there is one service to speak of.
struct VDS_SERVICE_NOTIFICATION {
  ULONG ulEvent;
  VDS_RECOVER_ACTION action;
};

// One element of the array that IVdsAdviseSink::OnNotify receives. The union starts at offset 8
// because of the 64-bit offset in the partition record, and the whole takes 48 bytes. That is the
// stride of the array.
struct VDS_NOTIFICATION {
  VDS_NOTIFICATION_TARGET_TYPE objectType;
  // The members have ulEvent first, so the event code can be read before the kind is known. The
  // fields behind it may be read only through the member that objectType names.
  union {
    VDS_VOLUME_NOTIFICATION Volume;
    VDS_PARTITION_NOTIFICATION Partition;
    VDS_DRIVE_LETTER_NOTIFICATION Letter;
    VDS_FILE_SYSTEM_NOTIFICATION FileSystem;
    VDS_PACK_NOTIFICATION Pack;
    VDS_DISK_NOTIFICATION Disk;
    VDS_MOUNT_POINT_NOTIFICATION MountPoint;
    VDS_SUB_SYSTEM_NOTIFICATION SubSystem;
    VDS_CONTROLLER_NOTIFICATION Controller;
    VDS_DRIVE_NOTIFICATION Drive;
    VDS_LUN_NOTIFICATION Lun;
    VDS_PORT_NOTIFICATION Port;
    VDS_PORTAL_NOTIFICATION Portal;
    VDS_TARGET_NOTIFICATION Target;
    VDS_PORTAL_GROUP_NOTIFICATION PortalGroup;
    VDS_SERVICE_NOTIFICATION Service;
  };
};

// An example of the usual ownership: pwszName may be freed as soon as its text has been copied,
// while the rest is plain data.
struct VDS_PACK_PROP {
  VDS_OBJECT_ID id;
  LPWSTR pwszName;
  VDS_PACK_STATUS status;
  ULONG ulFlags;
};

// Both halves are needed to name a path; neither is an object id for GetObject.
struct VDS_PATH_ID {
  ULONGLONG ullSourceId;
  ULONGLONG ullPathId;
};

struct VDS_PATH_INFO {
  VDS_PATH_ID pathId;
  VDS_HWPROVIDER_TYPE type;
  VDS_PATH_STATUS status;
  // The three unions are chosen together by `type`: with Fibre Channel the first members count,
  // with iSCSI the second ones. The ids have the same form in both cases, so a wrong choice goes
  // unnoticed until the id is looked up.
  union {
    VDS_OBJECT_ID controllerPortId;
    VDS_OBJECT_ID targetPortalId;
  };
  union {
    VDS_OBJECT_ID hbaPortId;
    VDS_OBJECT_ID initiatorAdapterId;
  };
  union {
    VDS_HBAPORT_PROP* pHbaPortProp;
    // Left untyped, which keeps the size of the pointer without declaring the address it leads to.
    void* pInitiatorPortalIpAddr;
  };
};

// The version appears twice, as a GUID to compare and as a string to show.
struct VDS_PROVIDER_PROP {
  VDS_OBJECT_ID id;
  LPWSTR pwszName;
  GUID guidVersionId;
  LPWSTR pwszVersion;
  VDS_PROVIDER_TYPE type;
  ULONG ulFlags;
  // A mask of sizes rather than a size: bit n stands for a stripe of 2 to the power n bytes, so
  // bit 16 means 65536.
  ULONG ulStripeSizeFlags;
  SHORT sRebuildPriority;
};

struct VDS_SERVICE_PROP {
  LPWSTR pwszVersion;
  ULONG ulFlags;
};

// Takes 56 bytes and is filled by IVdsSubSystem::GetProperties.
struct VDS_SUB_SYSTEM_PROP {
  VDS_OBJECT_ID id;
  LPWSTR pwszFriendlyName;
  LPWSTR pwszIdentification;
  ULONG ulFlags;
  ULONG ulStripeSizeFlags;
  VDS_SUB_SYSTEM_STATUS status;
  VDS_HEALTH health;
  SHORT sNumberOfInternalBuses;
  // A maximum for each bus; multiplied by the number of buses it gives the most slots there can
  // be, not the drives present.
  SHORT sMaxNumberOfSlotsEachBus;
  SHORT sMaxNumberOfControllers;
  SHORT sRebuildPriority;
};

// Not an extension of the first record: ulSupportedRaidTypeFlags is inserted in the middle and
// moves the status from offset 40 to 44. A pointer to one must never be used as the other; copy
// field by field.
struct VDS_SUB_SYSTEM_PROP2 {
  VDS_OBJECT_ID id;
  LPWSTR pwszFriendlyName;
  LPWSTR pwszIdentification;
  ULONG ulFlags;
  ULONG ulStripeSizeFlags;
  ULONG ulSupportedRaidTypeFlags;
  VDS_SUB_SYSTEM_STATUS status;
  VDS_HEALTH health;
  SHORT sNumberOfInternalBuses;
  SHORT sMaxNumberOfSlotsEachBus;
  SHORT sMaxNumberOfControllers;
  SHORT sRebuildPriority;
  ULONG ulNumberOfEnclosures;
};

// The size is that of the volume in bytes. Free space is not here but in VDS_FILE_SYSTEM_PROP.
struct VDS_VOLUME_PROP {
  VDS_OBJECT_ID id;
  VDS_VOLUME_TYPE type;
  VDS_VOLUME_STATUS status;
  VDS_HEALTH health;
  VDS_TRANSITION_STATE TransitionState;
  ULONGLONG ullSize;
  ULONG ulFlags;
  // What the provider suggests for formatting, which may differ from the file system that is on
  // the volume.
  VDS_FILE_SYSTEM_TYPE RecommendedFileSystemType;
  LPWSTR pwszName;
};

// ---- Interfaces. A method with a body only keeps its slot: nothing here calls it, and its parameters are left out.

struct IVdsAsync;
// Declared ahead because interfaces name one another in their signatures, as a pack leads to its
// provider and a subsystem does too.
struct IVdsPack;
struct IVdsProvider;
struct IVdsSubSystem;

// Two pointers to constants with static lifetime, so it can be copied freely and nothing has to be
// released.
struct InterfaceId {
  const wchar_t* name;
  const IID* iid;
};

// kInterface<I> gives generic code the name and the id of the interface I.
template <class I> inline constexpr InterfaceId kInterface = I::kHasNoInterfaceId;
// The general template asks the interface for a member that none here declares, so using
// kInterface with an interface that lacks a line like this one fails to compile. A new interface
// needs its own, ahead of the first use.
template <> inline constexpr InterfaceId kInterface<IUnknown>{L"IUnknown", &IID_IUnknown};

inline constexpr IID IID_IEnumVdsObject{0x118610B7, 0x8D94, 0x4030, {0xB5, 0xB8, 0x50, 0x08, 0x89, 0x78, 0x8E, 0x4E}};
// Walks through the results of the Query methods. The objects come as IUnknown, so the caller has
// to ask each for the interface it wants.
struct IEnumVdsObject : IUnknown {
  // Takes the number wanted, an array with that many places, and where to store how many were
  // delivered. S_FALSE means fewer than asked for and passes SUCCEEDED, so the end has to be found
  // from the count or the exact code. Each pointer delivered has to be released.
  virtual HRESULT Next(ULONG, IUnknown**, ULONG*) = 0;
  // Occupies the fourth method slot after IUnknown's three and Next, which keeps Reset and Clone
  // in their places behind it.
  virtual HRESULT Skip() { return E_NOTIMPL; }
  virtual HRESULT Reset() { return E_NOTIMPL; }
  virtual HRESULT Clone() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IEnumVdsObject>{L"IEnumVdsObject", &IID_IEnumVdsObject};

inline constexpr IID IID_IVdsAdviseSink{0x8326CD1D, 0xCF59, 0x4936, {0xB7, 0x86, 0x5E, 0xFC, 0x08, 0x79, 0x8E, 0x25}};
// Runs in the opposite direction to the other interfaces: the client implements it and passes it
// to IVdsService::Advise, and the service calls it.
struct IVdsAdviseSink : IUnknown {
  // The number of notifications and the array. The array belongs to the caller and is valid during
  // the call, so what is needed later has to be copied.
  virtual HRESULT OnNotify(LONG, VDS_NOTIFICATION*) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsAdviseSink>{L"IVdsAdviseSink", &IID_IVdsAdviseSink};

inline constexpr IID IID_IVdsAsync{0xD5D23B6D, 0x5A55, 0x4492, {0x98, 0x89, 0x39, 0x7A, 0x3C, 0x2D, 0x2D, 0xBC}};
// Stands for an operation that goes on after the method that started it has returned.
// CreateVolume, Format, CreateLun and LoginToTarget deliver one.
struct IVdsAsync : IUnknown {
  virtual HRESULT Cancel() { return E_NOTIMPL; }
  // Two results come back: the returned HRESULT tells whether the waiting worked, the one behind
  // the pointer how the operation ended. Both have to be checked before the output is used.
  virtual HRESULT Wait(HRESULT*, VDS_ASYNC_OUTPUT*) = 0;
  // Returns at once, with the operation's result so far and the percentage done.
  virtual HRESULT QueryStatus(HRESULT*, ULONG*) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsAsync>{L"IVdsAsync", &IID_IVdsAsync};

inline constexpr IID IID_IVdsController{0xCB53D96E, 0xDFFB, 0x474A, {0xA0, 0x78, 0x79, 0x0D, 0x1E, 0x2B, 0xC0, 0x82}};
// Leads back to its subsystem, which in turn lists its controllers.
struct IVdsController : IUnknown {
  virtual HRESULT GetProperties(VDS_CONTROLLER_PROP*) = 0;
  virtual HRESULT GetSubSystem(IVdsSubSystem**) = 0;
  virtual HRESULT GetPortProperties() { return E_NOTIMPL; }
  virtual HRESULT FlushCache() { return E_NOTIMPL; }
  virtual HRESULT InvalidateCache() { return E_NOTIMPL; }
  virtual HRESULT Reset() { return E_NOTIMPL; }
  virtual HRESULT QueryAssociatedLuns() { return E_NOTIMPL; }
  virtual HRESULT SetStatus() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsController>{L"IVdsController", &IID_IVdsController};

inline constexpr IID IID_IVdsDisk{0x07E5C822, 0xF00C, 0x47A1, {0x8F, 0xCE, 0xB2, 0x44, 0xDA, 0x56, 0xFD, 0x06}};
// A disk as the software side sees it, belonging to a pack. A disk in no pack is found through
// IVdsService::QueryUnallocatedDisks.
struct IVdsDisk : IUnknown {
  virtual HRESULT GetProperties(VDS_DISK_PROP*) = 0;
  virtual HRESULT GetPack(IVdsPack**) = 0;
  virtual HRESULT GetIdentificationData(VDS_LUN_INFORMATION*) = 0;
  // Delivers the array and its length; the array is task memory that the caller frees.
  virtual HRESULT QueryExtents(VDS_DISK_EXTENT**, LONG*) = 0;
  virtual HRESULT ConvertStyle() { return E_NOTIMPL; }
  virtual HRESULT SetFlags() { return E_NOTIMPL; }
  // The seventh method here and slot 9 of the table, counted from 0 with IUnknown's three. The two
  // unused methods before it keep it there.
  virtual HRESULT ClearFlags(ULONG) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsDisk>{L"IVdsDisk", &IID_IVdsDisk};

inline constexpr IID IID_IVdsDiskOnline{0x90681B1D, 0x6A7F, 0x48E8, {0x90, 0x61, 0x31, 0xB7, 0xAA, 0x12, 0x53, 0x22}};
// An interface of its own on the same disk object, reached with QueryInterface. Not finding it is
// an answer to expect, not a broken disk.
struct IVdsDiskOnline : IUnknown {
  virtual HRESULT Online() = 0;
  virtual HRESULT Offline() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsDiskOnline>{L"IVdsDiskOnline", &IID_IVdsDiskOnline};

inline constexpr IID IID_IVdsDrive{0xFF24EFA4, 0xAADE, 0x4B6B, {0x89, 0x8B, 0xEA, 0xA6, 0xA2, 0x08, 0x87, 0xC7}};
// A physical drive inside a subsystem, not to be confused with IVdsDisk, which is what the
// operating system sees.
struct IVdsDrive : IUnknown {
  virtual HRESULT GetProperties(VDS_DRIVE_PROP*) = 0;
  virtual HRESULT GetSubSystem(IVdsSubSystem**) = 0;
  virtual HRESULT QueryExtents(VDS_DRIVE_EXTENT**, LONG*) = 0;
  // The bits given are set and the others stay; ClearFlags takes bits away in the same manner.
  // Neither replaces the whole word.
  virtual HRESULT SetFlags(ULONG) = 0;
  virtual HRESULT ClearFlags(ULONG) = 0;
  virtual HRESULT SetStatus() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsDrive>{L"IVdsDrive", &IID_IVdsDrive};

inline constexpr IID IID_IVdsDrive2{0x60B5A730, 0xADDF, 0x4436, {0x8C, 0xA7, 0x57, 0x69, 0xE2, 0xD1, 0xFF, 0xA4}};
// Derives from IUnknown and not from IVdsDrive, so it has to be queried for. A cast from IVdsDrive
// would call GetProperties with the larger record's meaning.
struct IVdsDrive2 : IUnknown {
  virtual HRESULT GetProperties2(VDS_DRIVE_PROP2*) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsDrive2>{L"IVdsDrive2", &IID_IVdsDrive2};

inline constexpr IID IID_IVdsHbaPort{0x2ABD757F, 0x2851, 0x4997, {0x9A, 0x13, 0x47, 0xD2, 0xA8, 0x85, 0xD6, 0xCA}};
// Ports are listed by IVdsServiceHba, not by a provider or subsystem.
struct IVdsHbaPort : IUnknown {
  virtual HRESULT GetProperties(VDS_HBAPORT_PROP*) = 0;
  virtual HRESULT SetAllPathStatuses() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsHbaPort>{L"IVdsHbaPort", &IID_IVdsHbaPort};

inline constexpr IID IID_IVdsHwProvider{0xD99BDAAE, 0xB13A, 0x4178, {0x9F, 0xDB, 0xE2, 0x7F, 0x16, 0xB4, 0x60, 0x3E}};
// The hardware side of a provider object; IVdsProvider on the same object gives its properties.
struct IVdsHwProvider : IUnknown {
  virtual HRESULT QuerySubSystems(IEnumVdsObject**) = 0;
  virtual HRESULT Reenumerate() { return E_NOTIMPL; }
  // Slot 5. If the unused Reenumerate above were dropped, a call to Refresh would run Reenumerate
  // in the real provider.
  virtual HRESULT Refresh() = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsHwProvider>{L"IVdsHwProvider", &IID_IVdsHwProvider};

inline constexpr IID IID_IVdsHwProviderType{
    0x3E0F5166, 0x542D, 0x4FC6, {0x94, 0x7A, 0x01, 0x21, 0x74, 0x24, 0x0B, 0x7E}};
// Kept apart from IVdsHwProvider, so a provider may lack it; the type is then simply not known.
struct IVdsHwProviderType : IUnknown {
  virtual HRESULT GetProviderType(VDS_HWPROVIDER_TYPE*) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsHwProviderType>{L"IVdsHwProviderType", &IID_IVdsHwProviderType};

inline constexpr IID IID_IVdsHwProviderType2{
    0x8190236F, 0xC4D0, 0x4E81, {0x80, 0x11, 0xD6, 0x95, 0x12, 0xFC, 0xC9, 0x84}};
// Has the same shape as the interface before it, but its own id and method name. Each has to be
// queried under its own id.
struct IVdsHwProviderType2 : IUnknown {
  virtual HRESULT GetProviderType2(VDS_HWPROVIDER_TYPE*) = 0;
};
template <>
inline constexpr InterfaceId kInterface<IVdsHwProviderType2>{L"IVdsHwProviderType2", &IID_IVdsHwProviderType2};

inline constexpr IID IID_IVdsIscsiInitiatorAdapter{
    0xB07FEDD4, 0x1682, 0x4440, {0x91, 0x89, 0xA3, 0x9B, 0x55, 0x19, 0x4D, 0xC5}};
// An adapter of this machine that logs in to targets; IVdsServiceIscsi lists them.
struct IVdsIscsiInitiatorAdapter : IUnknown {
  virtual HRESULT GetProperties(VDS_ISCSI_INITIATOR_ADAPTER_PROP*) = 0;
  virtual HRESULT QueryInitiatorPortals() { return E_NOTIMPL; }
  // The three ids are the target, the target's portal and the initiator's portal, in that order.
  // The compiler cannot tell them apart, nor the two BOOLs, which ask for header and data digests.
  virtual HRESULT LoginToTarget(VDS_ISCSI_LOGIN_TYPE, VDS_OBJECT_ID, VDS_OBJECT_ID, VDS_OBJECT_ID, ULONG, BOOL, BOOL,
                                VDS_ISCSI_AUTH_TYPE, IVdsAsync**) = 0;
  virtual HRESULT LogoutFromTarget() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsIscsiInitiatorAdapter>{L"IVdsIscsiInitiatorAdapter",
                                                                               &IID_IVdsIscsiInitiatorAdapter};

inline constexpr IID IID_IVdsIscsiTarget{0xAA8F5055, 0x83E5, 0x4BCC, {0xAA, 0x73, 0x19, 0x85, 0x1A, 0x36, 0xA8, 0x49}};
// A target belongs to a subsystem and gives access to LUNs; the same relation is read from the
// other end by IVdsLunIscsi.
struct IVdsIscsiTarget : IUnknown {
  virtual HRESULT GetProperties(VDS_ISCSI_TARGET_PROP*) = 0;
  virtual HRESULT GetSubSystem(IVdsSubSystem**) = 0;
  virtual HRESULT QueryPortalGroups() { return E_NOTIMPL; }
  virtual HRESULT QueryAssociatedLuns(IEnumVdsObject**) = 0;
  virtual HRESULT CreatePortalGroup() { return E_NOTIMPL; }
  virtual HRESULT Delete() { return E_NOTIMPL; }
  virtual HRESULT SetFriendlyName() { return E_NOTIMPL; }
  virtual HRESULT SetSharedSecret() { return E_NOTIMPL; }
  virtual HRESULT RememberInitiatorSharedSecret() { return E_NOTIMPL; }
  // Delivers an array of strings: free each string first, then the array that holds their
  // addresses.
  virtual HRESULT GetConnectedInitiators(LPWSTR**, LONG*) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsIscsiTarget>{L"IVdsIscsiTarget", &IID_IVdsIscsiTarget};

inline constexpr IID IID_IVdsLun{0x3540A9C7, 0xE60F, 0x4111, {0xA8, 0x40, 0x8B, 0xBA, 0x6C, 0x2C, 0x83, 0xD8}};
// What a subsystem offers to the outside as one disk, built from extents of its drives.
struct IVdsLun : IUnknown {
  virtual HRESULT GetProperties(VDS_LUN_PROP*) = 0;
  virtual HRESULT GetSubSystem(IVdsSubSystem**) = 0;
  // Fills the same record as IVdsDisk::GetIdentificationData, for comparing a LUN with the disks
  // that this machine sees.
  virtual HRESULT GetIdentificationData(VDS_LUN_INFORMATION*) = 0;
  virtual HRESULT QueryActiveControllers() { return E_NOTIMPL; }
  virtual HRESULT Extend() { return E_NOTIMPL; }
  virtual HRESULT Shrink() { return E_NOTIMPL; }
  // The plexes lead on to the drives, through IVdsLunPlex::QueryExtents.
  virtual HRESULT QueryPlexes(IEnumVdsObject**) = 0;
  virtual HRESULT AddPlex() { return E_NOTIMPL; }
  virtual HRESULT RemovePlex() { return E_NOTIMPL; }
  virtual HRESULT Recover() { return E_NOTIMPL; }
  // Replaces the whole unmasking list. To add one initiator, the caller has to pass the present
  // entries as well.
  virtual HRESULT SetMask(LPWSTR) = 0;
  virtual HRESULT Delete() { return E_NOTIMPL; }
  virtual HRESULT AssociateControllers() { return E_NOTIMPL; }
  virtual HRESULT QueryHints() { return E_NOTIMPL; }
  virtual HRESULT ApplyHints() { return E_NOTIMPL; }
  virtual HRESULT SetStatus() { return E_NOTIMPL; }
  virtual HRESULT QueryMaxLunExtendSize() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsLun>{L"IVdsLun", &IID_IVdsLun};

inline constexpr IID IID_IVdsLunIscsi{0x0D7C1E64, 0xB59B, 0x45AE, {0xB8, 0x6A, 0x2C, 0x2C, 0xC6, 0xA4, 0x20, 0x67}};
// Reached by QueryInterface from a LUN, and a LUN without iSCSI need not have it.
struct IVdsLunIscsi : IUnknown {
  virtual HRESULT AssociateTargets() { return E_NOTIMPL; }
  virtual HRESULT QueryAssociatedTargets(IEnumVdsObject**) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsLunIscsi>{L"IVdsLunIscsi", &IID_IVdsLunIscsi};

inline constexpr IID IID_IVdsLunMpio{0x7C5FBAE3, 0x333A, 0x48A1, {0xA9, 0x82, 0x33, 0xC1, 0x57, 0x88, 0xCD, 0xE3}};
struct IVdsLunMpio : IUnknown {
  // An array of paths and its length. An element may point to a port record of its own, which has
  // to be freed before the array.
  virtual HRESULT GetPathInfo(VDS_PATH_INFO**, LONG*) = 0;
  virtual HRESULT GetLoadBalancePolicy() { return E_NOTIMPL; }
  virtual HRESULT SetLoadBalancePolicy() { return E_NOTIMPL; }
  virtual HRESULT GetSupportedLbPolicies() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsLunMpio>{L"IVdsLunMpio", &IID_IVdsLunMpio};

inline constexpr IID IID_IVdsLunNaming{0x907504CB, 0x6B4E, 0x4D88, {0xA3, 0x4D, 0x17, 0xBA, 0x66, 0x1F, 0xBB, 0x06}};
// Renaming is optional for a provider, which is why it is not part of IVdsLun.
struct IVdsLunNaming : IUnknown {
  virtual HRESULT SetFriendlyName(LPWSTR) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsLunNaming>{L"IVdsLunNaming", &IID_IVdsLunNaming};

inline constexpr IID IID_IVdsLunPlex{0x0EE1A790, 0x5D2E, 0x4ABB, {0x8C, 0x99, 0xC4, 0x81, 0xE8, 0xBE, 0x21, 0x38}};
// Only the extents are used, so here even GetProperties merely holds its slot.
struct IVdsLunPlex : IUnknown {
  virtual HRESULT GetProperties() { return E_NOTIMPL; }
  virtual HRESULT GetLun() { return E_NOTIMPL; }
  // The extents name drives by id, which is how a LUN is traced to the drives that carry it.
  virtual HRESULT QueryExtents(VDS_DRIVE_EXTENT**, LONG*) = 0;
  virtual HRESULT QueryHints() { return E_NOTIMPL; }
  virtual HRESULT ApplyHints() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsLunPlex>{L"IVdsLunPlex", &IID_IVdsLunPlex};

inline constexpr IID IID_IVdsMaintenance{0xDAEBEEF3, 0x8523, 0x47ED, {0xA2, 0xB9, 0x05, 0xCE, 0xCC, 0xE2, 0xA1, 0xAE}};
// Can be offered by different kinds of hardware object, so ask the object at hand for it.
struct IVdsMaintenance : IUnknown {
  virtual HRESULT StartMaintenance(VDS_MAINTENANCE_OPERATION) = 0;
  // Takes the same operation that was started: a light that blinks through StartMaintenance goes
  // on until it is stopped here.
  virtual HRESULT StopMaintenance(VDS_MAINTENANCE_OPERATION) = 0;
  virtual HRESULT PulseMaintenance() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsMaintenance>{L"IVdsMaintenance", &IID_IVdsMaintenance};

inline constexpr IID IID_IVdsPack{0x3B69D7F5, 0x9D94, 0x4648, {0x91, 0xCA, 0x79, 0x93, 0x9B, 0xA2, 0x63, 0xBF}};
// Groups disks and the volumes that lie on them. It stands between a software provider and its
// disks.
struct IVdsPack : IUnknown {
  virtual HRESULT GetProperties(VDS_PACK_PROP*) = 0;
  virtual HRESULT GetProvider(IVdsProvider**) = 0;
  virtual HRESULT QueryVolumes(IEnumVdsObject**) = 0;
  virtual HRESULT QueryDisks(IEnumVdsObject**) = 0;
  // The arguments after the type are the array of disks, its length and the stripe size. S_OK says
  // that the work began; whether the volume was made is learned from the IVdsAsync.
  virtual HRESULT CreateVolume(VDS_VOLUME_TYPE, VDS_INPUT_DISK*, LONG, ULONG, IVdsAsync**) = 0;
  // The style is the partition style for the disk, and the BOOL makes it a hot spare.
  virtual HRESULT AddDisk(VDS_OBJECT_ID, VDS_PARTITION_STYLE, BOOL) = 0;
  virtual HRESULT MigrateDisks() { return E_NOTIMPL; }
  virtual HRESULT ReplaceDisk() { return E_NOTIMPL; }
  virtual HRESULT RemoveMissingDisk() { return E_NOTIMPL; }
  virtual HRESULT Recover() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsPack>{L"IVdsPack", &IID_IVdsPack};

inline constexpr IID IID_IVdsProvider{0x10C5E575, 0x7984, 0x4E81, {0xA5, 0x6B, 0x43, 0x1F, 0x5F, 0x92, 0xAE, 0x42}};
// Common to software and hardware providers. What more one can do is found by asking it for
// IVdsSwProvider or IVdsHwProvider.
struct IVdsProvider : IUnknown {
  virtual HRESULT GetProperties(VDS_PROVIDER_PROP*) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsProvider>{L"IVdsProvider", &IID_IVdsProvider};

inline constexpr IID IID_IVdsService{0x0818A8EF, 0x9BA9, 0x40D8, {0xA6, 0xF9, 0xE2, 0x28, 0x33, 0xCC, 0x77, 0x1E}};
// The root of the object model: providers, disks in no pack, and any object by its id are reached
// from here.
struct IVdsService : IUnknown {
  virtual HRESULT IsServiceReady() { return E_NOTIMPL; }
  // Comes first after LoadService, since the service may still be starting and the other methods
  // depend on it.
  virtual HRESULT WaitForServiceReady() = 0;
  virtual HRESULT GetProperties(VDS_SERVICE_PROP*) = 0;
  // Takes a mask of the VDS_QUERY flags. With no bit set there is no kind of provider to list.
  virtual HRESULT QueryProviders(DWORD, IEnumVdsObject**) = 0;
  virtual HRESULT QueryMaskedDisks() { return E_NOTIMPL; }
  virtual HRESULT QueryUnallocatedDisks(IEnumVdsObject**) = 0;
  // Finds an object again from a stored id and its type. The result is an IUnknown with a
  // reference, to be queried for the interface wanted.
  virtual HRESULT GetObject(VDS_OBJECT_ID, VDS_OBJECT_TYPE, IUnknown**) = 0;
  virtual HRESULT QueryDriveLetters() { return E_NOTIMPL; }
  virtual HRESULT QueryFileSystemTypes() { return E_NOTIMPL; }
  // Looks for disks that came or went, while Refresh renews what is known about the layout. They
  // take no arguments and do different work, so one does not replace the other.
  virtual HRESULT Reenumerate() = 0;
  virtual HRESULT Refresh() = 0;
  virtual HRESULT CleanupObsoleteMountPoints() { return E_NOTIMPL; }
  // The cookie written here is the only way to end the subscription. Keep it, and keep the sink
  // working until Unadvise has been called with it.
  virtual HRESULT Advise(IVdsAdviseSink*, DWORD*) = 0;
  virtual HRESULT Unadvise(DWORD) = 0;
  virtual HRESULT Reboot() { return E_NOTIMPL; }
  virtual HRESULT SetFlags() { return E_NOTIMPL; }
  virtual HRESULT ClearFlags() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsService>{L"IVdsService", &IID_IVdsService};

inline constexpr IID IID_IVdsServiceHba{0x0AC13689, 0x3134, 0x47C6, {0xA1, 0x7C, 0x46, 0x69, 0x21, 0x68, 0x01, 0xBE}};
// An optional side of the service object, queried from IVdsService.
struct IVdsServiceHba : IUnknown {
  virtual HRESULT QueryHbaPorts(IEnumVdsObject**) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsServiceHba>{L"IVdsServiceHba", &IID_IVdsServiceHba};

inline constexpr IID IID_IVdsServiceIscsi{0x14FBE036, 0x3ED7, 0x4E10, {0x90, 0xE9, 0xA5, 0xFF, 0x99, 0x1A, 0xFF, 0x01}};
struct IVdsServiceIscsi : IUnknown {
  // Delivers a string in task memory, which the caller frees.
  virtual HRESULT GetInitiatorName(LPWSTR*) = 0;
  virtual HRESULT QueryInitiatorAdapters(IEnumVdsObject**) = 0;
  virtual HRESULT SetIpsecGroupPresharedKey() { return E_NOTIMPL; }
  virtual HRESULT SetAllIpsecTunnelAddresses() { return E_NOTIMPL; }
  virtual HRESULT SetAllIpsecSecurity() { return E_NOTIMPL; }
  virtual HRESULT SetInitiatorSharedSecret() { return E_NOTIMPL; }
  virtual HRESULT RememberTargetSharedSecret() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsServiceIscsi>{L"IVdsServiceIscsi", &IID_IVdsServiceIscsi};

inline constexpr IID IID_IVdsServiceLoader{
    0xE0393303, 0x90D4, 0x4A97, {0xAB, 0x71, 0xE9, 0xB6, 0x71, 0xEE, 0x27, 0x29}};
// The starting point: the object that CoCreateInstance makes for CLSID_VdsLoader. It is not needed
// once the service has been loaded.
struct IVdsServiceLoader : IUnknown {
  // The string names the computer, and null means this one. It is not const, so a literal cannot
  // be passed directly.
  virtual HRESULT LoadService(LPWSTR, IVdsService**) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsServiceLoader>{L"IVdsServiceLoader", &IID_IVdsServiceLoader};

inline constexpr IID IID_IVdsSubSystem{0x6FCEE2D3, 0x6D90, 0x4F91, {0x80, 0xE2, 0xA5, 0xC7, 0xCA, 0xAC, 0xA9, 0xD8}};
// A storage box with its controllers, drives and LUNs, listed by the three Query methods that
// deliver enumerators.
struct IVdsSubSystem : IUnknown {
  virtual HRESULT GetProperties(VDS_SUB_SYSTEM_PROP*) = 0;
  virtual HRESULT GetProvider(IVdsProvider**) = 0;
  virtual HRESULT QueryControllers(IEnumVdsObject**) = 0;
  virtual HRESULT QueryLuns(IEnumVdsObject**) = 0;
  virtual HRESULT QueryDrives(IEnumVdsObject**) = 0;
  virtual HRESULT GetDrive() { return E_NOTIMPL; }
  virtual HRESULT Reenumerate() = 0;
  virtual HRESULT SetControllerStatus() { return E_NOTIMPL; }
  // Type, size in bytes, drive ids with their number, unmasking list and hints. The size is 64
  // bits wide; computing it in 32 bits would wrap at 4 GB.
  virtual HRESULT CreateLun(VDS_LUN_TYPE, ULONGLONG, VDS_OBJECT_ID*, LONG, LPWSTR, VDS_HINTS*, IVdsAsync**) = 0;
  virtual HRESULT ReplaceDrive() { return E_NOTIMPL; }
  virtual HRESULT SetStatus() { return E_NOTIMPL; }
  // Takes the same choices as CreateLun without the size and returns the largest size possible.
  // The answer holds for that choice of type, drives and hints only.
  virtual HRESULT QueryMaxLunCreateSize(VDS_LUN_TYPE, VDS_OBJECT_ID*, LONG, VDS_HINTS*, ULONGLONG*) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsSubSystem>{L"IVdsSubSystem", &IID_IVdsSubSystem};

inline constexpr IID IID_IVdsSubSystem2{0xBE666735, 0x7800, 0x4A77, {0x9D, 0x9C, 0x40, 0xF8, 0x5B, 0x87, 0xE2, 0x92}};
// For the larger record. A subsystem without this interface still answers
// IVdsSubSystem::GetProperties, but then the RAID types and the number of enclosures are unknown.
struct IVdsSubSystem2 : IUnknown {
  virtual HRESULT GetProperties2(VDS_SUB_SYSTEM_PROP2*) = 0;
  virtual HRESULT GetDrive2() { return E_NOTIMPL; }
  virtual HRESULT CreateLun2() { return E_NOTIMPL; }
  virtual HRESULT QueryMaxLunCreateSize2() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsSubSystem2>{L"IVdsSubSystem2", &IID_IVdsSubSystem2};

inline constexpr IID IID_IVdsSubSystemInterconnect{
    0x9E6FA560, 0xC141, 0x477B, {0x83, 0xBA, 0x0B, 0x6C, 0x38, 0xF7, 0xFE, 0xBF}};
struct IVdsSubSystemInterconnect : IUnknown {
  // Writes a mask of VDS_ITF bits, not a single VDS_HWPROVIDER_TYPE: 0x6 means both Fibre Channel
  // and iSCSI.
  virtual HRESULT GetSupportedInterconnects(ULONG*) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsSubSystemInterconnect>{L"IVdsSubSystemInterconnect",
                                                                               &IID_IVdsSubSystemInterconnect};

inline constexpr IID IID_IVdsSubSystemIscsi{
    0x0027346F, 0x40D0, 0x4B45, {0x8C, 0xEC, 0x59, 0x06, 0xDC, 0x03, 0x80, 0xC8}};
// The way from a subsystem to its iSCSI targets, present only where there can be any.
struct IVdsSubSystemIscsi : IUnknown {
  virtual HRESULT QueryTargets(IEnumVdsObject**) = 0;
  virtual HRESULT QueryPortals() { return E_NOTIMPL; }
  virtual HRESULT CreateTarget() { return E_NOTIMPL; }
  virtual HRESULT SetIpsecGroupPresharedKey() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsSubSystemIscsi>{L"IVdsSubSystemIscsi", &IID_IVdsSubSystemIscsi};

inline constexpr IID IID_IVdsSubSystemNaming{
    0x0D70FAA3, 0x9CD4, 0x4900, {0xAA, 0x20, 0x69, 0x81, 0xB6, 0xAA, 0xFC, 0x75}};
// The counterpart of IVdsLunNaming; the method has the same name and form, but the interfaces are
// unrelated and have different ids.
struct IVdsSubSystemNaming : IUnknown {
  virtual HRESULT SetFriendlyName(LPWSTR) = 0;
};
template <>
inline constexpr InterfaceId kInterface<IVdsSubSystemNaming>{L"IVdsSubSystemNaming", &IID_IVdsSubSystemNaming};

inline constexpr IID IID_IVdsSwProvider{0x9AA58360, 0xCE33, 0x4F92, {0xB6, 0x58, 0xED, 0x24, 0xB1, 0x44, 0x25, 0xB8}};
// The software side of a provider, which manages packs where IVdsHwProvider manages subsystems.
struct IVdsSwProvider : IUnknown {
  virtual HRESULT QueryPacks(IEnumVdsObject**) = 0;
  // Makes an empty pack; disks get into it through IVdsPack::AddDisk.
  virtual HRESULT CreatePack(IVdsPack**) = 0;
};
template <> inline constexpr InterfaceId kInterface<IVdsSwProvider>{L"IVdsSwProvider", &IID_IVdsSwProvider};

inline constexpr IID IID_IVdsVolume{0x88306BB2, 0xE71F, 0x478C, {0x86, 0xA2, 0x79, 0xDA, 0x20, 0x0A, 0x0F, 0x11}};
// The volume as a piece of disk space. What concerns its file system and paths is in IVdsVolumeMF
// on the same object.
struct IVdsVolume : IUnknown {
  virtual HRESULT GetProperties(VDS_VOLUME_PROP*) = 0;
  virtual HRESULT GetPack(IVdsPack**) = 0;
  // The way down to the disks: each plex lists its extents, and these name the disk.
  virtual HRESULT QueryPlexes(IEnumVdsObject**) = 0;
  virtual HRESULT Extend() { return E_NOTIMPL; }
  virtual HRESULT Shrink() { return E_NOTIMPL; }
  virtual HRESULT AddPlex() { return E_NOTIMPL; }
  virtual HRESULT BreakPlex() { return E_NOTIMPL; }
  virtual HRESULT RemovePlex() { return E_NOTIMPL; }
  virtual HRESULT Delete() { return E_NOTIMPL; }
  virtual HRESULT SetFlags() { return E_NOTIMPL; }
  virtual HRESULT ClearFlags() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsVolume>{L"IVdsVolume", &IID_IVdsVolume};

inline constexpr IID IID_IVdsVolumeMF{0xEE2D5DED, 0x6236, 0x4169, {0x93, 0x1D, 0xB9, 0x77, 0x8C, 0xE0, 0x3D, 0xC6}};
struct IVdsVolumeMF : IUnknown {
  virtual HRESULT GetFileSystemProperties(VDS_FILE_SYSTEM_PROP*) = 0;
  // Type, label, allocation unit size, then three BOOLs in the order force, quick, compress.
  // Swapping two of them compiles and changes what is done to the data.
  virtual HRESULT Format(VDS_FILE_SYSTEM_TYPE, LPWSTR, DWORD, BOOL, BOOL, BOOL, IVdsAsync**) = 0;
  virtual HRESULT AddAccessPath() { return E_NOTIMPL; }
  // The drive letters and mount points as an array of strings, with the same two-step freeing as
  // GetConnectedInitiators.
  virtual HRESULT QueryAccessPaths(LPWSTR**, LONG*) = 0;
  virtual HRESULT QueryReparsePoints() { return E_NOTIMPL; }
  virtual HRESULT DeleteAccessPath() { return E_NOTIMPL; }
  // Slot 9. VDS_E_VOLUME_NOT_MOUNTED from another method is the case in which it is of use.
  virtual HRESULT Mount() = 0;
  virtual HRESULT Dismount() { return E_NOTIMPL; }
  virtual HRESULT SetFileSystemFlags() { return E_NOTIMPL; }
  virtual HRESULT ClearFileSystemFlags() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsVolumeMF>{L"IVdsVolumeMF", &IID_IVdsVolumeMF};

inline constexpr IID IID_IVdsVolumeMF3{0x6788FAF9, 0x214E, 0x4B85, {0xBA, 0x59, 0x26, 0x69, 0x53, 0x61, 0x6E, 0x09}};
struct IVdsVolumeMF3 : IUnknown {
  // The count is a ULONG here, while QueryAccessPaths uses a LONG, so one variable cannot serve
  // both calls.
  virtual HRESULT QueryVolumeGuidPathnames(LPWSTR**, ULONG*) = 0;
  virtual HRESULT FormatEx2() { return E_NOTIMPL; }
  virtual HRESULT OfflineVolume() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsVolumeMF3>{L"IVdsVolumeMF3", &IID_IVdsVolumeMF3};

inline constexpr IID IID_IVdsVolumePlex{0x4DAA0135, 0xE1D1, 0x40F1, {0xAA, 0xA5, 0x3C, 0xC1, 0xE5, 0x32, 0x21, 0xC3}};
// One copy of a volume's data: a mirror has several, and other layouts usually one.
struct IVdsVolumePlex : IUnknown {
  virtual HRESULT GetProperties() { return E_NOTIMPL; }
  virtual HRESULT GetVolume() { return E_NOTIMPL; }
  // Delivers stretches of disks where IVdsLunPlex delivers stretches of drives; the methods share
  // a name but not the type of the array.
  virtual HRESULT QueryExtents(VDS_DISK_EXTENT**, LONG*) = 0;
  virtual HRESULT Repair() { return E_NOTIMPL; }
};
template <> inline constexpr InterfaceId kInterface<IVdsVolumePlex>{L"IVdsVolumePlex", &IID_IVdsVolumePlex};
