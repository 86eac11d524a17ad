// Arrays and what is in them.
#include "sim/face.h"

namespace Sim {
namespace {

// An extent taken by a LUN. The final TRUE marks it as used, where the free record built in
// DriveFace::Extents has FALSE. Both pointers are followed unchecked, so an extent must have its
// drive and its LUN.
VDS_DRIVE_EXTENT ToRecord(const DriveExtent& extent) { return {extent.drive->id, extent.lun->id, extent.size, TRUE}; }

// The face of a node with a friendly name and an identification.
template <class T, class... Interfaces> class LabelledFace : public FaceOf<T, Interfaces...> {
 public:
  using FaceOf<T, Interfaces...>::FaceOf;

 protected:
  // fill runs before the strings are set, because the callbacks passed here assign the whole
  // record and would overwrite pointers set earlier.
  template <class Record, class Fill> HRESULT DescribeLabelled(const char* call, Record* out, Fill fill) {
    return this->Describe(call, out, [&] {
      fill(this->node_.props);
      out->pwszFriendlyName = this->Copy(this->node_.name);
      out->pwszIdentification = this->Copy(this->node_.identification);
    });
  }
  // For records of the same type as the node's props, where a plain copy will do. Any other type
  // fails to compile here and needs a fill of its own.
  template <class Record> HRESULT DescribeLabelled(const char* call, Record* out) {
    return DescribeLabelled(call, out, [out](const Record& props) { *out = props; });
  }
};

// The face of a drive or a LUN, which have a light.
template <class T, class... Interfaces> class BlinkingFace : public LabelledFace<T, Interfaces..., IVdsMaintenance> {
 public:
  using LabelledFace<T, Interfaces..., IVdsMaintenance>::LabelledFace;

  HRESULT StartMaintenance(VDS_MAINTENANCE_OPERATION operation) override {
    return Blink("IVdsMaintenance::StartMaintenance", operation, true);
  }
  HRESULT StopMaintenance(VDS_MAINTENANCE_OPERATION operation) override {
    return Blink("IVdsMaintenance::StopMaintenance", operation, false);
  }

 private:
  // Both maintenance calls end here and differ only in the last argument. The light's state is
  // kept in the node, so a T used with this template must have a blinking member.
  HRESULT Blink(const char* call, VDS_MAINTENANCE_OPERATION operation, bool on) {
    T& node = this->node_;
    return this->Serve(call, [&](Backstage& stage) { return stage.Blink(node, node.blinking, operation, on); });
  }
};

class ArrayFace final : public LabelledFace<Array, IVdsSubSystem, IVdsSubSystem2, IVdsSubSystemNaming,
                                            IVdsSubSystemInterconnect, IVdsSubSystemIscsi> {
 public:
  using LabelledFace::LabelledFace;

  HRESULT GetProperties(VDS_SUB_SYSTEM_PROP* out) override {
    // The node's props are the newer, larger record, so the older one is built from it field by
    // field. Fields not named here start at zero, so one that should be reported has to be listed.
    return DescribeLabelled("IVdsSubSystem::GetProperties", out, [out](const VDS_SUB_SYSTEM_PROP2& props) {
      *out = {.ulFlags = props.ulFlags,
              .ulStripeSizeFlags = props.ulStripeSizeFlags,
              .status = props.status,
              .health = props.health,
              .sNumberOfInternalBuses = props.sNumberOfInternalBuses,
              .sMaxNumberOfSlotsEachBus = props.sMaxNumberOfSlotsEachBus,
              .sMaxNumberOfControllers = props.sMaxNumberOfControllers,
              .sRebuildPriority = props.sRebuildPriority};
    });
  }
  HRESULT GetProperties2(VDS_SUB_SYSTEM_PROP2* out) override {
    return DescribeLabelled("IVdsSubSystem2::GetProperties2", out);
  }
  HRESULT GetSupportedInterconnects(ULONG* out) override {
    return Tell("IVdsSubSystemInterconnect::GetSupportedInterconnects", node_.interconnects, out);
  }
  HRESULT GetProvider(IVdsProvider** out) override { return GiveParent("IVdsSubSystem::GetProvider", out); }
  HRESULT QueryControllers(IEnumVdsObject** out) override {
    return List("IVdsSubSystem::QueryControllers", node_.controllers, out);
  }
  HRESULT QueryLuns(IEnumVdsObject** out) override { return List("IVdsSubSystem::QueryLuns", node_.luns, out); }
  HRESULT QueryDrives(IEnumVdsObject** out) override { return List("IVdsSubSystem::QueryDrives", node_.drives, out); }
  HRESULT QueryTargets(IEnumVdsObject** out) override {
    return List("IVdsSubSystemIscsi::QueryTargets", node_.targets, out);
  }
  HRESULT Reenumerate() override { return Acknowledge("IVdsSubSystem::Reenumerate"); }

  // The hints are unnamed and have no effect on the answer. *out is dereferenced only when Serve
  // runs the body, not while the body is being set up.
  HRESULT QueryMaxLunCreateSize(VDS_LUN_TYPE type, VDS_OBJECT_ID* drives, LONG count, VDS_HINTS*,
                                ULONGLONG* out) override {
    const auto body = [&](Backstage& stage) { return stage.MaxLunSize(node_, type, Items(drives, count), *out); };
    return Serve("IVdsSubSystem::QueryMaxLunCreateSize", body, out);
  }
  // The hints are ignored here as well. The mask goes through OrEmpty because a caller may pass
  // null for it.
  HRESULT CreateLun(VDS_LUN_TYPE type, ULONGLONG size, VDS_OBJECT_ID* drives, LONG count, LPWSTR mask, VDS_HINTS*,
                    IVdsAsync** out) override {
    return Start("IVdsSubSystem::CreateLun", out, [&](Backstage& stage, Operation& operation) {
      return stage.CreateLun(node_, type, size, Items(drives, count), OrEmpty(mask), operation);
    });
  }
  HRESULT SetFriendlyName(LPWSTR name) override {
    return Serve("IVdsSubSystemNaming::SetFriendlyName", [&](Backstage& stage) { return stage.Rename(node_, name); });
  }
};

class ControllerFace final : public LabelledFace<Controller, IVdsController> {
 public:
  using LabelledFace::LabelledFace;

