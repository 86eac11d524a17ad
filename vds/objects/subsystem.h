#pragma once

#include "vds/objects/controller.h"
#include "vds/objects/creation_task.h"
#include "vds/objects/drive.h"
#include "vds/objects/iscsi_target.h"
#include "vds/objects/lun.h"

namespace VDS {

class CreateLunTask final : public CreationTask<CreateLunTask, Lun> {
 public:
  static constexpr VDS_ASYNC_OUTPUT_TYPE kOutputType = VDS_ASYNCOUT_CREATELUN;
  static constexpr std::wstring_view kNoParent = L"!Parent of LUN is NULL in VDS::CreateLunTask::Wait";

  using CreationTask::CreationTask;
};

// A storage array.
class Subsystem final : public Container<Subsystem, LiveNode<Subsystem, SubsystemInterface, VDS_SUB_SYSTEM_PROP2>> {
 public:
  static constexpr std::wstring_view kClassName = L"VDS::Subsystem";
  static constexpr Kind kKind{Tag::Subsystem,
                              VDS_OT_SUB_SYSTEM,
                              L"subsystem",
                              L"subsystems",
                              L"Failed to get subsystem properties",
                              &kSubsystemEvents,
                              Tag::HwProvider,
                              L"!Parent unknown for "};

  using Container::Container;

  // Falls back to the older record, which knows no RAID types or enclosures.
  static HRESULT ReadProperties(const SubsystemInterface& subsystem, Owned<VDS_SUB_SYSTEM_PROP2>& out);
  static Ref<Object> FindParent(const Notice& notice, const SubsystemInterface& subsystem);
  static void Notify(Notice& notice) { Handle(notice, kSubsystemEvents.Classify(notice.event & ~kOwnEvent)); }

  HRESULT SetFriendlyName(std::wstring name) const { return Rename<SubsystemNamingInterface>(name, L"system"); }
  // Only asks VDS to look again; the tree follows with the notifications or the next rescan.
  HRESULT Reenumerate() const;

  HRESULT QueryMaxLunCreateSize(VDS_LUN_TYPE type, const std::vector<Ref<Drive>>& members, ULONGLONG* out) const;
  // The new LUN is unmasked to nobody.
  HRESULT CreateLun(VDS_LUN_TYPE type, ULONGLONG size, const std::vector<Ref<Drive>>& members, Ref<Task>& out);

  void Dump(std::wostream& out, const std::wstring& indent) const override;

  Children<Controller> controllers{Tag::Controller, L"CONTROLLER"};
  Children<Lun> luns{Tag::Lun, L"LUN"};
  Children<Drive> drives{Tag::Drive, L"DRIVE"};
  Children<IscsiTarget> iscsiTargets{Tag::IscsiTarget, L"ISCSI TARGET"};
  static constexpr auto Families() {
    return std::tuple{&Subsystem::controllers, &Subsystem::luns, &Subsystem::drives, &Subsystem::iscsiTargets};
  }

  ULONG supportedInterconnects = 0;

  // Marks the array and its children present, for a rescan that could not read it.
  void KeepWithChildren();

  // Queues the arrival of each LUN that VDS lists, and notes whether the tree may lack one.
  void ListLuns(Notifications& arrivals);
  // Why the tree may lack a LUN of the array, one that could name any disk, by the last list of them: one that could
  // not be read, or one that it named and that has not been taken in. S_OK if it lacks none. The service lists them
  // again before it changes a disk.
  HRESULT LacksLuns() const;
  // Whether VDS's list of the array's LUNs, read now and whole, leaves this one out. False if it cannot be read whole.
  bool ListsNoLonger(const VDS_OBJECT_ID& lunId) const;

 private:
  void RefreshChildren(Notifications& arrivals) override { RefreshChildren(arrivals, arrivals); }
  void RefreshChildren(Notifications& arrivals, Notifications& targetArrivals);
  void UpdateSupportedInterconnects();
  ULONG InterconnectOfProvider() const;

  void OnModify(Notice& notice) override;
  void OnDeparture(Notifications& extra) const override;

  // VDS's list of the array's LUNs, read now: the ids that it names, in order, and whether it may leave out a LUN
  // other than `except`: the failure that kept it from its end, or the first of more unreadable items than there are
  // LUNs of the tree that it does not name, other than `except`, and that VDS does not say are gone. S_OK if none.
  struct LunList {
    std::vector<VDS_OBJECT_ID> ids;
    HRESULT lacks = S_OK;
  };
  LunList ReadLunList(Notifications& arrivals, const VDS_OBJECT_ID& except = GUID_NULL) const;

  HRESULT lunsUnlisted = S_OK;  // the failure that kept the last list from naming every LUN
  std::vector<VDS_OBJECT_ID> listedLuns;
};

}  // namespace VDS
