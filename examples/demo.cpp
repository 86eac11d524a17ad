// A host in small: shows the storage, then turns four free drives into a formatted RAID 5 volume.
#include <TalvekMgmt.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "examples/simulated_machine.h"

namespace {

using namespace Talvek;

// Defined before kOverBar, which reads it during its own initialisation; within one source file
// that runs in order of definition.
const bool kTerminal = isatty(STDOUT_FILENO) != 0;
// Returns to column 0 and erases the line, so that an event replaces an unfinished bar. It is
// empty when the output goes to a pipe or a file.
const char* const kOverBar = kTerminal ? "\r\033[K" : "";

// Widens unit by unit up to the NUL, so the text must be terminated and not null. In the calls
// below, the temporary string lives until printf has returned.
std::wstring Wide(const WChar* text) { return {text, text + std::char_traits<WChar>::length(text)}; }

// Rounds down: 1.5 GiB shows as 1.
unsigned GiB(std::uint64_t bytes) { return static_cast<unsigned>(bytes >> 30); }

// The exception ends in main, and the unwinding on the way gives the held records back before
// Deinit.
void Check(RC rc, const std::string& step) {
  if (rc != RC::Success) throw std::runtime_error(step + " failed with " + std::to_string(static_cast<unsigned>(rc)));
}

void PrintErrors(const WChar* line) {
  if (line[0] == '!') std::fprintf(stderr, "%ls", Wide(line).c_str());
}

// Called on any thread.
void PrintEvent(const Event& event) {
  // The kind must be tested first, since it tells which member of the event's union exists.
  if (event.kind == EventType::VirtualDiskCreated) {
    std::printf("%s  event: the array has created \"%ls\"\n", kOverBar, Wide(event.created.name).c_str());
  } else if (event.kind == EventType::VirtualDiskArrived) {
    std::printf("%s  event: \"%ls\" has reached this host\n", kOverBar, Wide(event.virtualDisk.name).c_str());
  } else if (event.kind == EventType::PhysicalDiskModified && event.physicalDisk.flags & PhysicalDiskFlags::InUse) {
    std::printf("%s  event: the drive in slot %d is in use\n", kOverBar, event.physicalDisk.slot);
  }
}

void PrintArray(const Array& array) {
  std::printf("  %ls\n", Wide(array.name).c_str());
  for (std::uint32_t i = 0; i < array.physicalDiskCount; ++i) {
    const PhysicalDisk& disk = array.physicalDisks[i];
    std::printf("    physical  %-22ls %5u GiB  %s\n", Wide(disk.name).c_str(), GiB(disk.diskSize),
                disk.flags & PhysicalDiskFlags::InUse ? "in use" : "free");
  }
  for (std::uint32_t i = 0; i < array.virtualDiskCount; ++i) {
    const VirtualDisk& disk = array.virtualDisks[i];
    std::printf("    virtual   %-22ls %5u GiB  %ls\n", Wide(disk.name).c_str(), GiB(disk.diskSize),
                Wide(disk.osPath).c_str());
  }
}

void PrintProgress(std::uint32_t percent) {
  // One mark stands for 4 percent, so 50 draws 12 of the 25. On a terminal the line stays open
  // below 100, for the next output to overwrite.
  std::printf("%s  [%-25s] %3u %%%s", kOverBar, std::string(percent / 4, '#').c_str(), percent,
              kTerminal && percent < 100 ? "" : "\n");
  // A line without its newline could otherwise stay in the buffer.
  std::fflush(stdout);
  if (kTerminal) usleep(300'000);  // for the eye
}

// Gives a record back to the library when the pointer goes.
template <class Record> auto Owning(void* handle, Record* record, RC (*release)(void*, Record*)) {
  // The deleter keeps the handle, so the last pointer must go before Deinit.
  return std::shared_ptr<Record>(record, [=](Record* owned) { release(handle, owned); });
}

std::shared_ptr<VirtualDisk> CreateRaid5(void* handle, const Array& array) {
  // These point into the snapshot, which must outlive the calls that take them.
  std::vector<const ByteBundle*> drives;
  for (std::uint32_t i = 0; i < array.physicalDiskCount; ++i) {
    // Zero flags rule out hot spares and unconfigurable drives as well as those in use.
    if (array.physicalDisks[i].flags == 0) drives.push_back(&array.physicalDisks[i].id);
  }
  std::uint64_t size = 0;
  Check(GetMaxVirtalDiskSize(handle, &array.id, RAIDType::RAID5, drives.data(), drives.size(), size), "Sizing");
  std::printf("\nCreating a RAID 5 virtual disk of %u GiB from %zu free drives\n", GiB(size), drives.size());

  // Spelt out by character because WChar is wchar_t on Windows and char16_t elsewhere, and no
  // single literal prefix fits both.
  const WChar name[] = {'D', 'e', 'm', 'o', 0};
  Task* task = nullptr;
  Check(CreateVirtualDisk(handle, nullptr, &array.id, RAIDType::RAID5, drives.data(), drives.size(), size, name, &task),
        "Starting");
  // Held from here on, so that a failing update also releases the task.
  const auto owner = Owning(handle, task, ReleaseTask);
  // Readings of 40, 40 and 55 draw the bar twice. A failed task also reports 100, so the loop ends
  // for it too.
  for (std::uint32_t shown = 0; shown < 100; SimulatedMachine::Pause()) {
    Check(UpdateTaskProgress(handle, task), "Updating");
    // Each operation of VDS counts from 0 again; the bar only grows.
    if (task->percent > shown) PrintProgress(shown = task->percent);
  }

  // BOTH RESULTS COUNT. The call succeeds even when the task has failed; the task's outcome is in task->rc.
  VirtualDisk* disk = nullptr;
  Check(WaitOnCreate(handle, task, &disk), "Waiting");
  // Must precede the use of the disk, which stays null when the task has failed.
  Check(task->rc, "The creation");
  return Owning(handle, disk, ReleaseVirtualDisk);
}

void Run(void* handle, const SimulatedMachine& machine) {
  // Registered before the snapshot is taken, so that no change falls between the two.
  Check(RegisterForEvents(handle, PrintEvent), "Registering");
  Configuration* config = nullptr;
  Check(GetConfig(handle, &config), "The snapshot");
  const auto owner = Owning(handle, config, ReleaseConfig);
  for (std::uint32_t i = 0; i < config->providerCount; ++i) {
    const Provider& provider = config->providers[i];
    std::printf("%ls\n", Wide(provider.name).c_str());
    std::for_each_n(provider.arrays, provider.arrayCount, PrintArray);
  }

  // Local disks come last, so the first provider is that of the simulated array. The path is
  // copied before the temporary record is released at the end of the statement.
  const std::wstring path = Wide(CreateRaid5(handle, config->providers[0].arrays[0])->osPath);
  // Asks the machine and not the library, as an independent check of the result.
  const std::wstring label = machine.NtfsLabelOf(path);
  if (label.empty()) throw std::runtime_error("The machine has no such volume");
  std::printf("\nReady: %ls, NTFS, labelled \"%ls\"\n", path.c_str(), label.c_str());
}

}  // namespace

int main() {
  std::puts("This machine is simulated. The demo never runs against a real service or touches a real disk.\n");
  // Must exist before Init reads the storage and outlive Deinit, hence its place outside the try
  // block.
  const SimulatedMachine machine;  // a real host calls CoInitializeEx here instead
  DebugLogger logger = PrintErrors;
  // Leaves the previous logger in the variable. Set before Init so that its errors are printed
  // too.
  SetDebugLogger(&logger);
  InitParameters params;
  params.providerMask = 0xFFFFFFFF;  // every kind of array, and the local disks

  void* handle = nullptr;
  int status = 0;
  try {
    Check(Init(params, &handle), "Init");
    // Stops before Run can create anything; the handle is still closed below.
    if (!machine.IsInUse()) throw std::runtime_error("Another service than the simulated one has answered");
    Run(handle, machine);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    status = 1;
  }
  // Init leaves the handle null on failure. By now Run has released its records, as Deinit
  // requires.
  if (handle) Deinit(handle, {});
  return status;
}
