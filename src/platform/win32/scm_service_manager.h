#pragma once

#include <string_view>

#include "platform/service_manager.h"

namespace tb::platform {

// The service control manager of this or another machine ("", "." or
// "localhost" for this one): running → 1, paused → 8, stopped → 9, any
// pending state → -1; a manager or service that cannot be opened → 0.
class ScmServiceManager : public ServiceManager {
 public:
  int GetServiceState(std::string_view machine, std::string_view service) override;
};

// The mapping of SERVICE_STATUS::dwCurrentState.
int MapServiceState(unsigned long currentState);

}  // namespace tb::platform
