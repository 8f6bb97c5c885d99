#include "app/real_platform.h"

#include <unistd.h>
#include <climits>

namespace tb {

RealPlatform::RealPlatform() : Registry(platform::FileRegistry::FromEnvironment()) {}

void RealPlatform::InstallInto(Env& e) {
  e.Registry = &Registry;
  e.Services = &Services;
  e.Windows = &Windows;
  e.Files = &Files;
  e.Clock = &Clock;
  e.Processes = &Processes;
  e.ProgramPath = RunningProgramPath();
}

std::string RunningProgramPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace tb
