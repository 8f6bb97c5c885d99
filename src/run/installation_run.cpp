#include "run/installation_run.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "installation/alias_lookup.h"
#include "installation/catalogue.h"
#include "installation/checks.h"
#include "installation/env.h"
#include "installation/event_log.h"
#include "installation/install_settings.h"
#include "installation/run_report.h"
#include "migration/backup.h"
#include "migration/broken_tables.h"
#include "migration/data_module.h"
#include "migration/exclusive_access.h"
#include "migration/left_behind.h"
#include "migration/preflight.h"
#include "migration/progress.h"
#include "migration/verification.h"
#include "platform/file_lock.h"
#include "program_files/program_file_phase.h"
#include "program_files/remove_file.h"

namespace tb {
namespace {

using namespace std::chrono_literals;

constexpr int kFilePhaseUnits = 6;

void Pause(std::chrono::milliseconds ms) {
  env().Clock->Sleep(ms);
}
void StepText(std::string_view text) {
  env().Ui->ShowStepText(text);
}
void ReportLine(std::string_view line) {
  env().Ui->AppendReportLine(line);
}

// The run's rows follow the chain table: a step with a skip label opens a
// row guarded by its required level, the steps without one join it.
std::vector<RunRow> MakeRows() {
  std::vector<RunRow> rows;
  for (const StepRow& step : AllSteps()) {
    std::string shown(step.shownAs);
    std::string code = shown;
    std::replace(code.begin(), code.end(), '_', '.');
    RunStep runStep{" Установка Service Pack " + shown, step.method,
                    "Установка невозможна\rКод: sp." + code};
    if (!step.skipLabel.empty() || rows.empty()) {
      rows.push_back(RunRow{
          step.requiredLevel, step.deletesTemporaryOrders, {}, false, std::string(step.skipLabel)});
    }
    rows.back().steps.push_back(std::move(runStep));
    rows.back().reread = step.rereads;
  }
  return rows;
}

// The temporary orders database holds nothing worth keeping; a copy that
// cannot be deleted is reported for a moment and the step runs anyway.
void DeleteTemporaryOrders() {
  const std::string& path = env().Setting.File.OrdersTMPDb;
  StepText(" Удаление файла: " + path);
  // The window's label says "removed" also for a file that was not there
  // (it is gone, as asked); a terminal's line stays in a kept log, where it
  // would be read as a file that existed.
  const bool existed = env().Files->FileExists(path);
  if (RemoveFile(path)) {
    StepText(existed || env().Ui->ShowsWindow() ? " Файл " + path + " успешно удалён"
                                                : " Файла " + path + " нет, удалять нечего");
  } else {
    StepText(" Файл " + path + " НЕ удалён");
    Pause(1000ms);
  }
}

// A database whose version record cannot be read, or that belongs to another
// version, makes the lowest level -1. No row is guarded by it, so the chain
// would pass over every database and the run would then record this release
// on an installation it never upgraded; the run stops instead, as after a
// failed step, and a later run goes on once the database is readable.
bool LevelReadable(int currentServicePack) {
  if (currentServicePack != -1) return true;
  env().Ui->ShowMessage("Установка невозможна\rВерсия базы данных не прочитана");
  return false;
}

// A stop the operator asked for is taken only where nothing is half-done:
// before a step (each is a whole that a later run repeats or passes over) and
// before the program files, which are then replaced in one go.
void SayStopped() {
  env().Ui->ShowMessage(
      "Установка прервана\rПри следующем запуске она продолжится с того места, где остановилась");
  ReportLine("Обновление не установлено");
}

bool StopHere() {
  if (!env().StopRequested || !env().StopRequested()) return false;
  SayStopped();
  return true;
}

enum class ChainEnd { Done, Failed, Stopped };

// A wait for others that ran out or was interrupted ended the step before
// it committed anything more; a later run goes on from there.
ChainEnd WaitEndedRun(const WaitEnded& ended) {
  if (ended.stopRequested) {
    SayStopped();
    return ChainEnd::Stopped;
  }
  env().Ui->ShowMessage(ended.message);
  return ChainEnd::Failed;
}

// Runs the rows; a failed step has shown its message.
ChainEnd RunChain(int& currentServicePack) {
  if (!LevelReadable(currentServicePack)) return ChainEnd::Failed;
  for (const RunRow& row : RunRows()) {
    if (row.guard != currentServicePack) {
      StepText(row.skipLabel);
      SkipProgress(row.Share());
      continue;
    }
    if (StopHere()) return ChainEnd::Stopped;
    if (row.deletes) DeleteTemporaryOrders();
    for (const RunStep& step : row.steps) {
      if (StopHere()) return ChainEnd::Stopped;
      StepText(step.label);
      report::SetStep(step.label);
      bool done = false;
      try {
        done = RunSP(step.method);
      } catch (const WaitEnded& ended) {
        report::SetStep("");
        const ChainEnd end = WaitEndedRun(ended);
        if (end == ChainEnd::Failed) env().Ui->ShowMessage(step.failure);
        return end;
      }
      // What the run reads between steps belongs to none of them.
      report::SetStep("");
      if (!done) {
        env().Ui->ShowMessage(step.failure);
        return ChainEnd::Failed;
      }
    }
    // Without a re-read the next rows of the same guard run as well.
    if (row.reread) {
      currentServicePack = ReadMiniServicePack();
      if (!LevelReadable(currentServicePack)) return ChainEnd::Failed;
    }
  }
  return ChainEnd::Done;
}

// The embedded engine lets one process at a time open a database: when one
// does not open, the program that holds it is what the operator must close;
// when none holds it, the engine's reason.
std::string WhyNotOpened(const LeftBehindDatabase& behind) {
  const std::string list = ProgramsHolding(behind.path);
  return list.empty() ? "\rПричина: " + behind.why : "\rФайл занят программой: " + list;
}

// Event 433 and the message that names the database.
void ReportLeftBehind(const LeftBehindDatabase& behind) {
  ZapisLog(433);
  env().Ui->ShowMessage(
      std::string("Установка невозможна\r") +
      (behind.opened ? "База данных не обновлена: " : "База данных не открылась: ") + behind.path +
      (behind.opened ? "" : WhyNotOpened(behind)));
}

// Not a single database opened: every row would be skipped and the run would
// replace the programs and record this release over nothing. It stops before
// any change instead, naming the first database that did not open (event
// 433), or the folder that holds none.
bool AnyDatabaseOpened(int currentServicePack) {
  if (currentServicePack != kNoDatabaseLevel) return true;
  if (const auto behind = FindDatabaseLeftBehind(kNoDatabaseLevel)) {
    ReportLeftBehind(*behind);
  } else {
    env().Ui->ShowMessage(NoDatabaseMessage(env().Setting.Dir.BasePath));
  }
  return false;
}

// A database that cannot be opened (another program holds it, it is no
// database, its folder is read-only, the server does not answer) is passed
// over by every step as not due, and the lowest level never sees it. The run
// would then replace the programs and record this release over a database it
// never upgraded; it stops instead, naming the database, and a later run goes
// on from where that database stands.
bool EveryDatabaseReached(int release) {
  const auto behind = FindDatabaseLeftBehind(release);
  if (!behind) return true;
  ReportLeftBehind(*behind);
  return false;
}

// The chain's steps count what they did, not what the databases hold: a
// step passed over by a guard that took a half-made change for done, or a
// change made by hand since, would still add up. Nothing is replaced or
// recorded until every database holds what the chain's operations promise.
// What a guard took as it found it is said and does not stop the run. The
// pre-flight refused whatever it could see would fail here; what still
// does leaves the databases as the chain made them, the old programs and
// no level recorded, and the next run's pre-flight names it before any
// change.
bool ChainVerified() {
  report::SetStep("");
  const std::vector<DatabaseVerification> results = VerifyDatabases();
  const std::string warnings = WarningsText(results, "\n");
  report::Line("verification", {{"verified", AllVerified(results)},
                                {"differences", DifferencesText(results, "\n")},
                                {"warnings", warnings}});
  if (!warnings.empty())
    ReportLine("Предупреждение: обновление приняло как есть то, что нашло в базах данных:");
  for (const DatabaseVerification& r : results)
    for (const std::string& w : r.warnings) ReportLine("  " + r.name + " (" + r.path + "): " + w);
  if (AllVerified(results)) return true;
  env().Ui->ShowMessage(
      "Установка невозможна\rБазы данных не соответствуют обновлению:\r" +
      DifferencesText(results, "\r") +
      "Программы не заменены, уровень не записан. Исправьте названное (или верните базы данных "
      "из резервной копии) и запустите обновление снова");
  return false;
}

// What would make the chain fail half-way is found while nothing has changed:
// every verdict goes on the page (the terminal), and any that refuses stops
// the run. Others still attached are not refused here: the run waits for
// them a bounded time (SecureDatabases).
bool PreflightPassed(int release) {
  const std::vector<Verdict> verdicts = Preflight(release, !env().NoBackup);
  if (verdicts.empty()) return true;
  ReportLine("Проверка перед установкой:");
  for (const std::string& line : VerdictLines(verdicts)) ReportLine("  " + line);
  if (env().NoBackup) ReportLine("Резервная копия не делается (--no-backup)");
  if (PreflightPasses(verdicts, false)) return true;
  env().Ui->ShowMessage("Установка невозможна\r" + RefusalText(verdicts, false, "\r"));
  ReportLine("Обновление не установлено");
  return false;
}

// A place the run would find unwritable half-way (a read-only Info folder,
// a pipe or a link as the event log, a pipe as a program file) stops it
// while nothing has changed, naming the place.
bool PlacesWritable(int release) {
  const std::vector<std::string> unwritable =
      UnwritablePlaces(!env().NoBackup && !PlanBackups(release).empty());
  if (unwritable.empty()) return true;
  std::string text = "Установка невозможна";
  for (const std::string& line : unwritable) text += "\r" + line;
  env().Ui->ShowMessage(text);
  ReportLine("Обновление не установлено");
  return false;
}

// The backup of every database about to change; one that fails stops the run
// before the chain. The set, when made, is named if the run then fails.
bool BackedUp(int release, std::optional<BackupSet>& made) {
  if (env().NoBackup) return true;
  const std::vector<PlannedBackup> plan = PlanBackups(release);
  if (plan.empty()) return true;
  try {
    made = MakeBackup(plan);
  } catch (const BackupFailed& e) {
    env().Ui->ShowMessage(std::string("Установка невозможна\r") + e.what() +
                          "\rБазы данных не изменены");
    ReportLine("Обновление не установлено");
    return false;
  }
  StepText("");
  ReportLine("Резервная копия баз данных: " + made->folder);
  return true;
}

// A table that a kill left without pages, and that the chain drops anyway,
// is given back empty before the chain (the pre-flight let no other through).
bool TablesRepaired(int release, const std::optional<BackupSet>& made) {
  try {
    for (const std::string& line : RepairTablesWithoutPages(release, made)) ReportLine(line);
  } catch (const BackupFailed& e) {
    env().Ui->ShowMessage(std::string("Установка невозможна\r") + e.what());
    ReportLine("Обновление не установлено");
    return false;
  } catch (const WaitEnded& ended) {
    WaitEndedRun(ended);
    return false;
  }
  return true;
}

RunOutcome Finish(int currentServicePack, bool failureMark, int release, int build) {
  if (failureMark) {
    env().Ui->ShowMessage("Error " + std::to_string(currentServicePack) + "_107");
    ReportLine("Обновление не установлено");
    ReportLine("");
    ReportLine("Перезагрузите компьютер");
    ReportLine("Попробуйте еще раз установить обновления");
    ZapisLog(5);
    ZapisLog(4);
    return RunOutcome::NotInstalled;
  }
  StepText("Регистрация");
  if (!env().SkipRegistration) {
    try {
      WriteUserInteger("", "ServicePack", release);
      WriteUserInteger("", "Build", build);
    } catch (const std::exception& e) {
      // Still the run's unexpected error (event 98), now with what failed.
      throw std::runtime_error(
          "Программы заменены, но новый уровень не записан в HKEY_CURRENT_USER\\" +
          std::string(kUserKey) + ":\r" + e.what());
    }
  }
  ReportLine("");
  ReportLine("Обновление версии 7.00 успешно завершено");
  ReportLine("");
  ReportLine("Установлена следующая конфигурация: ServicePack: " + std::to_string(release) +
             ", Build: " + std::to_string(build));
  // The programs are replaced and the level recorded: the installation is
  // done whatever becomes of its last log line. A line that cannot be
  // written (a full disk) is said, and nothing is undone or advised.
  try {
    ZapisLog(4);
  } catch (const std::exception& e) {
    report::Line("warning", {{"text", std::string("event log: ") + e.what()}});
    ReportLine("Предупреждение: последняя строка журнала событий не записана (" +
               env().Setting.File.LogFile + "): " + e.what());
  }
  return RunOutcome::Installed;
}

// Older backup sets go only once the run has succeeded: until then each may
// be what puts the databases back. The installation is done whatever
// becomes of them; a set that stays is said.
void RemoveKeptNoLonger() {
  try {
    for (const std::string& line : RemoveOldBackupSets()) ReportLine(line);
  } catch (const std::exception& e) {
    ReportLine(std::string("Предупреждение: прежние резервные копии не удалены: ") + e.what());
  }
}

// The databases the chain opens stay open in their keepers from the first
// opening to the end of the chain, however it ends: the check after the
// chain, the program files and anything that copies, replaces or drops a
// database file find none held.
class ChainHold {
 public:
  ChainHold() { TDM1::KeepDatabasesOpen(true); }
  ~ChainHold() { End(); }
  ChainHold(const ChainHold&) = delete;
  ChainHold& operator=(const ChainHold&) = delete;
  void End() noexcept {
    TDM1::KeepDatabasesOpen(false);
    ReleaseKeptDatabases();
  }
};

// How long a stage of the run took, as a report line when it ends, however
// it ends: what the customer waits for is the whole run, and support sees
// where it went.
class StageTime {
 public:
  explicit StageTime(const char* name) : name_(name) {}
  ~StageTime() { End(); }
  StageTime(const StageTime&) = delete;
  StageTime& operator=(const StageTime&) = delete;
  void End() noexcept {
    if (!name_) return;
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - started_);
    report::Line("stage", {{"stage", std::string(name_)}, {"ms", std::int64_t{ms.count()}}});
    name_ = nullptr;
  }

