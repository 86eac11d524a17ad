// The machine's answers to the Win32 stand-ins.
#include "platform/iscsi.h"
#include "platform/posix/system.h"
#include "sim/backstage.h"
#include "sim/system.h"

namespace Sim {
namespace {

constexpr std::wstring_view kPathPrefix = LR"(\\?\)";
constexpr std::wstring_view kRootPrefix = LR"(\\?\GLOBALROOT)";

// The view points into the disk's own string and is good only until the path is edited. A disk
// without a path gives an empty view, which PathIndex leaves out.
std::wstring_view PathOf(const Disk& disk) { return disk.devicePath ? *disk.devicePath : std::wstring_view(); }

std::wstring_view PathOf(const Volume& volume) { return volume.guidPath; }

std::wstring_view Without(std::wstring_view prefix, std::wstring_view text) {
  return text.substr(text.starts_with(prefix) ? prefix.size() : 0);
}

// Finds disks or volumes by path. Paths are edited without notice, so the index is rebuilt whenever it misses.
template <class T> class PathIndex {
 public:
  // An unknown path costs a walk over all nodes on every call. A hit costs one lookup.
  T* Find(const Machine& machine, std::wstring_view path) {
    if (T* node = Lookup(path)) return node;
    nodes_.clear();
    for (T* node : machine.All<T>()) {
      // The first node with a given path wins, since emplace does not replace an entry.
      if (node->Exists() && !PathOf(*node).empty()) nodes_.emplace(hash_(PathOf(*node)), node);
    }
    return Lookup(path);
  }

 private:
  T* Lookup(std::wstring_view path) const {
    const auto found = nodes_.find(hash_(path));
    // The key is only a hash and may be out of date, so the node must still exist and still have
    // this very path.
    return found != nodes_.end() && found->second->Exists() && PathOf(*found->second) == path ? found->second : nullptr;
  }

  std::hash<std::wstring_view> hash_;
  std::unordered_map<std::size_t, T*> nodes_;
};

// The copy stops one character short of the array, so a long name is cut and the last character
// keeps its filling: a null if terminated, otherwise an 'x', which leaves the text without an end.
void Fill(PersistentLogin& login, const std::wstring& target, bool terminated) {
  std::fill(std::begin(login.text), std::end(login.text), terminated ? u'\0' : u'x');
  const std::size_t length = std::min(target.size(), std::size(login.text) - 1);
  for (std::size_t i = 0; i < length; ++i) login.text[i] = static_cast<char16_t>(target[i]);
}

class PosixSystem final : public System, Posix::System {
 public:
  explicit PosixSystem(Machine& machine) : machine_(machine) {
    // Set before Posix::Install and cleared after the uninstall, so it is valid for as long as
    // calls can come in through Posix.
    installed_ = this;
    Posix::Install(this);
  }
  ~PosixSystem() override {
    Posix::Install(nullptr);
    installed_ = nullptr;
  }

  // Counts from the state at construction, so what was outstanding before this machine existed is
  // not blamed on it.
  std::string Leaks() const override {
    const Posix::Outstanding now = Posix::CountOutstanding();
    return LeakLine(now.taskBlocks - atStart_.taskBlocks, "blocks of task memory") +
           LeakLine(now.handles - atStart_.handles, "Win32 handles");
  }

 private:
  DWORD Admit(const char* call) override {
    const Inside inside;
    const HRESULT result = machine_.Admit(call, GUID_NULL);
    const auto error = static_cast<DWORD>(result & 0xFFFF);
    // Only a result that wraps a Win32 error survives the round trip: 0x80070005 gives 5, and S_OK
    // gives 0. E_FAIL, 0x80004005, would come back as 0x80074005, so it becomes ERROR_GEN_FAILURE.
    return result == HRESULT_FROM_WIN32(error) ? error : ERROR_GEN_FAILURE;
  }

  std::int64_t Now() override { return machine_.Now(); }

  // A real sleep would leave the notifier time to finish, unless the sleeper holds a lock that the sink needs.
  void Sleep(DWORD milliseconds) override {
    if (!machine_.SleepFor(Clock::Duration(milliseconds))) return;
    // A sink that sleeps on the notifier's thread gets through, because Settle returns at once
    // there.
    if (Posix::LocksHeld() == 0 && !machine_.Holding()) machine_.Settle();
    std::this_thread::yield();
  }

  DWORD DescribeDevice(std::wstring_view path, STORAGE_DEVICE_DESCRIPTOR& out) override {
    const Backstage stage(machine_);
    const Disk* disk = disks_.Find(machine_, path);
    if (!disk) return ERROR_FILE_NOT_FOUND;
    // Fields that are not named become zero, so the offsets of the vendor, product and serial
    // strings say that there are none.
    out = {.Version = sizeof out, .Size = sizeof out, .RemovableMedia = disk->removable};
    out.BusType = static_cast<DWORD>(disk->props.BusType);
    return ERROR_SUCCESS;
  }

