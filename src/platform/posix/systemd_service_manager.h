#pragma once

#include <string_view>

#include "platform/service_manager.h"

namespace tb::platform {

// The state of the systemd unit <service>.service on the system bus:
// active → 1 (running), inactive or failed → 9 (stopped), activating,
// deactivating, reloading and the like → -1; no bus, no such unit, or
// another machine than this one → 0.
class SystemdServiceManager : public ServiceManager {
 public:
  int GetServiceState(std::string_view machine, std::string_view service) override;
};

// The mapping of a unit's LoadState and ActiveState.
int MapUnitState(std::string_view loadState, std::string_view activeState);

}  // namespace tb::platform
