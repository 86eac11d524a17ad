/*
 * Works out the free space of drives and disks from their extents, passing over LUNs and volumes
 * that are gone, and whether a volume can be seen.
 */
#include "sim/nodes.h"

#include "sim/text.h"

namespace Sim {

std::wstring HbaPort::PortName() const { return Hex(props.wwnPort.rguchWwn, kUpperDigits); }

ULONGLONG Drive::FreeSpace() const {
  ULONGLONG free = props.ullSize;
  for (const DriveExtent& extent : extents) {
    // Capped, so an overfilled drive has 0 bytes free instead of wrapping round.
    if (!extent.lun->gone) free -= std::min(free, extent.size);
  }
  return free;
}

ULONGLONG Disk::FreeOffset() const {
  ULONGLONG offset = kMiB;  // behind the partition table
  for (const DiskExtent& extent : extents) {
    if (!extent.volume->gone) offset = std::max(offset, extent.offset + extent.size);
  }
  return offset;
}

ULONGLONG Disk::FreeSpace() const {
  const ULONGLONG end = props.PartitionStyle == VDS_PST_MBR ? std::min(props.ullSize, 2 * kTiB) : props.ullSize;
  // An offset beyond the end gives 0.
  return end - std::min(end, FreeOffset());
}

bool Volume::Exists() const {
  const auto readable = [](const DiskExtent& extent) { return extent.disk->Exists() && !extent.disk->Offline(); };
  return Node::Exists() && std::any_of(extents.begin(), extents.end(), readable);
}

}  // namespace Sim
