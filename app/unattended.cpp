#include "app/unattended.h"

#include <chrono>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "fbclient/client_library.h"
#include "installation/alias_lookup.h"
#include "installation/installation_all.h"
#include "installation/run_report.h"
#include "migration/backup.h"
#include "migration/verification.h"
#include "platform/console_text.h"
#include "run/first_page.h"
#include "run/installation_run.h"
#include "run/plan.h"
#include "ui/terminal/terminal_ui.h"

namespace tb {
namespace {

// The checks that come before the wizard; each shows its own message. The
// exit code when one refuses, nullopt when all pass.
std::optional<int> StartupChecks() {
  if (!CheckEnvironment(kVariant)) return kExitRefused;
  // Before the information folder is made: a folder without the suite's
  // databases is no installation, and nothing is made or logged in it.
  if (!CheckDatabasesPresent()) return kExitNotInstalled;
  // A workstation without a usable client library is refused while nothing
  // has been made or logged yet.
  fb::LoadInstallationClient(FirebirdFolder());
  // Before the first change: the information folder, the log, the chain.
  if (!TakeRunLock()) return kExitRefused;
  env().Files->ForceDirectories(env().Setting.Dir.DirInfo);
  if (!CheckRunningPrograms() || !BuildCatalogue()) return kExitRefused;
  return std::nullopt;
}

// Every pause of the installation run is there to let a label or the gauge
// repaint for a person at the screen; on the terminal they only cost time.
class NoRepaintPauses : public platform::Clock {
 public:
  explicit NoRepaintPauses(platform::Clock& real) : real_(real) {}
  void Sleep(std::chrono::milliseconds) override {}
  void Wait(std::chrono::milliseconds ms) override { real_.Wait(ms); }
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

}  // namespace

int RunUnattended(TerminalUi& ui) {
  FirstPage page;
  try {
    if (const auto refused = StartupChecks()) return *refused;
    // Where the wizard window would be created.
    page = BuildFirstPage();
  } catch (const InstallationDeclined&) {
    return kExitRefused;
  } catch (const std::exception& e) {
    ui.ShowMessage(std::string("Сбой при запуске: ") + e.what());
    return kExitRefused;
  }
  // The window's last lines ask for its "Далее" button, which a terminal
  // does not have.
  auto shown = page.Lines;
  if (!shown.empty() && shown.back() == kNextPrompt) {
    shown.pop_back();
    if (!shown.empty() && shown.back().empty()) shown.pop_back();
  }
  for (const auto& line : shown) ui.PrintLine(line);

  int code = kExitRefused;
  if (page.OfferInstall) {
    ui.PrintLine("");
    code = ExitCodeOf(RunWithoutPauses(page.UpdateVersion.Release, page.UpdateVersion.Build));
    ui.FinishBar();
    if (report::Path().empty()) {
      ui.ShowMessage("Отчёт о запуске не записан: " + report::WriteError());
    } else {
      ui.PrintLine("Отчёт о запуске: " + report::Path());
      if (!report::WriteError().empty()) {
        ui.ShowMessage("Отчёт о запуске записан не полностью: " + report::WriteError());
      }
    }
  }
  // Where the wizard window would close.
  try {
    ZapisLog(9);
  } catch (const std::exception& e) {
    ui.ShowMessage(std::string("Журнал не записан: ") + e.what());
  }
  return code;
}

int RunVerifyOnly(TerminalUi& ui) {
  std::vector<DatabaseVerification> results;
  try {
    if (!CheckEnvironment(kVariant) || !BuildCatalogue()) return kExitRefused;
    fb::LoadInstallationClient(FirebirdFolder());
    env().Setting.File.ServerOrdersDb = FindServerOrdersPath();
    results = VerifyDatabases();
  } catch (const std::exception& e) {
    ui.ShowMessage(std::string("Проверка не выполнена: ") + e.what());
    return kExitRefused;
  }
  if (results.empty()) {
    ui.ShowMessage(NoDatabaseMessage(env().Setting.Dir.BasePath));
    return kExitNotInstalled;
  }
  for (const DatabaseVerification& r : results) {
    if (r.newer) {
      ui.PrintLine(r.name + " (" + r.path + "): новее обновления, не проверяется");
    } else if (r.differences.empty()) {
      ui.PrintLine(r.name + " (" + r.path + "): OK");
    }
    // Taken as found by the chain's guards: said, and no difference.
    for (const std::string& w : r.warnings)
      ui.PrintLine(r.name + " (" + r.path + "): предупреждение: " + w);
  }
  if (AllVerified(results)) return kExitInstalled;
  std::string text = DifferencesText(results, "\n");
  if (!text.empty() && text.back() == '\n') text.pop_back();
  ui.PrintLine(text);
  return kExitNotInstalled;
}

int RunRestoreBackup(TerminalUi& ui, const std::string& folder) {
  BackupSet set;
  try {
    if (!CheckEnvironment(kVariant) || !BuildCatalogue()) return kExitRefused;
    fb::LoadInstallationClient(FirebirdFolder());
    if (!TakeRunLock()) return kExitRefused;
    env().Setting.File.ServerOrdersDb = FindServerOrdersPath();
    set = CheckedBackupSet(folder);
  } catch (const BackupFailed& e) {
    ui.ShowMessage(e.what());
    return kExitRefused;
  } catch (const std::exception& e) {
    ui.ShowMessage(std::string("Восстановление не выполнено: ") + e.what());
    return kExitRefused;
  }
  ui.PrintLine("Восстановление из резервной копии " + set.folder);
  try {
    for (const std::string& line : RestoreBackupSet(set)) ui.PrintLine(line);
  } catch (const WaitEnded& ended) {
    ui.ShowMessage(ended.stopRequested ? std::string("Восстановление прервано") : ended.message);
    return kExitRefused;
  } catch (const NothingRestored& e) {
    ui.ShowMessage(e.what());
    return kExitRefused;
  } catch (const std::exception& e) {
    ui.ShowMessage(e.what());
    return kExitNotInstalled;
  }
  ui.FinishBar();
  ui.PrintLine("Базы данных восстановлены");
  return kExitInstalled;
}

int RunPlan(TerminalUi& ui, bool json) {
  // A plan that cannot be made is still one object for a script that reads
  // the JSON: why, as the message on standard error said it.
  const auto refused = [&] {
    if (json) {
      nlohmann::ordered_json out;
      out["can_run"] = false;
      out["exit"] = kExitRefused;
      out["error"] = ui.LastMessage();
      platform::WriteText(stdout, report::DumpJson(out) + "\n");
      std::fflush(stdout);
    }
    return kExitRefused;
  };
  InstallationPlan plan;
  try {
    if (!CheckEnvironment(kVariant)) return refused();
    // Looked at here, where a failure only says so: the catalogue would log it.
    if (!DatabaseFolder()) {
      ui.ShowMessage("Нарушена конфигурация\rЗначение BasePath712 не прочитано");
      return refused();
    }
    if (!CheckDatabasesPresent() || !BuildCatalogue()) return refused();
    fb::LoadInstallationClient(FirebirdFolder());
    env().Setting.File.ServerOrdersDb = FindServerOrdersPath();
    const TFileVersion own = env().UpdateVersionReader
                                 ? env().UpdateVersionReader(env().ProgramPath)
                                 : GetFileVersion(env().ProgramPath);
    if (own.Major != 7) {
      ui.ShowMessage("План не составлен: версия обновления не прочитана из " + env().ProgramPath);
      return refused();
    }
    plan = MakePlan(own.Release, own.Build);
  } catch (const std::exception& e) {
    ui.ShowMessage(std::string("План не составлен: ") + e.what());
    return refused();
  }
  if (json) {
    platform::WriteText(stdout, PlanJson(plan) + "\n");
    std::fflush(stdout);
  } else {
    for (const std::string& line : PlanLines(plan)) ui.PrintLine(line);
  }
  return plan.canRun ? kExitInstalled : kExitRefused;
}

}  // namespace tb
