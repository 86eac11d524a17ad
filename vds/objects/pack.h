#pragma once

#include "vds/objects/creation_task.h"
#include "vds/objects/disk.h"
#include "vds/objects/volume.h"

namespace VDS {

class CreateVolumeTask final : public CreationTask<CreateVolumeTask, Volume> {
 public:
  static constexpr VDS_ASYNC_OUTPUT_TYPE kOutputType = VDS_ASYNCOUT_CREATEVOLUME;
  static constexpr std::wstring_view kNoParent = L"Parent of volume is NULL in VDS::CreateVolumeTask::Wait";

  using CreationTask::CreationTask;
};

// A group of host disks with the volumes on them. A basic pack has one disk.
class Pack final : public Container<Pack, LiveNode<Pack, PackInterface>> {
 public:
  static constexpr std::wstring_view kClassName = L"VDS::Pack";
  static constexpr Kind kKind{Tag::Pack,    VDS_OT_PACK,    L"pack", L"packs", L"Failed to get pack properties",
                              &kPackEvents, Tag::SwProvider};
  static constexpr bool kCreatedFromItem = true;

  using Container::Container;

  static Ref<Object> FindParent(const Notice& notice, const PackInterface& pack);

  bool IsDynamic() const;

  // Initialises the disk, and moves it under this pack at once.
  HRESULT AddDisk(Disk& disk, VDS_PARTITION_STYLE style);
  // Starts a simple volume on the disk's largest free extent. Refuses a disk that has a volume already.
  HRESULT CreateVolume(Disk& disk, Ref<Task>& out);

  void QueueOrphans(Notifications& out) const override;
  void Dump(std::wostream& out, const std::wstring& indent) const override;

  Children<Disk> disks{Tag::Disk, L"DISK"};
  Children<Volume> volumes{Tag::Volume, L"VOLUME"};
  static constexpr auto Families() { return std::tuple{&Pack::disks, &Pack::volumes}; }

 private:
  void RefreshChildren(Notifications& arrivals) override;
  void OnModify(Notice& notice) override;
};

}  // namespace VDS