 private:
  const char* name_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

RunOutcome RunGuarded(int release, int build, std::optional<BackupSet>& backup) {
  env().Ui->ProcessMessages();
  env().Progress.SetPosition(0);
  env().Progress.SetMaximum(RunProgressMaximum());

  ZapisLog(3);
  ReportLine("Установка обновлений...");

  env().Setting.File.ServerOrdersDb = FindServerOrdersPath();
  ChainHold hold;
  StageTime preflight("preflight");
  int currentServicePack = ReadMiniServicePack();
  if (!AnyDatabaseOpened(currentServicePack)) return RunOutcome::NotInstalled;

  // An unreadable level stops the chain before any change (RunChain).
  if (currentServicePack != -1) {
    if (!PlacesWritable(release) || !PreflightPassed(release)) return RunOutcome::NotInstalled;
    preflight.End();
    try {
      StageTime securing("securing");
      SecureDatabases(release);
    } catch (const WaitEnded& ended) {
      return WaitEndedRun(ended) == ChainEnd::Stopped ? RunOutcome::Interrupted
                                                      : RunOutcome::NotInstalled;
    }
    StageTime backingUp("backup");
    if (!BackedUp(release, backup)) return RunOutcome::NotInstalled;
    if (!TablesRepaired(release, backup)) return RunOutcome::NotInstalled;
  }
  preflight.End();

  StageTime chain("chain");
  const ChainEnd end = RunChain(currentServicePack);
  hold.End();
  chain.End();
  switch (end) {
    case ChainEnd::Failed:
      return RunOutcome::NotInstalled;
    case ChainEnd::Stopped:
      return RunOutcome::Interrupted;
    case ChainEnd::Done:
      break;
  }

  if (env().Setting.DiagnosticMode) {
    auto& gauge = env().Progress;
    gauge.Advance(kFilePhaseUnits);
    if (gauge.Position() == gauge.Maximum()) {
      env().Ui->ShowMessage("Всё ОК");
    } else {
      env().Ui->ShowMessage("Всё ОК\r\rGauge1.MaxValue: " + std::to_string(gauge.Maximum()) + "\r" +
                            "Gauge1.Progress: " + std::to_string(gauge.Position()));
    }
    Pause(100ms);
    return RunOutcome::Diagnosed;
  }

  if (StopHere()) return RunOutcome::Interrupted;
  StageTime check("check");
  if (!EveryDatabaseReached(release)) return RunOutcome::NotInstalled;
  if (!ChainVerified()) return RunOutcome::NotInstalled;
  check.End();

  StepText("");
  StageTime files("files");
  const bool failureMark =
      ReplaceProgramFiles(currentServicePack) == ProgramFilesOutcome::NotReplaced;
  files.End();
  StageTime record("record");
  const int maximum = env().Progress.Maximum();
  const int position = env().Progress.Position();
  ReportLine(env().Ui->ShowsWindow()
                 ? std::to_string(maximum) + "-" + std::to_string(position)
                 : fmt::format("Выполнено операций: {} из {}", position, maximum));
  ReportLine("");
  const RunOutcome outcome = Finish(currentServicePack, failureMark, release, build);
  if (outcome == RunOutcome::Installed) RemoveKeptNoLonger();
  return outcome;
}

// A failure the run did not expect: event 98, and a message with what
// failed, so that no run ends without a word.
RunOutcome UnexpectedError(std::string_view what) {
  try {
    ZapisLog(98);
  } catch (...) {
    // The log itself may be what failed; the message says so.
  }
  std::string message = "Обновление не завершено";
  if (!what.empty()) message += "\r" + std::string(what);
  env().Ui->ShowMessage(message);
  return RunOutcome::UnexpectedError;
}

}  // namespace

std::vector<std::string> UnwritablePlaces(bool backup) {
  using Kind = platform::FileSystem::WriteKind;
  std::vector<std::string> out;
  const auto check = [&](const std::string& what, const std::string& path, Kind kind) {
    if (auto why = env().Files->WhyNotWritable(path, kind))
      out.push_back(what + " не записывается: " + *why);
  };
  check("Журнал событий", env().Setting.File.LogFile, Kind::Append);
  check("Папка отчёта о запуске", env().Setting.Dir.DirInfo, Kind::Folder);
  if (backup) check("Папка резервных копий", BackupRoot(), Kind::Folder);
  for (const PlannedProgramFile& f : PlanProgramFiles())
    if (f.unwritable) out.push_back("Программа " + f.name + " не записывается: " + *f.unwritable);
  return out;
}

int RunRow::Share() const {
  int share = 0;
  for (const RunStep& step : steps) {
    if (const StepRow* row = FindStep(step.method)) share += row->expected;
  }
  return share;
}

const std::vector<RunRow>& RunRows() {
  static const std::vector<RunRow> rows = MakeRows();
  return rows;
}

int RunProgressMaximum() {
  int total = kFilePhaseUnits;
  for (const RunRow& row : RunRows()) total += row.Share();
  return total;
}

bool RunSP(StepMethod method) {
  KolvoOperation = 0;
  auto dm = std::make_unique<TDM1>();
  return ((*dm).*method)();
}

int ReadMiniServicePack() {
  auto dm = std::make_unique<TDM1>();
  return dm->f_miniServicePack();
}

void ReleaseDatabaseKeepers() {
  TDM1::ReleaseKept();
}

void SkipProgress(int n) {
  auto& gauge = env().Progress;
  gauge.Advance(n);
  if (gauge.Position() >= gauge.Maximum()) {
    gauge.SetPosition(0);
    Pause(100ms);
  }
}

const char* OutcomeName(RunOutcome outcome) {
  switch (outcome) {
    case RunOutcome::Installed:
      return "installed";
    case RunOutcome::NotInstalled:
      return "not installed";
    case RunOutcome::UnexpectedError:
      return "unexpected error";
    case RunOutcome::Declined:
      return "declined";
    case RunOutcome::Diagnosed:
      return "diagnosed";
    case RunOutcome::Interrupted:
      return "interrupted";
  }
  return "";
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

namespace {

// The user interface of the run as the operator's, with what it tells and
// asks the operator also in the run report: the reason a run did not
// install is said there in the operator's words.
class ReportedUi : public platform::UserInterface {
 public:
  explicit ReportedUi(platform::UserInterface& ui) : ui_(ui) {}
  void ShowMessage(std::string_view text) override {
    report::Line("message", {{"text", std::string(text)}});
    ui_.ShowMessage(text);
  }
  bool AskYesNo(std::string_view text, std::string_view caption) override {
    const bool yes = ui_.AskYesNo(text, caption);
    report::Line("question", {{"text", std::string(text)}, {"answer", yes}});
    return yes;
  }
  void ShowStepText(std::string_view text) override { ui_.ShowStepText(text); }
  void AppendReportLine(std::string_view line) override {
    if (!line.empty()) report::Line("shown", {{"text", std::string(line)}});
    ui_.AppendReportLine(line);
  }
  void ShowProgress(int position, int maximum) override { ui_.ShowProgress(position, maximum); }
  void SetBusy(bool busy) override { ui_.SetBusy(busy); }
  void ProcessMessages() override { ui_.ProcessMessages(); }
  std::optional<platform::ScreenSize> PrimaryScreen() override { return ui_.PrimaryScreen(); }
  bool CtrlHeld() override { return ui_.CtrlHeld(); }
  bool ShowsWindow() const override { return ui_.ShowsWindow(); }

 private:
  platform::UserInterface& ui_;
};

// The report of this run, begun before its first statement. A report that
// cannot be made leaves the run as it is: it is for support, the run is
// the customer's; the end of the run says what became of it.
void BeginReport() {
  try {
    report::Open(env().Setting.Dir.DirInfo);
  } catch (const std::exception&) {
    // report::WriteError() says why.
    return;
  }
  const TFileVersion own = env().UpdateVersionReader ? env().UpdateVersionReader(env().ProgramPath)
                                                     : GetFileVersion(env().ProgramPath);
  report::Line("start",
               {{"version", std::to_string(own.Major) + "." + std::to_string(own.Minor) + "." +
                                std::to_string(own.Release) + "." + std::to_string(own.Build)},
                {"options", env().StartArgs},
                {"machine", platform::ComputerName()},
                {"installation", std::int64_t{env().InstallationNumber}},
                {"program", env().ProgramPath}});
}

void EndReport(RunOutcome outcome, std::chrono::steady_clock::time_point started) {
  report::SetStep("");
  report::Line(
      "end",
      {{"outcome", std::string(OutcomeName(outcome))},
       {"exit", std::int64_t{ExitCodeOf(outcome)}},
       {"ms", static_cast<std::int64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            std::chrono::steady_clock::now() - started)
                                            .count())}});
  report::Close();
}

// The run as the platform is told of it, from its start to its report.
class RunUnderWay {
 public:
  RunUnderWay() { Tell(true); }
  ~RunUnderWay() { Tell(false); }
  RunUnderWay(const RunUnderWay&) = delete;
  RunUnderWay& operator=(const RunUnderWay&) = delete;

