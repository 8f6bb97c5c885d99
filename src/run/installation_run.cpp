#include "run/installation_run.h"

#include <chrono>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "installation/alias_lookup.h"
#include "installation/catalogue.h"
#include "installation/env.h"
#include "installation/event_log.h"
#include "installation/install_settings.h"
#include "migration/data_module.h"
#include "migration/left_behind.h"
#include "migration/progress.h"
#include "program_files/remove_file.h"
#include "program_files/unpack_resource.h"

namespace tb {
namespace {

using namespace std::chrono_literals;

constexpr int kFilePhaseUnits = 6;

void Pause(std::chrono::milliseconds ms) {
  env().Clock->Sleep(ms);
}
void Label(std::string_view text) {
  env().Ui->SetLabel(text);
}
void Memo3(std::string_view line) {
  env().Ui->AppendMemo3(line);
}

std::vector<RunRow> MakeRows() {
  auto one = [](int guard, std::string_view label, StepMethod m, std::string_view failure,
                bool reread, std::string_view skip, bool deletes = false) {
    return RunRow{guard, deletes, {{label, m, failure}}, reread, skip};
  };
  std::vector<RunRow> rows;
  rows.push_back(one(0, " Установка Service Pack 01", &TDM1::z_SP_01,
                     "Установка невозможна\rКод: sp.01", true, " Service Pack 01"));
  rows.push_back(one(1, " Установка Service Pack 02", &TDM1::z_SP_02,
                     "Установка невозможна\rКод: sp.02", true, " Service Pack 02"));
  rows.push_back(one(2, " Установка Service Pack 03", &TDM1::z_SP_03,
                     "Установка невозможна\rКод: sp.03", true, " Service Pack 03"));
  rows.push_back(one(3, " Установка Service Pack 04", &TDM1::z_SP_04,
                     "Установка невозможна\rКод: sp.04", true, " Service Pack 04"));
  rows.push_back(one(4, " Установка Service Pack 04_1", &TDM1::z_SP_04_1,
                     "Установка невозможна\rКод: sp.04.1", false, " Service Pack 04_1"));
  // Labelled 04_2 throughout; its work is the method z_SP_04_3.
  rows.push_back(one(4, " Установка Service Pack 04_2", &TDM1::z_SP_04_3,
                     "Установка невозможна\rКод: sp.04.2", false, " Service Pack 04_2"));
  rows.push_back(one(4, " Установка Service Pack 05", &TDM1::z_SP_05,
                     "Установка невозможна\rКод: sp.05", true, " Service Pack 05"));
  rows.push_back(one(5, " Установка Service Pack 06", &TDM1::z_SP_06,
                     "Установка невозможна\rКод: sp.06", true, " Service Pack 06"));
  rows.push_back(RunRow{
      6,
      false,
      {{" Установка Service Pack 06_1", &TDM1::z_SP_06_1, "Установка невозможна\rКод: sp.06.1"},
       {" Установка Service Pack 06_2", &TDM1::z_SP_06_2, "Установка невозможна\rКод: sp.06.2"},
       {" Установка Service Pack 06_3", &TDM1::z_SP_06_3, "Установка невозможна\rКод: sp.06.3"}},
      false,
      " Service Pack 06_01_02_03"});
  // There is no level 7: the record-only step 08 follows level 6 directly.
  rows.push_back(one(6, " Установка Service Pack 08", &TDM1::z_SP_08,
                     "Установка невозможна\rКод: sp.08", true, " Service Pack 08"));
  rows.push_back(RunRow{
      8,
      false,
      {{" Установка Service Pack 08_1", &TDM1::z_SP_08_1, "Установка невозможна\rКод: sp.08.1"},
       {" Установка Service Pack 08_2", &TDM1::z_SP_08_2, "Установка невозможна\rКод: sp.08.2"},
       {" Установка Service Pack 08_3", &TDM1::z_SP_08_3, "Установка невозможна\rКод: sp.08.3"},
       {" Установка Service Pack 08_4", &TDM1::z_SP_08_4, "Установка невозможна\rКод: sp.08.4"},
       {" Установка Service Pack 08_5", &TDM1::z_SP_08_5, "Установка невозможна\rКод: sp.08.5"},
       {" Установка Service Pack 08_6", &TDM1::z_SP_08_6, "Установка невозможна\rКод: sp.08.6"},
       {" Установка Service Pack 08_7", &TDM1::z_SP_08_7, "Установка невозможна\rКод: sp.08.7"},
       {" Установка Service Pack 08_8", &TDM1::z_SP_08_8, "Установка невозможна\rКод: sp.08.8"},
       {" Установка Service Pack 08_9", &TDM1::z_SP_08_9, "Установка невозможна\rКод: sp.08.9"}},
      false,
      " Service Pack 08_01_02_03_04_05_06_07_08_09"});
  rows.push_back(one(8, " Установка Service Pack 09", &TDM1::z_SP_09,
                     "Установка невозможна\rКод: sp.09", true, " Service Pack 09"));
  rows.push_back(one(9, " Установка Service Pack 09_1", &TDM1::z_SP_09_1,
                     "Установка невозможна\rКод: sp.09.1", false, " Service Pack 09_01", true));
  rows.push_back(one(9, " Установка Service Pack 10", &TDM1::z_SP_10,
                     "Установка невозможна\rКод: sp.10", true, " Service Pack 10"));
  rows.push_back(one(10, " Установка Service Pack 10_1", &TDM1::z_SP_10_1,
                     "Установка невозможна\rКод: sp.10.1", false, " Service Pack 10_01", true));
  rows.push_back(one(10, " Установка Service Pack 11", &TDM1::z_SP_11,
                     "Установка невозможна\rКод: sp.11", true, " Service Pack 11"));
  rows.push_back(one(11, " Установка Service Pack 11_1", &TDM1::z_SP_11_1,
                     "Установка невозможна\rКод: sp.11.1", false, " Service Pack 11_01", true));
  rows.push_back(one(11, " Установка Service Pack 12", &TDM1::z_SP_12,
                     "Установка невозможна\rКод: sp.12", true, " Service Pack 12"));
  rows.push_back(RunRow{
      12,
      true,
      {{" Установка Service Pack 12_1", &TDM1::z_SP_12_1, "Установка невозможна\rКод: sp.12.1"},
       {" Установка Service Pack 12_2", &TDM1::z_SP_12_2, "Установка невозможна\rКод: sp.12.2"}},
      false,
      " Service Pack 12_01_02"});
  return rows;
}

// The temporary orders database holds nothing worth keeping; a copy that
// cannot be deleted is reported for a moment and the step runs anyway.
void DeleteTemporaryOrders() {
  const std::string& path = env().Setting.File.OrdersTMPDb;
  Label(" Удаление файла: " + path);
  if (RemoveFile(path)) {
    Label(" Файл " + path + " успешно удалён");
  } else {
    Label(" Файл " + path + " НЕ удалён");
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
bool StopHere() {
  if (!env().StopRequested || !env().StopRequested()) return false;
  env().Ui->ShowMessage(
      "Установка прервана\rПри следующем запуске она продолжится с того места, где остановилась");
  Memo3("Обновление не установлено");
  return true;
}

enum class ChainEnd { Done, Failed, Stopped };

// Runs the rows; a failed step has shown its message.
ChainEnd RunChain(int& currentServicePack) {
  if (!LevelReadable(currentServicePack)) return ChainEnd::Failed;
  for (const RunRow& row : RunRows()) {
    if (row.guard != currentServicePack) {
      Label(row.skipLabel);
      SkipProgress(row.Share());
      continue;
    }
    if (StopHere()) return ChainEnd::Stopped;
    if (row.deletes) DeleteTemporaryOrders();
    for (const RunStep& step : row.steps) {
      if (StopHere()) return ChainEnd::Stopped;
      Label(step.label);
      if (!RunSP(step.method)) {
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

// Event 433 and the message that names the database.
void ReportLeftBehind(const LeftBehindDatabase& behind) {
  ZapisLog(433);
  env().Ui->ShowMessage(
      std::string("Установка невозможна\r") +
      (behind.opened ? "База данных не обновлена: " : "База данных не открылась: ") + behind.path);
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

RunOutcome Finish(int currentServicePack, bool failureMark, int release, int build) {
  if (failureMark) {
    env().Ui->ShowMessage("Error " + std::to_string(currentServicePack) + "_107");
    Memo3("Обновление не установлено");
    Memo3("");
    Memo3("Перезагрузите компьютер");
    Memo3("Попробуйте еще раз установить обновления");
    ZapisLog(5);
    ZapisLog(4);
    return RunOutcome::NotInstalled;
  }
  Label("Регистрация");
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
  Memo3("");
  Memo3("Обновление версии 7.00 успешно завершено");
  Memo3("");
  Memo3("Установлена следующая конфигурация: ServicePack: " + std::to_string(release) +
        ", Build: " + std::to_string(build));
  ZapisLog(4);
  return RunOutcome::Installed;
}

RunOutcome RunGuarded(int release, int build) {
  env().Ui->ProcessMessages();
  env().Gauge1.SetProgress(0);
  env().Gauge1.SetMaxValue(RunGaugeMax());

  ZapisLog(3);
  Memo3("Установка обновлений...");

  env().Setting.File.ServerOrdersDb = FindServerOrdersPath();
  int currentServicePack = ReadMiniServicePack();
  if (!AnyDatabaseOpened(currentServicePack)) return RunOutcome::NotInstalled;

  switch (RunChain(currentServicePack)) {
    case ChainEnd::Failed:
      return RunOutcome::NotInstalled;
    case ChainEnd::Stopped:
      return RunOutcome::Interrupted;
    case ChainEnd::Done:
      break;
  }

  if (env().Setting.DiagnosticMode) {
    auto& gauge = env().Gauge1;
    gauge.AddProgress(kFilePhaseUnits);
    if (gauge.Progress() == gauge.MaxValue()) {
      env().Ui->ShowMessage("Всё ОК");
    } else {
      env().Ui->ShowMessage("Всё ОК\r\rGauge1.MaxValue: " + std::to_string(gauge.MaxValue()) +
                            "\r" + "Gauge1.Progress: " + std::to_string(gauge.Progress()));
    }
    Pause(100ms);
    return RunOutcome::Diagnosed;
  }

  if (StopHere()) return RunOutcome::Interrupted;
  if (!EveryDatabaseReached(release)) return RunOutcome::NotInstalled;

  Label("");
  const bool failureMark = ReplaceProgramFiles(currentServicePack);
  Memo3(std::to_string(env().Gauge1.MaxValue()) + "-" + std::to_string(env().Gauge1.Progress()));
  Memo3("");
  return Finish(currentServicePack, failureMark, release, build);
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

int RunGaugeMax() {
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

void SkipProgress(int n) {
  auto& gauge = env().Gauge1;
  gauge.AddProgress(n);
  if (gauge.Progress() >= gauge.MaxValue()) {
    gauge.SetProgress(0);
    Pause(100ms);
  }
}

RunOutcome RunInstallation(int updateRelease, int updateBuild) {
  env().Ui->SetBusyCursor(true);
  RunOutcome outcome;
  try {
    outcome = RunGuarded(updateRelease, updateBuild);
  } catch (const InstallationDeclined&) {
    outcome = RunOutcome::Declined;
  } catch (const std::exception& e) {
    outcome = UnexpectedError(e.what());
  } catch (...) {
    outcome = UnexpectedError("");
  }
  Label("");
  env().Gauge1.SetProgress(0);
  env().Ui->SetBusyCursor(false);
  return outcome;
}

}  // namespace tb
