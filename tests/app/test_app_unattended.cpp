#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/unattended.h"
#include "installation/installation_all.h"
#include "migration/data_module.h"
#include "run/first_page.h"
#include "support/db_scratch.h"
#include "support/test_env.h"
#include "ui/terminal/terminal_ui.h"

namespace tb {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// A stream in memory for what the terminal would show.
class Captured {
 public:
  Captured() : file_(open_memstream(&data_, &size_)) {}
  ~Captured() {
    std::fclose(file_);
    std::free(data_);
  }
  std::FILE* File() { return file_; }
  std::string Text() {
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
};

class Unattended : public ::testing::Test {
 protected:
  void SetUp() override {
    env().UpdateVersionReader = [](const std::string&) { return TFileVersion{7, 3, 13, 0}; };
    env().Ui = &ui;
  }
  void TearDown() override {
    env().UpdateVersionReader = nullptr;
    FirebirdVersion = 0;
  }

  // An installation with one database at 13, above the chain's last level
  // (every row of the chain is skipped), and the old program files; the
  // updater is of release 13, so that the database is not above it.
  void Install() {
    ASSERT_TRUE(t.InstallSuite());
    FirebirdVersion = 30;
    base.emplace(env().Setting.File.BaseDb, test::VersionRecord(13));
    for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_d.exe", "tb700_h.exe"}) {
      t.WriteFile(env().Setting.Dir.DirProgram + f, "old");
    }
  }
  std::string Program(const char* f) {
    return test::TestEnv::ReadFile(env().Setting.Dir.DirProgram + f);
  }

