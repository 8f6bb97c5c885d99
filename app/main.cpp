// The updater's entry: the command line, the real platform services, and the
// windowed or the unattended mode.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/real_platform.h"
#include "installation/env.h"
#include "platform/console_text.h"
#include "platform/program_path.h"
#ifdef _WIN32
#include "platform/win32/console.h"
#include "platform/win32/stop_signals.h"
#else
#include "platform/posix/stop_signals.h"
#endif
#include "app/unattended.h"
#include "ui/terminal/terminal_ui.h"

#ifdef TB_HAVE_QT_WINDOWS
#include "ui/qt/run_windowed.h"
#elif defined(TB_HAVE_WIN32_WINDOWS)
#include "ui/win32/run_windowed.h"
#endif

namespace {

// Qt would end the program with a message of its own when it finds no display.
[[maybe_unused]] bool HasDisplay() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* value = std::getenv(name);
    if (value && *value) return true;
  }
  return false;
}

}  // namespace

int main([[maybe_unused]] int argc, char** argv) {
#ifdef _WIN32
  // Before anything is loaded by name.
  tb::platform::RestrictDllSearch();
#endif
  // Before any thread is started, so that the signals reach only its waiter.
  tb::platform::StopSignals stopSignals;
#ifdef _WIN32
  const std::vector<std::string> startArgs = tb::platform::CommandLineArguments();
#else
  const std::vector<std::string> startArgs(argv + 1, argv + argc);
#endif
  const tb::ParsedCommandLine parsed = tb::ParseCommandLine(startArgs);
  if (parsed.ShowVersion) {
    std::string path = tb::platform::RunningProgramPath();
    if (path.empty()) path = argv[0];
    const std::string line = tb::VersionLine(path);
    if (line.empty()) {
      tb::platform::WriteText(stderr,
                              "upgrade_7_12_h: no version could be read from " + path + "\n");
      return 1;
    }
    tb::platform::WriteText(stdout, line + "\n");
    return 0;
  }
  if (!parsed.Options) {
#ifdef _WIN32
    // A console that closes with the program would take the text with it.
    if (tb::platform::WithoutConsoleReader()) {
      tb::platform::ShowStartMessage(parsed.Output, parsed.ExitCode != 0);
      return parsed.ExitCode;
    }
#endif
    tb::platform::WriteText(parsed.ExitCode == 0 ? stdout : stderr, parsed.Output);
    return parsed.ExitCode;
  }
  const tb::StartOptions& o = *parsed.Options;

  tb::RealPlatform platform;
  tb::TerminalUi terminal(stdout, stderr, tb::platform::IsTerminal(stderr), o.Answer);

  tb::Env& e = tb::env();
  e.InstallationNumber = o.InstallationNumber;
  e.StartArgs = startArgs;
  e.Setting.DiagnosticMode = o.DiagnosticMode;
  e.Setting.DispekMode = o.DispekMode;
  e.SkipRegistration = o.SkipRegistration;
  e.FirebirdHost = o.FirebirdHost;
  if (o.WaitSeconds) e.WaitSeconds = *o.WaitSeconds;
  e.NoBackup = o.NoBackup;
  e.BackupFolder = o.BackupFolder;
  if (o.KeptBackups) e.KeptBackups = *o.KeptBackups;
  platform.InstallInto(e);
  if (e.ProgramPath.empty()) {
    std::error_code ec;
    e.ProgramPath = std::filesystem::absolute(argv[0], ec).string();
  }
  // Messages before any window exists, and everything in the unattended mode.
  e.Ui = &terminal;
  e.StopRequested = [&stopSignals] { return stopSignals.Requested(); };
#ifdef _WIN32
  e.RunUnderWay = [&stopSignals](bool underWay) { stopSignals.SetRunUnderWay(underWay); };
#endif

  if (o.Plan) return tb::RunPlan(terminal, o.Json);
  if (o.Verify) return tb::RunVerifyOnly(terminal);
  if (o.RestoreBackup) return tb::RunRestoreBackup(terminal, *o.RestoreBackup);
  if (o.Unattended) return tb::RunUnattended(terminal);
#ifdef TB_HAVE_QT_WINDOWS
  if (!HasDisplay()) {
    std::fputs("upgrade_7_12_h: no display for the windows; run it with --unattended\n", stderr);
    return tb::kExitRefused;
  }
  return tb::RunWindowed(argc, argv, startArgs);
#elif defined(TB_HAVE_WIN32_WINDOWS)
  return tb::RunWindowed(startArgs);
#else
  std::fputs("upgrade_7_12_h: this build has no windows; run it with --unattended\n", stderr);
  return tb::kExitRefused;
#endif
}