  HRESULT GetProperties(VDS_CONTROLLER_PROP* out) override {
    return DescribeLabelled("IVdsController::GetProperties", out);
  }
  HRESULT GetSubSystem(IVdsSubSystem** out) override { return GiveParent("IVdsController::GetSubSystem", out); }
};

class DriveFace final : public BlinkingFace<Drive, IVdsDrive, IVdsDrive2> {
 public:
  using BlinkingFace::BlinkingFace;

  HRESULT GetProperties(VDS_DRIVE_PROP* out) override {
    return DescribeLabelled("IVdsDrive::GetProperties", out, [out](const VDS_DRIVE_PROP2& props) {
      *out = {.ullSize = props.ullSize,
              .ulFlags = props.ulFlags,
              .status = props.status,
              .health = props.health,
              .sInternalBusNumber = props.sInternalBusNumber,
              .sSlotNumber = props.sSlotNumber};
    });
  }
  HRESULT GetProperties2(VDS_DRIVE_PROP2* out) override { return DescribeLabelled("IVdsDrive2::GetProperties2", out); }
  HRESULT GetSubSystem(IVdsSubSystem** out) override { return GiveParent("IVdsDrive::GetSubSystem", out); }
  HRESULT QueryExtents(VDS_DRIVE_EXTENT** out, LONG* count) override {
    return Serve(
        "IVdsDrive::QueryExtents", [&] { return CopyArray(Extents(), out, count); }, out, count);
  }
  // Setting and clearing both go to SetHotSpare, with the flags passed on untouched and the last
  // argument telling which it is. Judging the flags is left to that method.
  HRESULT SetFlags(ULONG flags) override {
    return Serve("IVdsDrive::SetFlags", [&](Backstage& stage) { return stage.SetHotSpare(node_, flags, true); });
  }
  HRESULT ClearFlags(ULONG flags) override {
    return Serve("IVdsDrive::ClearFlags", [&](Backstage& stage) { return stage.SetHotSpare(node_, flags, false); });
  }

