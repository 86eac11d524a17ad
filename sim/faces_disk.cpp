// Packs, disks and volumes.
#include "sim/face.h"

namespace Sim {
namespace {

// An extent on a disk without media is reported with an unknown type, but its offset and size are
// still given. The last field puts each extent at member index 0.
VDS_DISK_EXTENT ToRecord(const DiskExtent& extent) {
  const VDS_DISK_EXTENT_TYPE type = extent.disk->props.status == VDS_DS_NO_MEDIA ? VDS_DET_UNKNOWN : VDS_DET_DATA;
  VDS_OBJECT_ID plexId = extent.volume->id;
  // The plex id is not looked up but made from the volume's id by replacing Data2 alone, so all
  // extents of one volume name the same plex. Whatever has to match this id must be derived in the
  // same way.
  plexId.Data2 = VDS_OT_VOLUME_PLEX;
  return {extent.disk->id, type, extent.offset, extent.size, extent.volume->id, plexId, 0};
}

class PackFace final : public FaceOf<Pack, IVdsPack> {
 public:
  using FaceOf::FaceOf;

  HRESULT GetProperties(VDS_PACK_PROP* out) override {
    return Describe("IVdsPack::GetProperties", out, [&] {
      *out = node_.props;
      out->pwszName = Copy(node_.name);
    });
  }
  HRESULT GetProvider(IVdsProvider** out) override { return GiveParent("IVdsPack::GetProvider", out); }
  HRESULT QueryVolumes(IEnumVdsObject** out) override { return List("IVdsPack::QueryVolumes", node_.volumes, out); }
  HRESULT QueryDisks(IEnumVdsObject** out) override { return List("IVdsPack::QueryDisks", node_.disks, out); }
  HRESULT AddDisk(VDS_OBJECT_ID disk, VDS_PARTITION_STYLE style, BOOL) override {
    return Serve("IVdsPack::AddDisk", [&](Backstage& stage) { return stage.AddDisk(node_, disk, style); });
  }
  // The unnamed ULONG is ignored and does not reach the stage.
  HRESULT CreateVolume(VDS_VOLUME_TYPE type, VDS_INPUT_DISK* disks, LONG count, ULONG, IVdsAsync** out) override {
    return Start("IVdsPack::CreateVolume", out, [&](Backstage& stage, Operation& operation) {
      return stage.CreateVolume(node_, type, Items(disks, count), operation);
    });
  }
};

class DiskFace final : public FaceOf<Disk, IVdsDisk, IVdsDiskOnline> {
 public:
  using FaceOf::FaceOf;

  HRESULT GetProperties(VDS_DISK_PROP* out) override {
    return Describe("IVdsDisk::GetProperties", out, [&] {
      *out = node_.props;
      out->pwszDiskAddress = Copy(node_.address);
      out->pwszName = Copy(node_.name);
      out->pwszFriendlyName = Copy(node_.friendlyName);
      out->pwszAdaptorName = Copy(node_.adaptorName);
      out->pwszDevicePath = Copy(node_.devicePath);
    });
  }
  HRESULT GetPack(IVdsPack** out) override {
    // A disk can be without a pack, so the body tests for that and answers
    // VDS_E_DISK_NOT_INITIALIZED, where a volume goes straight to GiveParent.
    const auto body = [&] { return node_.pack ? node_.pack->face->HandOut(out) : VDS_E_DISK_NOT_INITIALIZED; };
    return Serve("IVdsDisk::GetPack", body, out);
  }
  HRESULT GetIdentificationData(VDS_LUN_INFORMATION* out) override {
    return Serve(
        "IVdsDisk::GetIdentificationData", [&] { return CopyIdentity(node_.identity, out); }, out);
  }
  HRESULT QueryExtents(VDS_DISK_EXTENT** out, LONG* count) override {
    return Serve(
        "IVdsDisk::QueryExtents", [&] { return CopyArray(Extents(), out, count); }, out, count);
  }
  HRESULT ClearFlags(ULONG flags) override {
    return Serve("IVdsDisk::ClearFlags", [&](Backstage& stage) { return stage.ClearFlags(node_, flags); });
  }
  HRESULT Online() override {
    return Serve("IVdsDiskOnline::Online", [&](Backstage& stage) { return stage.Online(node_); });
  }

 private:
  // The way back from LunFace::Twin, from a disk to its LUN. The result is null when the disk has
  // no LUN or the LUN does not exist.
  Face* Twin(const IID& iid) override {
    return iid == IID_IVdsLun && node_.lun && node_.lun->Exists() ? node_.lun->face.get() : nullptr;
  }

  std::vector<VDS_DISK_EXTENT> Extents() const {
    std::vector<VDS_DISK_EXTENT> records;
    // An offline disk has no extents to show, not even its free space.
    if (node_.Offline()) return records;
    records.reserve(node_.extents.size() + 1);
    for (const DiskExtent& extent : node_.extents) {
      if (!extent.volume->gone) records.push_back(ToRecord(extent));
    }
    // The free space is reported as one run that starts at FreeOffset, and its record comes last.
    // The volume id, plex id and member index are left zero. A full disk gets no such record.
    if (const ULONGLONG free = node_.FreeSpace()) records.push_back({node_.id, VDS_DET_FREE, node_.FreeOffset(), free});
    return records;
  }
};

class VolumeFace final : public FaceOf<Volume, IVdsVolume, IVdsVolumeMF, IVdsVolumeMF3> {
 public:
  using FaceOf::FaceOf;

