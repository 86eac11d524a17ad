#pragma once

#include "vds/objects/extents.h"
#include "vds/objects/node.h"
#include "vds/task.h"

namespace VDS {

// A volume in a pack, with its file system.
class Volume final : public LiveNode<Volume, VolumeInterface> {
 public:
  static constexpr std::wstring_view kClassName = L"VDS::Volume";
  static constexpr Kind kKind{Tag::Volume,    VDS_OT_VOLUME, L"volume", L"volumes", L"Failed to get Volume properties",
                              &kVolumeEvents, Tag::Pack};
  static constexpr Tracing kItemTracing = Tracing::Off;
  static constexpr bool kCreatedFromItem = true;

  using LiveNode::LiveNode;

  static Ref<Object> FindParent(const Notice& notice, const VolumeInterface& volume);
  // For volume and mount-point records.
  static void Notify(Notice& notice);
  // For file-system records.
  static void NotifyFS(Notice& notice);

  // *typeRead, if asked for, is written only when the file system could be read after mounting.
  HRESULT Mount(VDS_FILE_SYSTEM_TYPE* typeRead = nullptr);
  // Starts a quick format with the default allocation unit, neither forced nor compressed. The caller refreshes.
  HRESULT Format(VDS_FILE_SYSTEM_TYPE type, std::wstring label, Ref<Task>& out);
  // The stored label follows with the next refresh.
  HRESULT SetLabel(const std::wstring& label);
  // Mounts the volume first if the type is unknown.
  VDS_FILE_SYSTEM_TYPE GetFileSystemType();
  // Reads anew on which disks the volume lies, and keeps it; a read that fails leaves the extents as they were and is
  // the result.
  HRESULT ReadExtents();

  // The caller of these holds the tree lock.
  std::wstring_view GetLabel() const {
    service.AssertLocked();
    return Text(fileSystem.pwszLabel);
  }
  VDS_OBJECT_ID GetPackId() const {
    service.AssertLocked();
    return GetParentId();
  }
  // The disk of the first extent, if the tree has it.
  Ref<Disk> GetFirstDisk() const;
  // "\\?\Volume{...}" without a last backslash, or empty.
  const std::wstring& GetOsVolumeName() const {
    service.AssertLocked();
    return osVolumeName;
  }

  void Dump(std::wostream& out, const std::wstring& indent) const override;

  DiskExtents extents;

 private:
  HRESULT RefreshDetails(const VolumeInterface& volume, bool* changed) override;
  void UpdateOsVolumeName(bool* changed);
  std::wstring QueryGuidPath() const;

  void OnModify(Notice& notice) override;
  void OnDeparture(Notifications&) const override {}
  void QueueRelated(Notifications& extra) const override { QueueDiskModify(extra, {}); }
  void QueueDiskModify(Notifications& extra, const DiskExtents& previous) const;

  Owned<VDS_FILE_SYSTEM_PROP> fileSystem;  // all zero while VDS reports none
  bool labelIsStale = false;               // one has been set since it was read
  std::wstring osVolumeName;
  std::vector<std::wstring> accessPaths;
};

}  // namespace VDS
