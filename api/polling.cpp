// Catching up with what VDS does not announce.
#include "api/management.h"

namespace Talvek {

// The VDS work runs without the API lock, so that the host's other calls go on meanwhile.
RC CVDSTalvekMgmt::Poll() {
  Guard lock(apiLock);
  if (busyOwner && !IsForgottenTask(busyOwner)) {
    VDS::Send(LogVerbatim, [](VDS::TextBuilder& text) {
      text.Add(L"Skipping polling due to a critical time in virtual disk creation");
    });
    return RC::Success;
  }
  busyOwner = GetCurrentThread();
  const VDS::Finally release([this] { busyOwner = nullptr; });
  const VDS::Unlocked unlocked(lock);

  bool changed = false;
  HRESULT hr = RescanIfDue(true);
  if (SUCCEEDED(hr)) hr = service->Rescan(&changed);
  if (SUCCEEDED(hr)) hr = RescanIfDue(false);
  Guard again(apiLock);
  TellWhatChanged(again);
  return ToRC(hr);
}

HRESULT CVDSTalvekMgmt::RescanIfDue(bool all) {
  {
    const Guard lock(reenumerateTimeLock);
    const std::int64_t now = _time64(nullptr);
    if (now - lastReenumerateTime < params.minReenumerateSeconds) return S_OK;
    lastReenumerateTime = now;
  }
  return all ? service->ReenumerateAll() : service->Reenumerate();
}

// A rescan may detach what VDS no longer lists without a notification.
RC CVDSTalvekMgmt::Refresh() {
  Guard lock(apiLock);
  bool changed = false;
  const HRESULT hr = service->Rescan(&changed);
  TellWhatChanged(lock);
  return ToRC(hr);
}

RC CVDSTalvekMgmt::Reenumerate() {
  const Guard lock(apiLock);
  return ToRC(RescanIfDue(true));
}

RC CVDSTalvekMgmt::ReenumerateArray(const ByteBundle* arrayId) {
  return With<VDS::Subsystem>(arrayId, [](VDS::Subsystem& array) { return ToRC(array.Reenumerate()); });
}

RC CVDSTalvekMgmt::QuickCheck() { return ToRC(service->RefreshHwProviders()); }

}  // namespace Talvek