  HRESULT GetProperties(VDS_VOLUME_PROP* out) override {
    return Describe("IVdsVolume::GetProperties", out, [&] {
      *out = node_.props;
      out->pwszName = Copy(node_.name);
    });
  }
  HRESULT GetPack(IVdsPack** out) override { return GiveParent("IVdsVolume::GetPack", out); }
  HRESULT QueryPlexes(IEnumVdsObject** out) override { return ListPlex("IVdsVolume::QueryPlexes", out); }

  HRESULT GetFileSystemProperties(VDS_FILE_SYSTEM_PROP* out) override {
    return Serve(
        "IVdsVolumeMF::GetFileSystemProperties", [&] { return DescribeFileSystem(*out); }, out);
  }
  HRESULT QueryAccessPaths(LPWSTR** out, LONG* count) override {
    const auto body = [&] {
      // A failed volume gives an error, so that it cannot be taken for one that merely has no
      // access paths.
      if (node_.props.status == VDS_VS_FAILED) return VDS_E_OBJECT_STATUS_FAILED;
      return CopyStrings(node_.accessPaths, out, count);
    };
    return Serve("IVdsVolumeMF::QueryAccessPaths", body, out, count);
  }
  HRESULT QueryVolumeGuidPathnames(LPWSTR** out, ULONG* count) override {
    // CopyStrings is given a range, so the single path is viewed as an array of one, or of none
    // when it is empty.
    const auto body = [&] { return CopyStrings(Items(&node_.guidPath, node_.guidPath.empty() ? 0 : 1), out, count); };
    return Serve("IVdsVolumeMF3::QueryVolumeGuidPathnames", body, out, count);
  }
  HRESULT Mount() override {
    return Serve("IVdsVolumeMF::Mount", [&](Backstage& stage) { return stage.Mount(node_); });
  }
  HRESULT Format(VDS_FILE_SYSTEM_TYPE type, LPWSTR label, DWORD unit, BOOL force, BOOL quick, BOOL,
                 IVdsAsync** out) override {
    return Start("IVdsVolumeMF::Format", out, [&](Backstage& stage, Operation& operation) {
      // BOOL is an int in which any nonzero value means true, so the flags are compared with FALSE
      // and a 2 still counts as set. The last, unnamed BOOL is ignored.
      return stage.Format(node_, type, OrEmpty(label), unit, force != FALSE, quick != FALSE, operation);
    });
  }

 private:
  HRESULT DescribeFileSystem(VDS_FILE_SYSTEM_PROP& out) const {
    // This comes before the mount test, so a volume that fails both reports the error from
    // CheckReadable.
    if (const HRESULT hr = CheckReadable(node_); FAILED(hr)) return hr;
    if (!node_.mounted) return VDS_E_VOLUME_NOT_MOUNTED;
    out = {.type = node_.fileSystem, .volumeId = node_.id, .pwszLabel = Copy(node_.label)};
    // This has to follow the assignment above, which would overwrite its changes. The test below
    // reads node_.fileSystem and not out.type, so it does not depend on what happens here.
    DistortEnums(out);
    // The unit size and counts stay zero for a raw file system, and a zero unit never becomes a
    // divisor.
    if (node_.fileSystem == VDS_FST_RAW || node_.allocationUnit == 0) return S_OK;
    const ULONGLONG size = node_.props.ullSize;
    out.ulAllocationUnitSize = node_.allocationUnit;
    out.ullTotalAllocationUnits = size / node_.allocationUnit;
    // Taking the smaller of the two keeps the unsigned difference from wrapping when usedBytes
    // exceeds the size. With size 10000, unit 4096 and 5000 used, the total is 2 units and 1 is
    // available; with 12000 used, 0 are available.
    out.ullAvailableAllocationUnits = (size - std::min(size, node_.usedBytes)) / node_.allocationUnit;
    return S_OK;
  }
};

class VolumePlexFace final : public FaceOf<Volume, IVdsVolumePlex> {
 public:
  using FaceOf::FaceOf;

  HRESULT QueryExtents(VDS_DISK_EXTENT** out, LONG* count) override {
    const auto body = [&] { return CopyArray(node_.extents, out, count, ToRecord); };
    return Serve("IVdsVolumePlex::QueryExtents", body, out, count);
  }
};

}  // namespace

void Attach(Machine& machine, Pack& node) { node.face = std::make_shared<PackFace>(machine, node); }
void Attach(Machine& machine, Disk& node) { node.face = std::make_shared<DiskFace>(machine, node); }

// The volume and its plex share one node but need a face each, because both interfaces are served
// from the same Volume.
void Attach(Machine& machine, Volume& node) {
  node.face = std::make_shared<VolumeFace>(machine, node);
  node.plexFace = std::make_shared<VolumePlexFace>(machine, node);
}

}  // namespace Sim
