/*
 * Builds this machine's services, reading the registry from files located through the environment
 * outside Windows. InstallInto stores pointers to these members, so the RealPlatform must outlive
 * every use of env().
 */
#include "app/real_platform.h"

#include "platform/program_path.h"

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
  e.ProgramPath = platform::RunningProgramPath();
}

}  // namespace tb