  DWORD DosDevices(LPCWSTR name, std::wstring& out) override {
    const Backstage stage(machine_);
    const auto append = [&out](std::wstring_view entry) { out.append(entry).push_back(L'\0'); };
    if (name) {
      // The name comes without prefix and closing backslash, while the index holds whole paths:
      // Volume{1} is looked up as \\?\Volume{1}\.
      const Volume* volume = volumes_.Find(machine_, std::wstring(kPathPrefix) + name + L'\\');
      if (!volume || !volume->name) return ERROR_FILE_NOT_FOUND;
      // Turns \\?\GLOBALROOT\Device\HarddiskVolume3 into \Device\HarddiskVolume3.
      append(Without(kRootPrefix, *volume->name));
      return ERROR_SUCCESS;
    }
    for (const std::wstring& other : machine_.host.otherDosDevices) append(other);
    for (const Volume* volume : machine_.All<Volume>()) {
      const std::wstring_view entry = Without(kPathPrefix, volume->guidPath);
      // Drops the closing backslash. The test for an empty entry comes first, or size() - 1 would
      // wrap around.
      if (volume->Exists() && !entry.empty()) append(entry.substr(0, entry.size() - 1));
    }
    return ERROR_SUCCESS;
  }

  DWORD SetLabel(std::wstring_view root, std::wstring_view label) override {
    Backstage stage(machine_, "SetVolumeLabelW");
    Volume* volume = volumes_.Find(machine_, root);
    if (!volume) return ERROR_FILE_NOT_FOUND;
    // The caller learns only that access was denied, whether the volume was read-only, raw or
    // offline.
    return SUCCEEDED(stage.SetLabel(*volume, label)) ? ERROR_SUCCESS : ERROR_ACCESS_DENIED;
  }

  UINT DriveType(std::wstring_view root) override {
    const Backstage stage(machine_);
    const Volume* volume = volumes_.Find(machine_, root);
    if (!volume) return DRIVE_NO_ROOT_DIR;
    return volume->ramDisk ? DRIVE_RAMDISK : DRIVE_FIXED;
  }

  std::wstring_view ComputerName() override { return machine_.host.computerName; }

  bool HasLibrary(std::wstring_view name, DWORD searchFlags) override {
    const Backstage stage(machine_);
    if (name != L"ISCSIDSC.DLL") return false;
    // Recorded even if the library is then reported as missing.
    machine_.host.iscsiLibrarySearch = searchFlags;
    return machine_.host.hasIscsiLibrary;
  }

  FARPROC FindFunction(std::string_view name) override {
    // A plain function pointer cannot carry the object, so the lambda captures nothing and finds
    // it through installed_. It must not be called once the system is gone.
    const ReportIScsiPersistentLoginsFunction report = [](ULONG* count, PersistentLogin* logins, ULONG* size) {
      return installed_->ReportLogins(*count, logins, *size);
    };
    return name == kReportLogins ? reinterpret_cast<FARPROC>(report) : nullptr;
  }

  DWORD ReportLogins(ULONG& count, PersistentLogin* logins, ULONG& size) {
    if (const DWORD error = Admit(kReportLogins); error != ERROR_SUCCESS) return error;
    const Backstage stage(machine_);
    const std::vector<std::wstring>& targets = machine_.host.persistentLogins;
    const auto needed = static_cast<ULONG>(targets.size() * sizeof(PersistentLogin));
    // The size is replaced even when the buffer turns out too small, so the caller can learn it,
    // allocate and ask again.
    const ULONG offered = std::exchange(size, needed);
    // With the quirk, two logins are reported as 1002, though only two are written.
    count = static_cast<ULONG>(targets.size()) + (machine_.quirks.overcountedLogins ? 1000 : 0);
    // A null buffer counts as no room whatever size was passed. With no logins nothing is needed,
    // so even null succeeds.
    if (needed > (logins ? offered : 0)) return ERROR_INSUFFICIENT_BUFFER;
    for (const std::wstring& target : targets) Fill(*logins++, target, !machine_.quirks.unterminatedLogins);
    return ERROR_SUCCESS;
  }

  static constexpr char kReportLogins[] = "ReportIScsiPersistentLoginsW";
  static inline PosixSystem* installed_ = nullptr;

  Machine& machine_;
  const Posix::Outstanding atStart_ = Posix::CountOutstanding();
  PathIndex<Disk> disks_;
  PathIndex<Volume> volumes_;
};

}  // namespace

std::unique_ptr<System> System::Install(Machine& machine) { return std::make_unique<PosixSystem>(machine); }

bool System::HasVirtualTime() { return true; }

}  // namespace Sim
