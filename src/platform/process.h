#pragma once

#include <string>
#include <vector>

namespace tb::platform {

class ProcessLauncher {
 public:
  virtual ~ProcessLauncher() = default;
  // Starts the program detached; false when it could not be started.
  virtual bool Start(const std::string& program, const std::vector<std::string>& args) = 0;
};

}  // namespace tb::platform
