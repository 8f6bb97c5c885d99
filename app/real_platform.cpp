#include "app/real_platform.h"

#ifdef _WIN32
#include "platform/win32/module_path.h"
#else
#include <unistd.h>
#include <climits>
#endif

namespace tb {

#ifdef _WIN32
RealPlatform::RealPlatform() = default;
#else
RealPlatform::RealPlatform() : Registry(platform::FileRegistry::FromEnvironment()) {}
#endif

void RealPlatform::InstallInto(Env& e) {
  e.Registry = &Registry;
  e.Services = &Services;
  e.Windows = &Windows;
  e.Files = &Files;
  e.Clock = &Clock;
  e.Processes = &Processes;
  e.Locks = &Locks;
  e.ProgramPath = RunningProgramPath();
}

#ifdef _WIN32
std::string RunningProgramPath() {
  return platform::RunningProgramPath();
}
#else
std::string RunningProgramPath() {
  char path[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

#endif

}  // namespace tb