 private:
  static void Tell(bool underWay) {
    if (env().RunUnderWay) env().RunUnderWay(underWay);
  }
};

}  // namespace

RunOutcome RunInstallation(int updateRelease, int updateBuild) {
  const RunUnderWay underWay;
  const auto started = std::chrono::steady_clock::now();
  env().Ui->SetBusy(true);
  BeginReport();
  ReportedUi reported(*env().Ui);
  platform::UserInterface* const operatorUi = std::exchange(env().Ui, &reported);
  RunOutcome outcome;
  std::optional<BackupSet> backup;
  try {
    outcome = RunGuarded(updateRelease, updateBuild, backup);
  } catch (const InstallationDeclined&) {
    outcome = RunOutcome::Declined;
  } catch (const std::exception& e) {
    outcome = UnexpectedError(e.what());
  } catch (...) {
    outcome = UnexpectedError("");
  }
  env().Ui = operatorUi;
  // Whatever ended the run, no database stays held.
  TDM1::KeepDatabasesOpen(false);
  EndReport(outcome, started);
  ReleaseKeptDatabases();
  if (backup && (outcome == RunOutcome::NotInstalled || outcome == RunOutcome::UnexpectedError)) {
    env().Ui->ShowMessage(
        "Базы данных можно вернуть к состоянию до обновления из резервной копии " + backup->folder +
        ":\r" + RestoreCommand(*backup));
  }
  StepText("");
  env().Progress.SetPosition(0);
  env().Ui->SetBusy(false);
  return outcome;
}

}  // namespace tb
