#pragma once

#include <string_view>

namespace tb::platform {

// Windows service states as the updater maps them: 1 running, 8 paused,
// 9 stopped, -1 pending, 0 manager or service not reachable.
class ServiceManager {
 public:
  virtual ~ServiceManager() = default;
  virtual int GetServiceState(std::string_view machine, std::string_view service) = 0;
};

}  // namespace tb::platform
