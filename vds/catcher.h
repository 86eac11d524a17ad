#pragma once

#include <condition_variable>
#include <mutex>

#include "vds/com/advise_sink.h"
#include "vds/service.h"

namespace VDS {

// The service's own sink. VDS calls it on a thread that nobody can stop and may keep it beyond the service's life,
// so the catcher decides whether a call may still go in.
class Service::NotificationCatcher final : public AdviseSink {
 public:
  explicit NotificationCatcher(Service& owner) : owner(&owner) {}

  HRESULT OnNotify(LONG count, VDS_NOTIFICATION* records) override;

  // Returns once no call is inside the service, and none will enter it again.
  void Close() noexcept;

 private:
  Service* Enter();
  void Leave();

  std::mutex mutex;
  std::condition_variable left;
  Service* owner;  // null once closed
  int callsInside = 0;
};

}  // namespace VDS
