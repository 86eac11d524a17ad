/*
 * Lets notifications from VDS into the service and keeps them out once it closes. Enter counts a
 * call in, under the mutex, only while there is an owner; Leave counts it out; Close clears the
 * owner first and then waits for the count to reach zero.
 */
#include "vds/catcher.h"

#include "vds/text.h"

namespace VDS {
namespace {

std::wstring RawEventsText(LONG count, const VDS_NOTIFICATION* records) {
  std::wostringstream text = PlainStream();
  text << L"Raw events: count: " << count << L'\n';
  for (const VDS_NOTIFICATION& record : Items(records, count)) text << record << L'\n';
  return text.str();
}

}  // namespace

HRESULT Service::NotificationCatcher::OnNotify(LONG count, VDS_NOTIFICATION* records) {
  Service* service = Enter();
  if (!service) return S_OK;
  const Finally leave([this] { Leave(); });
  try {
    Send(GetLogFunction(), [&](TextBuilder& text) { text.Add(RawEventsText(count, records)); });
    service->ProcessRawEvents(count, records);
    return S_OK;
  } catch (...) {
    Log(L"!An exception occurred during event processing");
    return RPC_E_SERVERFAULT;
  }
}

void Service::NotificationCatcher::Close() noexcept {
  std::unique_lock lock(mutex);
  owner = nullptr;
  // A thread that is inside OnNotify must not come here: it would wait for itself.
  left.wait(lock, [this] { return callsInside == 0; });
}

Service* Service::NotificationCatcher::Enter() {
  const std::lock_guard lock(mutex);
  if (owner) ++callsInside;
  return owner;
}

void Service::NotificationCatcher::Leave() {
  const std::lock_guard lock(mutex);
  --callsInside;
  left.notify_all();
}

}  // namespace VDS