 private:
  // One record for each extent whose LUN is not gone, then at most one for the free space. Three
  // extents, one of them of a gone LUN, and some space left give three records: two used and one
  // free.
  std::vector<VDS_DRIVE_EXTENT> Extents() const {
    std::vector<VDS_DRIVE_EXTENT> records;
    records.reserve(node_.extents.size() + 1);
    for (const DriveExtent& extent : node_.extents) {
      if (!extent.lun->gone) records.push_back(ToRecord(extent));
    }
    // FreeSpace gives a single total, so the free space is one record however it is spread.
    // GUID_NULL says that no LUN owns it. A full drive gives zero and gets no such record.
    if (const ULONGLONG free = node_.FreeSpace()) records.push_back({node_.id, GUID_NULL, free, FALSE});
    return records;
  }
};

class LunFace final : public BlinkingFace<Lun, IVdsLun, IVdsLunNaming, IVdsLunMpio, IVdsLunIscsi> {
 public:
  using BlinkingFace::BlinkingFace;

  HRESULT GetProperties(VDS_LUN_PROP* out) override {
    // The unmasking list is a third string besides the two that DescribeLabelled sets, so this
    // call needs its own fill, which again copies the props before it sets the string.
    return DescribeLabelled("IVdsLun::GetProperties", out, [&](const VDS_LUN_PROP& props) {
      *out = props;
      out->pwszUnmaskingList = Copy(node_.mask);
    });
  }
  HRESULT GetSubSystem(IVdsSubSystem** out) override { return GiveParent("IVdsLun::GetSubSystem", out); }
  HRESULT GetIdentificationData(VDS_LUN_INFORMATION* out) override {
    return Serve(
        "IVdsLun::GetIdentificationData", [&] { return CopyIdentity(node_.identity, out); }, out);
  }
  HRESULT QueryPlexes(IEnumVdsObject** out) override { return ListPlex("IVdsLun::QueryPlexes", out); }
  HRESULT QueryAssociatedTargets(IEnumVdsObject** out) override {
    return List("IVdsLunIscsi::QueryAssociatedTargets", node_.targets, out);
  }
  HRESULT GetPathInfo(VDS_PATH_INFO** out, LONG* count) override {
    return Serve(
        "IVdsLunMpio::GetPathInfo", [&] { return CopyPaths(out, count); }, out, count);
  }
  HRESULT SetMask(LPWSTR mask) override {
    return Serve("IVdsLun::SetMask", [&](Backstage& stage) { return stage.SetMask(node_, OrEmpty(mask)); });
  }
  HRESULT SetFriendlyName(LPWSTR name) override {
    return Serve("IVdsLunNaming::SetFriendlyName", [&](Backstage& stage) { return stage.Rename(node_, name); });
  }

 private:
  // Leads from a LUN to the face of its disk when asked for IVdsDisk, which this class does not
  // implement; DiskFace::Twin goes the other way. The result is null for other interfaces, and
  // when there is no disk or it does not exist. The pointer is borrowed, since the disk's node
  // owns the face.
  Face* Twin(const IID& iid) override {
    return iid == IID_IVdsDisk && node_.disk && node_.disk->Exists() ? node_.disk->face.get() : nullptr;
  }

  // One path for each of this host's initiators of the array's kind.
  HRESULT CopyPaths(VDS_PATH_INFO** out, LONG* count) const {
    const Service& service = machine_.service;
    const auto path = [this](const Node* initiator) { return PathThrough(*initiator); };
    // The LUN's bus picks the list. With two adapters and four ports, an iSCSI LUN gets two paths
    // and a LUN on any other bus gets four.
    if (node_.identity.bus == VDSBusTypeiScsi) return CopyArray(service.adapters, out, count, path);
    return CopyArray(service.ports, out, count, path);
  }

