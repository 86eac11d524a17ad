// One holder for each VDS interface: together, every call that the library makes to VDS.
// The oddities of some trace lines (a decimal result, a missing separator, another head) are part of the log format.
#pragma once

#include "vds/com/holder.h"
#include "vds/task_memory.h"

namespace VDS {

// ---- Generic

template <Tracing tracing> struct Unknown : Holder<IUnknown, tracing> {};

template <Tracing tracing> struct Enumerator : Holder<IEnumVdsObject, tracing> {
  // Arguments are traced after the call has returned, so the brackets behind items and fetched
  // show what VDS wrote there, not what the caller passed in.
  HRESULT Next(ULONG count, IUnknown** items, ULONG* fetched) const {
    return this->Call({L"Next"}, &IEnumVdsObject::Next, count, items, fetched);
  }
};

using UnknownInterface = Unknown<Tracing::On>;
using EnumVdsObjectInterface = Enumerator<Tracing::On>;

struct VdsAsyncInterface : Holder<IVdsAsync> {
  // Two results come back: the returned one tells whether the wait itself worked, *result how the
  // operation ended. Both have to be checked before output is used. The trace shows both in
  // decimal, and for output only its address, as it points to a structure.
  HRESULT Wait(HRESULT* result, VDS_ASYNC_OUTPUT* output) const {
    return Call({L"Wait", L",", Radix::Decimal, Radix::Decimal}, &IVdsAsync::Wait, result, output);
  }
  HRESULT QueryStatus(HRESULT* result, ULONG* percent) const {
    return Call({L"QueryStatus", L",", Radix::Decimal, Radix::Decimal}, &IVdsAsync::QueryStatus, result, percent);
  }
};

struct MaintenanceInterface : Holder<IVdsMaintenance> {
  HRESULT StartMaintenance(VDS_MAINTENANCE_OPERATION operation) const {
    return Call({L"StartMaintenance"}, &IVdsMaintenance::StartMaintenance, operation);
  }
  HRESULT StopMaintenance(VDS_MAINTENANCE_OPERATION operation) const {
    return Call({L"StopMaintenance"}, &IVdsMaintenance::StopMaintenance, operation);
  }
};

template <class I> struct NamingHolder : Holder<I> {
  HRESULT SetFriendlyName(LPWSTR name) const { return this->Call({L"SetFriendlyName"}, &I::SetFriendlyName, name); }
};

// The holder of an interface that also has QueryExtents.
template <class Base, class I, class ExtentRecord> struct WithExtents : Base {
  using Extent = ExtentRecord;
  // VDS allocates the array and writes its address and length straight into the fields of out. The
  // trace shows that address and the count, not the extents.
  HRESULT QueryExtents(TaskArray<Extent>& out) const {
    return this->Call({L"QueryExtents"}, &I::QueryExtents, &out.data, &out.count);
  }
};

// ---- The service

struct ServiceInterface : DescribedHolder<IVdsService, VDS_SERVICE_PROP> {
  HRESULT WaitForServiceReady() const { return Call({L"WaitForServiceReady"}, &IVdsService::WaitForServiceReady); }
  // The cookie is the only handle for ending the subscription: keep it for Unadvise. It is traced
  // in brackets behind its address.
  HRESULT Advise(IVdsAdviseSink* sink, DWORD* cookie) const {
    return Call({L"Advise"}, &IVdsService::Advise, sink, cookie);
  }
  HRESULT Unadvise(DWORD cookie) const { return Call({L"Unadvise"}, &IVdsService::Unadvise, cookie); }
  // Fetch appends the out place as the last argument, so a call with mask 1 leaves
  // "~IVdsService::QueryProviders(1,5a3c10[5a3d20]) = 0", and then "~Interface IEnumVdsObject
  // 5a3d20 held" from the holder that takes the pointer.
  HRESULT QueryProviders(DWORD mask, EnumVdsObjectInterface& out) const {
    return Fetch(out, {L"QueryProviders"}, &IVdsService::QueryProviders, mask);
  }
  HRESULT QueryUnallocatedDisks(EnumVdsObjectInterface& out) const {
    return Fetch(out, {L"QueryUnallocatedDisks"}, &IVdsService::QueryUnallocatedDisks);
  }
  // The holder takes even what a failed call left, so a filled holder is no proof of success:
  // check the result. The type is traced in hexadecimal, so 33 appears as 21.
  HRESULT GetObject(const VDS_OBJECT_ID& id, VDS_OBJECT_TYPE type, UnknownInterface& out) const {
    return Fetch(out, {L"GetObject"}, &IVdsService::GetObject, id, type);
  }
  HRESULT Reenumerate() const { return Call({L"Reenumerate"}, &IVdsService::Reenumerate); }
  HRESULT Refresh() const { return Call({L"Refresh"}, &IVdsService::Refresh); }
};

struct ServiceLoaderInterface : Holder<IVdsServiceLoader, Tracing::Off> {
  // There is no interface to call through yet, so this one fills its own holder. COM must be
  // initialized on the calling thread. Take turns a success without a pointer into E_NOINTERFACE;
  // after any failure the holder stays empty and LoadService must not be called.
  HRESULT CreateInstance() {
    Ref<IVdsServiceLoader> loader;
    const HRESULT hr = CoCreateInstance(CLSID_VdsLoader, nullptr, CLSCTX_LOCAL_SERVER, IID_IVdsServiceLoader,
                                        reinterpret_cast<void**>(loader.Put()));
    return Take(hr, std::move(loader));
  }
  HRESULT LoadService(LPWSTR machine, ServiceInterface& out) const {
    // The empty Trace is never read, since this holder writes no lines. The service's holder does
    // trace, so the log still gets "~Interface IVdsService ... held" here.
    return Fetch(out, {}, &IVdsServiceLoader::LoadService, machine);
  }
};

struct ServiceHbaInterface : Holder<IVdsServiceHba> {
  HRESULT QueryHbaPorts(EnumVdsObjectInterface& out) const {
    return Fetch(out, {L"QueryHbaPorts"}, &IVdsServiceHba::QueryHbaPorts);
  }
};

struct ServiceIscsiInterface : Holder<IVdsServiceIscsi> {
  HRESULT GetInitiatorName(TaskString& out) const {
    // The argument is a pointer to a string pointer, so the trace shows two addresses and not the
    // name itself.
    return Call({L"GetInitiatorName"}, &IVdsServiceIscsi::GetInitiatorName, &out.data);
  }
  HRESULT QueryInitiatorAdapters(EnumVdsObjectInterface& out) const {
    return Fetch(out, {L"QueryInitiatorAdapters"}, &IVdsServiceIscsi::QueryInitiatorAdapters);
  }
};

struct HbaPortInterface : DescribedHolder<IVdsHbaPort, VDS_HBAPORT_PROP> {};

struct IscsiInitiatorAdapterInterface : DescribedHolder<IVdsIscsiInitiatorAdapter, VDS_ISCSI_INITIATOR_ADAPTER_PROP> {
  // Success means only that the login has started; its outcome comes from out. The digests are
  // bool and not BOOL, which makes the trace show them as "true" or "false" instead of a number.
  // This call separates its arguments with a comma and a space.
  HRESULT LoginToTarget(VDS_ISCSI_LOGIN_TYPE type, const VDS_OBJECT_ID& target, const VDS_OBJECT_ID& targetPortal,
                        const VDS_OBJECT_ID& initiatorPortal, ULONG flags, bool headerDigest, bool dataDigest,
                        VDS_ISCSI_AUTH_TYPE authentication, VdsAsyncInterface& out) const {
    return Fetch(out, {L"LoginToTarget", L", "}, &IVdsIscsiInitiatorAdapter::LoginToTarget, type, target, targetPortal,
                 initiatorPortal, flags, headerDigest, dataDigest, authentication);
  }
};

// ---- Providers

struct ProviderInterface : DescribedHolder<IVdsProvider, VDS_PROVIDER_PROP> {};

struct HwProviderInterface : Holder<IVdsHwProvider> {
  HRESULT QuerySubSystems(EnumVdsObjectInterface& out) const {
    return Fetch(out, {L"QuerySubSystems"}, &IVdsHwProvider::QuerySubSystems);
  }
  HRESULT Refresh() const { return Call({L"Refresh"}, &IVdsHwProvider::Refresh); }
};

struct HwProviderTypeInterface : Holder<IVdsHwProviderType> {
  HRESULT GetProviderType(VDS_HWPROVIDER_TYPE* out) const {
    // The owner replaces the tilde together with the interface's name, so the line begins
    // "~GetProviderType::GetProviderType(".
    return Call({.method = L"GetProviderType", .owner = L"~GetProviderType"}, &IVdsHwProviderType::GetProviderType,
                out);
  }
};

struct HwProviderType2Interface : Holder<IVdsHwProviderType2> {
  HRESULT GetProviderType2(VDS_HWPROVIDER_TYPE* out) const {
    // The head has no 2, unlike the method: "~GetProviderType::GetProviderType2(5a3c10[5]) = 0".
    return Call({.method = L"GetProviderType2", .owner = L"~GetProviderType"}, &IVdsHwProviderType2::GetProviderType2,
                out);
  }
};

// ---- Arrays

struct SubsystemInterface : DescribedHolder<IVdsSubSystem, VDS_SUB_SYSTEM_PROP> {
  HRESULT GetProvider(ProviderInterface& out) const {
    return Fetch(out, {L"GetProvider"}, &IVdsSubSystem::GetProvider);
  }
  HRESULT QueryControllers(EnumVdsObjectInterface& out) const {
    return Fetch(out, {L"QueryControllers"}, &IVdsSubSystem::QueryControllers);
  }
  HRESULT QueryLuns(EnumVdsObjectInterface& out) const { return Fetch(out, {L"QueryLuns"}, &IVdsSubSystem::QueryLuns); }
  HRESULT QueryDrives(EnumVdsObjectInterface& out) const {
    return Fetch(out, {L"QueryDrives"}, &IVdsSubSystem::QueryDrives);
  }
  HRESULT Reenumerate() const {
    // E_FAIL appears here as -2147467259, while the service's own Reenumerate shows 80004005.
    return Call({.method = L"Reenumerate", .result = Radix::Decimal}, &IVdsSubSystem::Reenumerate);
  }
  // Without the "~", this line reaches the host even when tracing is off.
  HRESULT CreateLun(VDS_LUN_TYPE type, ULONGLONG size, VDS_OBJECT_ID* drives, LONG driveCount, LPWSTR unmaskingList,
                    VDS_HINTS* hints, VdsAsyncInterface& out) const {
    // A simple LUN of 1 GiB on no chosen drives, refused with E_FAIL, reads
    // "IVdsSubSystem::CreateLun(a,40000000,0,0,5a3c10[],5a3c20,5a3c30[0]) = 80004005". The null
    // drive list is a bare 0, the empty unmasking list leaves empty brackets, and the last
    // brackets show that no IVdsAsync came back.
    return Fetch(out, {.method = L"CreateLun", .owner = L"IVdsSubSystem"}, &IVdsSubSystem::CreateLun, type, size,
                 drives, driveCount, unmaskingList, hints);
  }
  HRESULT QueryMaxLunCreateSize(VDS_LUN_TYPE type, VDS_OBJECT_ID* drives, LONG driveCount, VDS_HINTS* hints,
                                ULONGLONG* out) const {
    return Call({L"QueryMaxLunCreateSize"}, &IVdsSubSystem::QueryMaxLunCreateSize, type, drives, driveCount, hints,
                out);
  }
};

// DescribedHolder does not fit here, because it calls GetProperties and this interface names its
// method GetProperties2. Drive2Interface is written out for the same reason.
struct Subsystem2Interface : Holder<IVdsSubSystem2> {
  HRESULT GetProperties2(VDS_SUB_SYSTEM_PROP2* out) const {
    return Call({L"GetProperties2"}, &IVdsSubSystem2::GetProperties2, out);
  }
};

struct SubsystemNamingInterface : NamingHolder<IVdsSubSystemNaming> {};

struct SubsystemInterconnectInterface : Holder<IVdsSubSystemInterconnect> {
  HRESULT GetSupportedInterconnects(ULONG* out) const {
    return Call({L"GetSupportedInterconnects"}, &IVdsSubSystemInterconnect::GetSupportedInterconnects, out);
  }
};

struct SubsystemIscsiInterface : Holder<IVdsSubSystemIscsi> {
  HRESULT QueryTargets(EnumVdsObjectInterface& out) const {
    return Fetch(out, {L"QueryTargets"}, &IVdsSubSystemIscsi::QueryTargets);
  }
};

// The holder of a controller, drive, LUN or target.
template <class I, class Record> struct ArrayMemberHolder : DescribedHolder<I, Record> {
  // The trace takes its head from I, so the same method logs "~IVdsLun::GetSubSystem" for a LUN
  // and "~IVdsDrive::GetSubSystem" for a drive.
  HRESULT GetSubSystem(SubsystemInterface& out) const { return this->Fetch(out, {L"GetSubSystem"}, &I::GetSubSystem); }
};

struct ControllerInterface : ArrayMemberHolder<IVdsController, VDS_CONTROLLER_PROP> {};

struct DriveInterface : WithExtents<ArrayMemberHolder<IVdsDrive, VDS_DRIVE_PROP>, IVdsDrive, VDS_DRIVE_EXTENT> {
  // Only the bits passed are set, and ClearFlags clears only those passed; the drive's other flags
  // stay as they are.
  HRESULT SetFlags(ULONG flags) const { return Call({L"SetFlags"}, &IVdsDrive::SetFlags, flags); }
  HRESULT ClearFlags(ULONG flags) const { return Call({L"ClearFlags"}, &IVdsDrive::ClearFlags, flags); }
};

struct Drive2Interface : Holder<IVdsDrive2> {
  HRESULT GetProperties2(VDS_DRIVE_PROP2* out) const {
    return Call({L"GetProperties2"}, &IVdsDrive2::GetProperties2, out);
  }
};

struct LunInterface : ArrayMemberHolder<IVdsLun, VDS_LUN_PROP> {
  // Fills the same record as the disk's method of this name, which is what lets a LUN be compared
  // with a disk. The strings and identifiers inside it are allocated by VDS and are the caller's
  // to free.
  HRESULT GetIdentificationData(VDS_LUN_INFORMATION* out) const {
    return Call({L"GetIdentificationData"}, &IVdsLun::GetIdentificationData, out);
  }
  HRESULT QueryPlexes(EnumVdsObjectInterface& out) const { return Fetch(out, {L"QueryPlexes"}, &IVdsLun::QueryPlexes); }
  HRESULT SetMask(LPWSTR list) const { return Call({L"SetMask"}, &IVdsLun::SetMask, list); }
};

struct LunNamingInterface : NamingHolder<IVdsLunNaming> {};

struct LunPlexInterface : WithExtents<Holder<IVdsLunPlex>, IVdsLunPlex, VDS_DRIVE_EXTENT> {};

struct LunMpioInterface : Holder<IVdsLunMpio> {
  HRESULT GetPathInfo(TaskArray<VDS_PATH_INFO>& out) const {
    return Call({L"GetPathInfo"}, &IVdsLunMpio::GetPathInfo, &out.data, &out.count);
  }
};

struct LunIscsiInterface : Holder<IVdsLunIscsi> {
  // The link can be read from both ends: IscsiTargetInterface::QueryAssociatedLuns goes from a
  // target to its LUNs.
  HRESULT QueryAssociatedTargets(EnumVdsObjectInterface& out) const {
    return Fetch(out, {L"QueryAssociatedTargets"}, &IVdsLunIscsi::QueryAssociatedTargets);
  }
};

struct IscsiTargetInterface : ArrayMemberHolder<IVdsIscsiTarget, VDS_ISCSI_TARGET_PROP> {
  HRESULT QueryAssociatedLuns(EnumVdsObjectInterface& out) const {
    return Fetch(out, {L"QueryAssociatedLuns"}, &IVdsIscsiTarget::QueryAssociatedLuns);
  }
  // Each element is a string with an allocation of its own, besides that of the array. The trace
  // shows only the array's address and the count, with a comma and a space between them.
  HRESULT GetConnectedInitiators(TaskArray<LPWSTR>& out) const {
    return Call({L"GetConnectedInitiators", L", "}, &IVdsIscsiTarget::GetConnectedInitiators, &out.data, &out.count);
  }
};

// ---- Packs and disks

struct PackInterface : DescribedHolder<IVdsPack, VDS_PACK_PROP> {
  HRESULT GetProvider(ProviderInterface& out) const { return Fetch(out, {L"GetProvider"}, &IVdsPack::GetProvider); }
  HRESULT QueryVolumes(EnumVdsObjectInterface& out) const {
    return Fetch(out, {L"QueryVolumes"}, &IVdsPack::QueryVolumes);
  }
  HRESULT QueryDisks(EnumVdsObjectInterface& out) const { return Fetch(out, {L"QueryDisks"}, &IVdsPack::QueryDisks); }
  HRESULT CreateVolume(VDS_VOLUME_TYPE type, VDS_INPUT_DISK* disks, LONG diskCount, ULONG stripeSize,
                       VdsAsyncInterface& out) const {
    return Fetch(out, {L"CreateVolume"}, &IVdsPack::CreateVolume, type, disks, diskCount, stripeSize);
  }
  HRESULT AddDisk(const VDS_OBJECT_ID& disk, VDS_PARTITION_STYLE style, BOOL hotSpare) const {
    // The pair makes the trace print the style directly behind the id, as in
    // "~IVdsPack::AddDisk({...}1,0) = 0". Call would trace exactly what it passes on, so the
    // method is invoked here and only its result goes to Traced.
    return Traced({L"AddDisk"}, Get()->AddDisk(disk, style, hotSpare), std::pair(disk, style), hotSpare);
  }
};

struct SwProviderInterface : Holder<IVdsSwProvider> {
  HRESULT QueryPacks(EnumVdsObjectInterface& out) const {
    return Fetch(out, {L"QueryPacks"}, &IVdsSwProvider::QueryPacks);
  }
  HRESULT CreatePack(PackInterface& out) const {
    // Decimal applies to addresses too: a pack at 5a3d20 shows as 5913888 in this line, but as
    // 5a3d20 in the "held" line that follows.
    return Fetch(out, {.method = L"CreatePack", .arguments = Radix::Decimal}, &IVdsSwProvider::CreatePack);
  }
};

struct DiskInterface : WithExtents<DescribedHolder<IVdsDisk, VDS_DISK_PROP>, IVdsDisk, VDS_DISK_EXTENT> {
  HRESULT GetPack(PackInterface& out) const { return Fetch(out, {L"GetPack"}, &IVdsDisk::GetPack); }
  HRESULT GetIdentificationData(VDS_LUN_INFORMATION* out) const {
    return Call({L"GetIdentificationData"}, &IVdsDisk::GetIdentificationData, out);
  }
  HRESULT ClearFlags(ULONG flags) const { return Call({L"ClearFlags"}, &IVdsDisk::ClearFlags, flags); }
};

struct DiskOnlineInterface : Holder<IVdsDiskOnline> {
  HRESULT Online() const { return Call({.method = L"Online", .result = Radix::Decimal}, &IVdsDiskOnline::Online); }
};

// ---- Volumes, all untraced

struct VolumePackInterface : DescribedHolder<IVdsPack, VDS_PACK_PROP, Tracing::Off> {};

struct VolumeInterface : DescribedHolder<IVdsVolume, VDS_VOLUME_PROP, Tracing::Off> {
  // Whether "held" and "released" are logged depends on the holder that receives the pointer.
  // Volumes therefore have an untraced pack holder of their own; a PackInterface would bring those
  // lines back.
  HRESULT GetPack(VolumePackInterface& out) const { return Fetch(out, {}, &IVdsVolume::GetPack); }
  // Pass Tracing::Off to ForEachItem as well when walking this list: its items are traced by
  // default, whatever the enumerator does.
  HRESULT QueryPlexes(Enumerator<Tracing::Off>& out) const { return Fetch(out, {}, &IVdsVolume::QueryPlexes); }
};

struct VolumePlexInterface : WithExtents<Holder<IVdsVolumePlex, Tracing::Off>, IVdsVolumePlex, VDS_DISK_EXTENT> {};

struct VolumeMFInterface : Holder<IVdsVolumeMF, Tracing::Off> {
  // With no line to write, these methods go straight to the interface instead of through Call.
  HRESULT Mount() const { return Get()->Mount(); }
  HRESULT GetFileSystemProperties(VDS_FILE_SYSTEM_PROP* out) const { return Get()->GetFileSystemProperties(out); }
  HRESULT QueryAccessPaths(TaskArray<LPWSTR>& out) const { return Get()->QueryAccessPaths(&out.data, &out.count); }
  HRESULT Format(VDS_FILE_SYSTEM_TYPE type, LPWSTR label, DWORD allocationUnitSize, BOOL force, BOOL quick,
                 BOOL compress, VdsAsyncInterface& out) const {
    // Format itself leaves no line, but out is a traced holder, so an IVdsAsync that comes back is
    // logged as held. The volume is formatted only once that operation has ended well.
    return Fetch(out, {}, &IVdsVolumeMF::Format, type, label, allocationUnitSize, force, quick, compress);
  }
};

struct VolumeMF3Interface : Holder<IVdsVolumeMF3, Tracing::Off> {
  // This method counts in ULONG where the other arrays here use the default count type, hence the
  // second template argument.
  HRESULT QueryVolumeGuidPathnames(TaskArray<LPWSTR, ULONG>& out) const {
    return Get()->QueryVolumeGuidPathnames(&out.data, &out.count);
  }
};

}  // namespace VDS