  test::TestEnv t;
  std::optional<test::ScratchDatabase> base;
  Captured out, err;
  TerminalUi ui{out.File(), err.File(), false, true};
};

TEST_F(Unattended, InstallsAndReportsOnTheTerminal) {
  Install();
  EXPECT_EQ(RunUnattended(ui), kExitInstalled);

  const std::string report = out.Text();
  EXPECT_THAT(report, HasSubstr("Текущая сборка: \t7.0.0\nНовая сборка: \t7.13.0\n"));
  EXPECT_THAT(report, HasSubstr("tb700_h.exe - переписан\nВыполнено операций: 549 из 549\n"));
  // The window's "press Далее" has no button here.
  EXPECT_THAT(report, Not(HasSubstr("Нажмите кн. Далее")));
  EXPECT_THAT(report, HasSubstr("Установлена следующая конфигурация: ServicePack: 13, Build: 0"));
  // The labels of the run, one per line, as the terminal is no terminal here.
  EXPECT_THAT(err.Text(), HasSubstr(" Service Pack 12_01_02\n"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(0, 3, 504, 535, 503, 532, 501, 4, 9));
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 13);
  EXPECT_NE(Program("tb700_h.exe"), "old");
  // No pause of the run is spent: they exist for repainting windows.
  EXPECT_TRUE(t.Clock.sleeps.empty());
}

TEST_F(Unattended, RefusesWhereTheWizardOffersNoInstallButton) {
  Install();
  t.WriteUserReg(
      "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700]\n\"ServicePack\"=dword:0000000e\n");
  EXPECT_EQ(RunUnattended(ui), kExitRefused);

  EXPECT_THAT(out.Text(), HasSubstr("У Вас установлено более новое обновление\n"));
  EXPECT_THAT(out.Text(), HasSubstr("Файл содержит следующую сборку: 7.13.0\n"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(0, 9));
  EXPECT_EQ(Program("tb700_h.exe"), "old");
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 14);
}

TEST_F(Unattended, RefusesBeforeTheRunWhenAChecksFails) {
  // No installation at all.
  EXPECT_EQ(RunUnattended(ui), kExitRefused);
  EXPECT_EQ(err.Text(), "Не установлена программа Kivor0; Нет раздела " + InstallKeyName() + "\n");

  // The suite's program is open.
  Install();
  t.Windows.Add("tb700_h");
  EXPECT_EQ(RunUnattended(ui), kExitRefused);
  EXPECT_THAT(err.Text(), HasSubstr("Закройте программу: 'ТАМБРИС'\n"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(11));
  EXPECT_EQ(Program("tb700_h.exe"), "old");
}

// Another updater holds the installation's run lock, or the lock file cannot
// be used: refused with exit code 2 before anything is logged or replaced.
// Once the lock is free, the run takes it for itself.
TEST_F(Unattended, ASecondUpdaterIsRefusedBeforeAnyChange) {
  Install();
  const std::string lock = t.Path("data/Tambris700/") + kRunLockFile;
  const struct {
    const char* name;
    std::function<void()> arrange;
    std::string says;
  } cases[] = {
      {"held",
       [&] {
         t.Locks.holders[lock] = {"WS-2", "4242"};
       },
       "Эту установку уже обновляет другая программа (компьютер WS-2, процесс 4242)"},
      {"unusable", [&] { t.Locks.failure = "the lock file is not a plain file of its own"; },
       "Файл блокировки не открылся: the lock file is not a plain file of its own: " + lock},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.arrange();
    // As at start-up: the catalogue names the data folder only later.
    env().Setting.Dir.BasePath.clear();
    EXPECT_EQ(RunUnattended(ui), kExitRefused);
    EXPECT_THAT(err.Text(), HasSubstr(c.says));
    EXPECT_TRUE(test::LoggedCodes().empty());
    EXPECT_EQ(Program("tb700_h.exe"), "old");
    t.Locks.holders.clear();
    t.Locks.failure.clear();
  }
  // A data folder this user may not write to: the databases' own fences
  // keep a second updater off, and the run goes on.
  t.Locks.denied = true;
  EXPECT_EQ(RunUnattended(ui), kExitInstalled);
  EXPECT_THAT(out.Text(), HasSubstr("Файл блокировки не создан (нет доступа): " + lock));
  t.Locks.denied = false;
  EXPECT_EQ(RunUnattended(ui), kExitInstalled);
  EXPECT_THAT(t.Locks.taken, ElementsAre(lock));
}

// A folder without a single database of the suite is no installation: the
// run ends at once with exit code 1 and the folder looked in, and nothing is
// made, logged, replaced or recorded.
TEST_F(Unattended, NoDatabaseOfTheInstallationEndsBeforeAnyChange) {
  const std::string machineKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\Тамбрис\\7.00]\n";
  const std::string dispekKey = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\dispek]\n";
  const std::string empty = t.Path("empty/");
  const struct {
    const char* name;
    std::string dirBase;
    bool dispek;
    std::string basePath712;  // "-": no value
    std::string says;
  } cases[] = {
      {"a wrong folder", empty, false, "-",
       "Установка невозможна; Нет ни одной базы данных в папке " + empty + "Tambris700/"},
      {"a drive that is not connected", t.Path("data/"), false, "-",
       "Установка невозможна; Нет ни одной базы данных в папке " + t.Path("data/Tambris700/")},
      {"the root", "/", false, "-",
       "Установка невозможна; Нет ни одной базы данных в папке /Tambris700/"},
      {"Dispek mode without BasePath712", t.Path("data/"), true, "-",
       "Установка невозможна; Папка баз данных не задана: нет значения BasePath712 в "
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\dispek\\"},
      {"Dispek mode with a folder without databases", t.Path("data/"), true, empty,
       "Установка невозможна; Нет ни одной базы данных в папке " + empty +
           " (значение BasePath712)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dirBase == "/" && std::filesystem::exists("/Версия")) {
      ADD_FAILURE() << "/Версия exists before the run: cannot tell what the run made";
      continue;
    }
    test::TestEnv own;
    Captured out2, err2;
    TerminalUi terminal{out2.File(), err2.File(), false, true};
    env().Ui = &terminal;
    std::filesystem::create_directories(own.Path("prog"));
    std::filesystem::create_directories(c.dirBase);
    std::filesystem::create_directories(own.Path("data/Tambris700"));  // left empty
    for (const char* f : {"tb5.bpl", "tb700_h.exe"}) own.WriteFile(own.Path("prog/") + f, "old");
    std::string machine = machineKey + "\"DirProgram\"=" + platform::RegQuote(own.Path("prog/")) +
                          "\n\"DirBase\"=" + platform::RegQuote(c.dirBase) +
                          "\n\"typeInstall\"=\"h\"\n";
    if (c.dispek) {
      machine += "\n" + dispekKey;
      if (c.basePath712 != "-")
        machine += "\"BasePath712\"=" + platform::RegQuote(c.basePath712) + "\n";
    }
    own.WriteMachineReg(machine);
    env().Setting.DispekMode = c.dispek;
    const auto before = std::filesystem::exists(c.dirBase + "Версия");

    EXPECT_EQ(RunUnattended(terminal), kExitNotInstalled);
    EXPECT_EQ(err2.Text(), c.says + "\n");
    EXPECT_EQ(out2.Text(), "");
    EXPECT_EQ(std::filesystem::exists(c.dirBase + "Версия"), before) << "a folder was made";
    for (const char* f : {"tb5.bpl", "tb700_h.exe"}) {
      EXPECT_EQ(test::TestEnv::ReadFile(own.Path("prog/") + f), "old");
    }
    EXPECT_FALSE(std::filesystem::exists(own.Registry->FileOf(platform::Hive::CurrentUser)));
    env().Ui = &ui;
  }
}

// A BasePath712 that is no string (with --dispek) is not an empty folder:
// building the catalogue fails with event 113 and says which value.
TEST_F(Unattended, ADispekValueOfTheWrongTypeGives113) {
  Install();
  t.WriteFile(t.Registry->FileOf(platform::Hive::LocalMachine),
              test::TestEnv::ReadFile(t.Registry->FileOf(platform::Hive::LocalMachine)) +
                  "\n[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\dispek]\n"
                  "\"BasePath712\"=dword:00000001\n");
  env().Setting.DispekMode = true;
  EXPECT_EQ(RunUnattended(ui), kExitRefused);
  EXPECT_EQ(err.Text(),
            "Нарушена конфигурация; Значение BasePath712 в "
            "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\dispek\\ не строка\n");
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(113));
  EXPECT_EQ(Program("tb700_h.exe"), "old");
}

