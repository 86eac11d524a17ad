// The only part of the demo that a real host would not have.
#pragma once

#include "sim/machine.h"

class SimulatedMachine {
 public:
  SimulatedMachine() {
    Sim::Array& array = machine.AddArray(VDS_HWT_FIBRE_CHANNEL);
    Sim::Lun& mirror = machine.AddLun(array, VDS_LT_MIRROR, 200 * Sim::kGiB, machine.AddDrives(array, 2));
    mirror.name = L"Archive";
    machine.AddVolume(machine.Present(mirror), VDS_FST_NTFS, L"Archive");
    machine.AddDrives(array, 4);
    machine.AddVolume(machine.AddDisk(), VDS_FST_NTFS, L"System").props.ulFlags |= VDS_VF_SYSTEM_VOLUME;
  }

  // Whether the library has connected to this machine, and so to no other.
  bool IsInUse() const { return machine.Loads() == 1; }

  // A quarter of a second. The simulated clock makes it cost next to nothing.
  static void Pause() { Sleep(250); }

  // As the machine itself reports it; empty if the volume is not NTFS.
  std::wstring NtfsLabelOf(const std::wstring& osPath) const {
    const auto lock = machine.Lock();
    for (const Sim::Volume* volume : machine.All<Sim::Volume>()) {
      if (volume->guidPath == osPath + L'\\' && volume->fileSystem == VDS_FST_NTFS) return volume->label.value_or(L"");
    }
    return {};
  }

 private:
  Sim::Machine machine;
};
