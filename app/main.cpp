// The updater's entry: the command line, the real platform services, and the
// windowed or the unattended mode.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "all_Procedura/env.h"
#include "command_line.h"
#include "platform/posix/file_registry.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/spawn_launcher.h"
#include "platform/posix/system_clock.h"
#include "platform/posix/systemd_service_manager.h"
#include "platform/posix/x11_window_system.h"
#include "terminal_ui.h"
#include "unattended.h"

#ifdef TB_HAVE_WINDOWS
#include "Zastavka7/zastavka_gui.h"
#endif

namespace {

std::string OwnProgramPath(const char* argv0) {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) path = std::filesystem::absolute(argv0, ec);
  return path.string();
}

// Qt would end the program with a message of its own when it finds no display.
[[maybe_unused]] bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> startArgs(argv + 1, argv + argc);
  const tb::ParsedCommandLine parsed = tb::ParseCommandLine(startArgs);
  if (!parsed.Options) {
    std::fputs(parsed.Output.c_str(), parsed.ExitCode == 0 ? stdout : stderr);
    return parsed.ExitCode;
  }
  const tb::StartOptions& o = *parsed.Options;

  tb::platform::FileRegistry registry = tb::platform::FileRegistry::FromEnvironment();
  tb::platform::SystemdServiceManager services;
  tb::platform::X11WindowSystem windows;
  tb::platform::PosixFileSystem files;
  tb::platform::SystemClock clock;
  tb::platform::SpawnLauncher processes;
  tb::TerminalUi terminal(stdout, stderr, isatty(fileno(stderr)) != 0, o.Answer);

  tb::Env& e = tb::env();
  e.InstallationNumber = o.InstallationNumber;
  e.Setting.DiagnosticMode = o.DiagnosticMode;
  e.Setting.DispekMode = o.DispekMode;
  e.SkipRegistration = o.SkipRegistration;
  e.FirebirdHost = o.FirebirdHost;
  e.ProgramPath = OwnProgramPath(argv[0]);
  e.Registry = &registry;
  e.Services = &services;
  e.Windows = &windows;
  e.Files = &files;
  e.Clock = &clock;
  e.Processes = &processes;
  // Messages before any window exists, and everything in the unattended mode.
  e.Ui = &terminal;

  if (o.Unattended) return tb::RunUnattended(terminal);
#ifdef TB_HAVE_WINDOWS
  if (!HasDisplay()) {
    std::fputs("upgrade_7_12_h: no display for the windows; run it with --unattended\n", stderr);
    return tb::kExitRefused;
  }
  return tb::RunWindowed(argc, argv, startArgs);
#else
  std::fputs("upgrade_7_12_h: this build has no windows; run it with --unattended\n", stderr);
  return tb::kExitRefused;
#endif
}