  VDS_PATH_INFO PathThrough(const Node& initiator) const {
    // The path id joins the first 32 bits of both ids, so the same initiator and LUN give the same
    // path id on each call: Data1 values of 5 and 9 give {5, 9}. The iSCSI type holds for an
    // adapter and is replaced below for a port.
    VDS_PATH_INFO path{{initiator.id.Data1, node_.id.Data1}, VDS_HWT_ISCSI};
    // An initiator that is listed but does not exist is not skipped; its path is reported as
    // failed.
    path.status = initiator.Exists() ? VDS_MPS_ONLINE : VDS_MPS_FAILED;
    // In VDS_PATH_INFO this field shares its storage with initiatorAdapterId, so one assignment
    // serves both kinds of initiator.
    path.hbaPortId = initiator.id;
    VDS_HBAPORT_PROP detail{};  // stands in for a portal's address too
    if (initiator.type == VDS_OT_HBAPORT) {
      path.type = node_.identity.bus == VDSBusTypeSas ? VDS_HWT_SAS : VDS_HWT_FIBRE_CHANNEL;
      // The cast relies on the type test above: a node of type VDS_OT_HBAPORT must be an HbaPort.
      detail = static_cast<const HbaPort&>(initiator).props;
      detail.id = initiator.id;
    }
    // The record goes out with the path, and by COM's rules the caller frees it with
    // CoTaskMemFree. If the allocation fails, the pointer stays null and the path is still
    // returned.
    path.pHbaPortProp = static_cast<VDS_HBAPORT_PROP*>(CoTaskMemAlloc(sizeof detail));
    if (path.pHbaPortProp) *path.pHbaPortProp = detail;
    return path;
  }
};

class LunPlexFace final : public FaceOf<Lun, IVdsLunPlex> {
 public:
  using FaceOf::FaceOf;

  HRESULT QueryExtents(VDS_DRIVE_EXTENT** out, LONG* count) override {
    // These are the LUN's own extents, so unlike the drive's list this one has no record for free
    // space and no test for a gone LUN.
    return Serve(
        "IVdsLunPlex::QueryExtents", [&] { return CopyArray(node_.extents, out, count, ToRecord); }, out, count);
  }
};

class TargetFace final : public FaceOf<Target, IVdsIscsiTarget> {
 public:
  using FaceOf::FaceOf;

  HRESULT GetProperties(VDS_ISCSI_TARGET_PROP* out) override {
    return Describe("IVdsIscsiTarget::GetProperties", out, [&] {
      *out = node_.props;
      out->pwszIscsiName = Copy(node_.iscsiName);
      out->pwszFriendlyName = Copy(node_.name);
    });
  }
  HRESULT GetSubSystem(IVdsSubSystem** out) override { return GiveParent("IVdsIscsiTarget::GetSubSystem", out); }
  HRESULT QueryAssociatedLuns(IEnumVdsObject** out) override {
    return List("IVdsIscsiTarget::QueryAssociatedLuns", node_.luns, out);
  }
  HRESULT GetConnectedInitiators(LPWSTR** out, LONG* count) override {
    const auto body = [&] { return CopyStrings(node_.initiators, out, count); };
    return Serve("IVdsIscsiTarget::GetConnectedInitiators", body, out, count);
  }
};

}  // namespace

// The face classes are hidden in the unnamed namespace, so these overloads are how a node gets its
// face, chosen by the node's type. The node owns the face, and attaching again replaces the one it
// had.
void Attach(Machine& machine, Array& node) { node.face = std::make_shared<ArrayFace>(machine, node); }
void Attach(Machine& machine, Controller& node) { node.face = std::make_shared<ControllerFace>(machine, node); }
void Attach(Machine& machine, Drive& node) { node.face = std::make_shared<DriveFace>(machine, node); }
void Attach(Machine& machine, Target& node) { node.face = std::make_shared<TargetFace>(machine, node); }

// A plex has no node of its own. It is a second face on the same Lun, so both faces read the same
// extents.
void Attach(Machine& machine, Lun& node) {
  node.face = std::make_shared<LunFace>(machine, node);
  node.plexFace = std::make_shared<LunPlexFace>(machine, node);
}

}  // namespace Sim
