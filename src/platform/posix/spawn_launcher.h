#pragma once

#include "platform/process.h"

namespace tb::platform {

// Starts programs with posix_spawn in a session of their own, so that they
// outlive the updater, which ends right after starting its relocated copy.
class SpawnLauncher : public ProcessLauncher {
 public:
  bool Start(const std::string& program, const std::vector<std::string>& args) override;
};

}  // namespace tb::platform
