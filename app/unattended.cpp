#include "app/unattended.h"

#include <chrono>
#include <exception>

#include "installation/installation_all.h"
#include "run/first_page.h"
#include "run/installation_run.h"
#include "ui/terminal/terminal_ui.h"

namespace tb {
namespace {

// The checks that come before the wizard; each shows its own message.
bool StartupChecks() {
  if (!CheckEnvironment(kVariant)) return false;
  env().Files->ForceDirectories(env().Setting.Dir.DirInfo);
  return CheckRunningPrograms() && BuildCatalogue();
}

// Every pause of the installation run is there to let a label or the gauge
// repaint for a person at the screen; on the terminal they only cost time.
class NoRepaintPauses : public platform::Clock {
 public:
  explicit NoRepaintPauses(platform::Clock& real) : real_(real) {}
  void Sleep(std::chrono::milliseconds) override {}
  platform::LocalDateTime Now() override { return real_.Now(); }

 private:
  platform::Clock& real_;
};

RunOutcome RunWithoutPauses(int release, int build) {
  platform::Clock* real = env().Clock;
  NoRepaintPauses clock(*real);
  env().Clock = &clock;
  const RunOutcome outcome = RunInstallation(release, build);
  env().Clock = real;
  return outcome;
}

int ExitCodeOf(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Installed:
    case RunOutcome::Diagnosed:
      return kExitInstalled;
    default:
      return kExitNotInstalled;
  }
}

}  // namespace

int RunUnattended(TerminalUi& ui) {
  FirstPage page;
  try {
    if (!StartupChecks()) return kExitRefused;
    // Where the wizard window would be created.
    page = BuildFirstPage();
  } catch (const InstallationDeclined&) {
    return kExitRefused;
  } catch (const std::exception& e) {
    ui.ShowMessage(std::string("Сбой при запуске: ") + e.what());
    return kExitRefused;
  }
  for (const auto& line : page.Lines) ui.PrintLine(line);

  int code = kExitRefused;
  if (page.OfferInstall) {
    ui.PrintLine("");
    code = ExitCodeOf(RunWithoutPauses(page.UpdateVersion.Release, page.UpdateVersion.Build));
    ui.FinishBar();
  }
  // Where the wizard window would close.
  try {
    ZapisLog(9);
  } catch (const std::exception& e) {
    ui.ShowMessage(std::string("Журнал не записан: ") + e.what());
  }
  return code;
}

}  // namespace tb
