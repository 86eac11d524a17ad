// The management object's start and end.
#include "api/management.h"

#include <bit>

#include "api/creation_machine.h"
#include "vds/com/advise_sink.h"
#include "vds/text.h"

namespace Talvek {
namespace {

void Initialize(VDS::CriticalSection& lock) {
  if (const HRESULT hr = lock.Initialize(); FAILED(hr)) throw VDS::Err("Failed to initialize a critical section", hr);
}

std::string ToUtf8(const std::wstring& text) {
  const auto convert = [&](char* out, std::size_t capacity) {
    return static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out,
                                                        static_cast<int>(capacity), nullptr, nullptr));
  };
  std::string bytes(convert(nullptr, 0), '\0');
  bytes.resize(convert(bytes.data(), bytes.size()));
  return bytes;
}

}  // namespace

// A client sink of the service, which owns it. VDS never sees it.
class CVDSTalvekMgmt::NotificationCatcher final : public VDS::AdviseSink {
 public:
  explicit NotificationCatcher(CVDSTalvekMgmt& owner) : owner(owner) {}

  HRESULT OnNotify(LONG count, VDS_NOTIFICATION* records) override {
    owner.OnNotify(VDS::Items(records, count));
    return S_OK;
  }

 private:
  CVDSTalvekMgmt& owner;
};

void CTalvekMgmt::SetDebug(std::uint32_t flags) {
  if (flags & 1) DebugEnabled = true;
}

CVDSTalvekMgmt::CVDSTalvekMgmt(const InitParameters& params, Unconnected)
    : CTalvekMgmt(params), hostName(FromHost(params.hostName)) {
  Initialize(apiLock);
  Initialize(reenumerateTimeLock);
  previousLogFunction = VDS::SetLogFunction(LogVdsLib);
}

CVDSTalvekMgmt::CVDSTalvekMgmt(const InitParameters& params) : CVDSTalvekMgmt(params, Unconnected()) {
  const Ref<NotificationCatcher> catcher(new NotificationCatcher(*this));
  HRESULT hr = VDS::Service::Create(&service);
  if (SUCCEEDED(hr)) {
    const Guard lock(apiLock);
    service->SetHostUnmaskingList(FromHost(params.lunUnmaskingList));
    RememberShown();
    hr = service->Advise(catcher.Get(), &adviseCookie);
  }
  if (FAILED(hr)) throw ToRC(hr);
  LoadIscsiDiscovery();
  if (params.dumpDirectory) WriteStartUpDump();
}

CVDSTalvekMgmt::~CVDSTalvekMgmt() {
  if (service) {
    service->Unadvise(adviseCookie);
    // A notification under way may need all of this object, and its callbacks may still call in.
    service->StopListening();
  }
  tasks.clear();  // those that the host has not released refer to the tree
  toldVirtualDisks.clear();
  toldLocalDisks.clear();
  service.reset();
  if (iscsiDiscoveryLibrary) FreeLibrary(iscsiDiscoveryLibrary);
  VDS::SetLogFunction(previousLogFunction);
}

// Optional. Never taken from the search path: the host runs as an administrator.
void CVDSTalvekMgmt::LoadIscsiDiscovery() {
  iscsiDiscoveryLibrary = LoadLibraryExW(L"ISCSIDSC.DLL", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!iscsiDiscoveryLibrary) return;
  const FARPROC function = GetProcAddress(iscsiDiscoveryLibrary, "ReportIScsiPersistentLoginsW");
  reportPersistentLogins = std::bit_cast<ReportIScsiPersistentLoginsFunction>(function);
}

// The dump is a courtesy: a file that cannot be written is no failure.
void CVDSTalvekMgmt::WriteStartUpDump() const {
  const std::wstring path = FromHost(params.dumpDirectory) + LR"(\InitVDS.log)";
  const VDS::File file = VDS::OpenShared(path.c_str(), GENERIC_WRITE, CREATE_ALWAYS);
  if (!file) return;
  std::wostringstream dump = VDS::PlainStream();
  service->DumpTree(dump, L"");
  const std::string bytes = ToUtf8(dump.str());
  DWORD written = 0;
  WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

}  // namespace Talvek