TEST_F(Unattended, FailedRunEndsWithExitCodeOne) {
  Install();
  t.Files.MakeBusy(env().Setting.Dir.DirProgram + "tb700_h.exe");
  EXPECT_EQ(RunUnattended(ui), kExitNotInstalled);
  EXPECT_THAT(err.Text(), HasSubstr("_107\n"));
  EXPECT_THAT(out.Text(), HasSubstr("Обновление не установлено\n"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(0, 3, 535, 503, 532, 511, 5, 4, 9));
}

TEST(TerminalUi, MessageBoxesBecomeOneLine) {
  EXPECT_EQ(TerminalUi::OneLine("Установка невозможна\rКод: sp.05"),
            "Установка невозможна; Код: sp.05");
  EXPECT_EQ(TerminalUi::OneLine("Всё ОК\r\rGauge1.MaxValue: 549\rGauge1.Progress: 543"),
            "Всё ОК; Gauge1.MaxValue: 549; Gauge1.Progress: 543");
}

TEST(TerminalUi, ProgressBarOnlyOnATerminal) {
  Captured out, err;
  TerminalUi tty(out.File(), err.File(), true, false);
  tty.ShowProgress(0, 549);
  tty.ShowStepText(" Установка Service Pack 05");
  tty.ShowProgress(549, 549);
  tty.AppendReportLine("549-549");
  EXPECT_FALSE(tty.AskYesNo("Продолжить установку?", ""));
  tty.FinishBar();
  const std::string shown = err.Text();
  EXPECT_THAT(shown, HasSubstr("[........................................]   0/549"));
  EXPECT_THAT(shown, HasSubstr("[########################################] 549/549 "
                               " Установка Service Pack 05"));
  EXPECT_THAT(shown, HasSubstr("Продолжить установку? -> Нет (--no)\n"));
  EXPECT_EQ(out.Text(), "549-549\n");

  // What follows the end of the run (the report's path) stands alone: the
  // terminal's last output is the bar taken off, not a bar at 0 again.
  tty.ShowProgress(0, 549);
  tty.FinishBar();
  tty.PrintLine("Отчёт о запуске: /tmp/r.jsonl");
  tty.ShowMessage("Журнал не записан");
  EXPECT_THAT(out.Text(), testing::EndsWith("Отчёт о запуске: /tmp/r.jsonl\n"));
  EXPECT_THAT(err.Text(), testing::EndsWith("\r\033[KЖурнал не записан\n"));

  Captured out2, err2;
  TerminalUi plain(out2.File(), err2.File(), false, true);
  plain.ShowProgress(100, 549);
  plain.ShowStepText(" Установка Service Pack 05");
  plain.ShowStepText("");
  EXPECT_EQ(err2.Text(), " Установка Service Pack 05\n");
}

}  // namespace
}  // namespace tb
