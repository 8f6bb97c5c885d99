#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zlib.h>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "installation/alias_lookup.h"
#include "installation/installation_all.h"
#include "installation/run_report.h"
#include "migration/backup.h"
#include "migration/data_module.h"
#include "migration/progress.h"
#include "run/installation_run.h"
#include "run/plan.h"
#include "support/db_scratch.h"
#include "support/demo_fixture.h"
#include "support/demo_run.h"
#include "support/failing_files.h"
#include "support/test_env.h"

namespace tb {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using Strings = std::vector<std::string>;

// Keeps every label and gauge position, not only the last ones.
class RecordingUi : public platform::FakeUi {
 public:
  void ShowStepText(std::string_view text) override {
    FakeUi::ShowStepText(text);
    labels.emplace_back(text);
  }
  void ShowProgress(int p, int m) override {
    FakeUi::ShowProgress(p, m);
    positions.push_back(p);
  }
  bool ShowsWindow() const override { return !terminal; }
  Strings labels;
  std::vector<int> positions;
  bool terminal = false;
};

Strings RunLabels() {
  Strings labels;
  for (const RunRow& row : RunRows()) {
    for (const RunStep& step : row.steps) labels.emplace_back(step.label);
  }
  return labels;
}

Strings SkipLabels() {
  Strings labels;
  for (const RunRow& row : RunRows()) labels.emplace_back(row.skipLabel);
  return labels;
}

// The labels of the chain alone: each row's run or skip labels, without the
// deletion labels and the file phase.
Strings ChainLabels(const Strings& labels) {
  Strings chain;
  const Strings run = RunLabels(), skip = SkipLabels();
  for (const auto& l : labels) {
    if (std::count(run.begin(), run.end(), l) || std::count(skip.begin(), skip.end(), l)) {
      chain.push_back(l);
    }
  }
  return chain;
}

// The report without the pre-flight's block (its verdicts carry the free
// space of the moment) and the line that says no backup is made.
Strings WithoutPreflight(const Strings& report) {
  Strings rest;
  bool inBlock = false;
  for (const auto& line : report) {
    if (line == "Проверка перед установкой:") {
      inBlock = true;
      continue;
    }
    if (inBlock && line.rfind("  ", 0) == 0) continue;
    inBlock = false;
    if (line == "Резервная копия не делается (--no-backup)") continue;
    rest.push_back(line);
  }
  return rest;
}

// An installation for a run: settings and catalogue as the start-up fills
// them, the old program files ("old" in each), a recording user interface,
// and the server's version taken as checked. No database.
struct RunWorld {
  RunWorld() {
    EXPECT_TRUE(t.InstallSuite());
    env().Ui = &ui;
    FirebirdVersion = 30;
    for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_d.exe", "tb700_h.exe"}) {
      t.WriteFile(env().Setting.Dir.DirProgram + f, "old");
    }
  }
  ~RunWorld() { FirebirdVersion = 0; }

  test::TestEnv t;
  RecordingUi ui;
};

TEST(RunTable, SharesComeFromTheStepTable) {
  ASSERT_EQ(RunRows().size(), 19u);
  std::vector<int> shares;
  for (const RunRow& row : RunRows()) shares.push_back(row.Share());
  EXPECT_THAT(shares,
              ElementsAre(33, 16, 17, 15, 17, 12, 21, 9, 71, 9, 184, 9, 19, 9, 20, 9, 17, 9, 47));
  EXPECT_EQ(RunProgressMaximum(), 549);
}

// The rows are made from the chain table; these are the texts the operator
// and the support staff know them by.
TEST(RunTable, RowsCarryTheirGuardsLabelsAndMessages) {
  struct Row {
    int guard;
    bool deletes, reread;
    std::vector<std::string> shown;
    std::string skip;
  };
  const std::vector<Row> expected = {
      {0, false, true, {"01"}, " Service Pack 01"},
      {1, false, true, {"02"}, " Service Pack 02"},
      {2, false, true, {"03"}, " Service Pack 03"},
      {3, false, true, {"04"}, " Service Pack 04"},
      {4, false, false, {"04_1"}, " Service Pack 04_1"},
      {4, false, false, {"04_2"}, " Service Pack 04_2"},
      {4, false, true, {"05"}, " Service Pack 05"},
      {5, false, true, {"06"}, " Service Pack 06"},
      {6, false, false, {"06_1", "06_2", "06_3"}, " Service Pack 06_01_02_03"},
      {6, false, true, {"08"}, " Service Pack 08"},
      {8,
       false,
       false,
       {"08_1", "08_2", "08_3", "08_4", "08_5", "08_6", "08_7", "08_8", "08_9"},
       " Service Pack 08_01_02_03_04_05_06_07_08_09"},
      {8, false, true, {"09"}, " Service Pack 09"},
      {9, true, false, {"09_1"}, " Service Pack 09_01"},
      {9, false, true, {"10"}, " Service Pack 10"},
      {10, true, false, {"10_1"}, " Service Pack 10_01"},
      {10, false, true, {"11"}, " Service Pack 11"},
      {11, true, false, {"11_1"}, " Service Pack 11_01"},
      {11, false, true, {"12"}, " Service Pack 12"},
      {12, true, false, {"12_1", "12_2"}, " Service Pack 12_01_02"},
  };
  ASSERT_EQ(RunRows().size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const RunRow& row = RunRows()[i];
    const Row& want = expected[i];
    SCOPED_TRACE(want.skip);
    EXPECT_EQ(row.guard, want.guard);
    EXPECT_EQ(row.deletes, want.deletes);
    EXPECT_EQ(row.reread, want.reread);
    EXPECT_EQ(row.skipLabel, want.skip);
    ASSERT_EQ(row.steps.size(), want.shown.size());
    for (std::size_t s = 0; s < want.shown.size(); ++s) {
      std::string code = want.shown[s];
      std::replace(code.begin(), code.end(), '_', '.');
      EXPECT_EQ(row.steps[s].label, " Установка Service Pack " + want.shown[s]);
      EXPECT_EQ(row.steps[s].failure, "Установка невозможна\rКод: sp." + code);
    }
  }
  // The row of 04_2 runs the method of 04_3; there is none of its own.
  EXPECT_EQ(RunRows()[5].steps[0].method, &TDM1::z_SP_04_3);
}

// An installation whose one database stands at 13, above the chain's last
// level, under an updater of release 13 (one without changes of the
// schema): every row is skipped and the shares alone carry the gauge to 543;
// the program files and the updater's level are installed all the same. No
// backup, so that the page shows the run alone.
class RunAboveTwelve : public ::testing::Test {
 protected:
  void SetUp() override {
    base.emplace(env().Setting.File.BaseDb, test::VersionRecord(13));
    t.WriteUserReg(
        "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700]\n\"ServicePack\"=dword:00000005\n"
        "\"Build\"=dword:00000003\n");
    env().NoBackup = true;
  }
  bool Replaced() const {
    return test::TestEnv::ReadFile(env().Setting.Dir.DirProgram + "tb5.bpl") != "old";
  }

  RunWorld w;
  test::TestEnv& t = w.t;
  RecordingUi& ui = w.ui;
  std::optional<test::ScratchDatabase> base;
};

TEST_F(RunAboveTwelve, SkipsEveryRowAndInstallsTheFiles) {
  EXPECT_EQ(RunInstallation(13, 0), RunOutcome::Installed);

  EXPECT_EQ(ChainLabels(ui.labels), SkipLabels());
  EXPECT_THAT(ui.positions, Contains(543));
  EXPECT_THAT(WithoutPreflight(ui.report),
              ElementsAre("Установка обновлений...", "tb5.bpl - переписан",
                          "zelar700.exe - переписан", "tb700_h.exe - переписан", "549-549", "", "",
                          "Обновление версии 7.00 успешно завершено", "",
                          "Установлена следующая конфигурация: ServicePack: 13, Build: 0"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(3, 504, 535, 503, 532, 501, 4));
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 13);
  EXPECT_EQ(ReadUserInteger("", "Build"), 0);
  EXPECT_TRUE(ui.messages.empty());
  // Cleaned up whatever happened.
  EXPECT_EQ(ui.stepText, "");
  EXPECT_EQ(env().Progress.Position(), 0);
  EXPECT_FALSE(ui.busy);
}

// Under an updater of release 12 the same database is a later release's:
// refused before any change, nothing replaced, nothing recorded.
TEST_F(RunAboveTwelve, AnUpdaterBelowItIsRefused) {
  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::NotInstalled);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_THAT(ui.messages[0], HasSubstr("BaseDb (" + env().Setting.File.BaseDb +
                                        "): уровень 13 новее этого обновления (7.12)"));
  EXPECT_TRUE(ChainLabels(ui.labels).empty());
  EXPECT_FALSE(Replaced());
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(3));
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 5);
  EXPECT_EQ(ReadUserInteger("", "Build"), 3);
}

TEST_F(RunAboveTwelve, SkipRegistrationKeepsTheOldLevel) {
  env().SkipRegistration = true;
  EXPECT_EQ(RunInstallation(13, 0), RunOutcome::Installed);
  EXPECT_THAT(ui.report, Contains("Обновление версии 7.00 успешно завершено"));
  EXPECT_TRUE(Replaced());
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 5);
  EXPECT_EQ(ReadUserInteger("", "Build"), 3);
}

TEST_F(RunAboveTwelve, DiagnosticModeChecksTheCountOnly) {
  env().Setting.DiagnosticMode = true;
  EXPECT_EQ(RunInstallation(13, 0), RunOutcome::Diagnosed);
  EXPECT_THAT(ui.messages, ElementsAre("Всё ОК"));
  EXPECT_FALSE(Replaced());
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 5);
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(3));
  EXPECT_THAT(WithoutPreflight(ui.report), ElementsAre("Установка обновлений..."));
  EXPECT_EQ(t.Clock.sleeps.back(), std::chrono::milliseconds(100));
}

TEST_F(RunAboveTwelve, LockedProgramEndsNotInstalled) {
  t.Files.MakeBusy(env().Setting.Dir.DirProgram + "tb700_h.exe");
  EXPECT_EQ(RunInstallation(13, 0), RunOutcome::NotInstalled);
  EXPECT_THAT(ui.messages, ElementsAre("Error 13_103", "Error 13_107"));
  EXPECT_THAT(ui.report, IsSupersetOf({"Обновление не установлено", "Перезагрузите компьютер",
                                       "Попробуйте еще раз установить обновления"}));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(3, 535, 503, 532, 511, 5, 4));
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 5);
}

// A program file that is a link (to a file outside the installation) is
// replaced by a regular file; what it led to is not written.
TEST_F(RunAboveTwelve, AProgramFileThatIsALinkIsReplacedNotWrittenThrough) {
  const std::string outside = t.Path("elsewhere/tb700_h.exe");
  const std::string program = env().Setting.Dir.DirProgram + "tb700_h.exe";
  t.WriteFile(outside, "not ours");
  std::filesystem::remove(program);
  std::filesystem::create_symlink(outside, program);
  EXPECT_TRUE(MakePlan(13, 0).canRun);
  EXPECT_EQ(RunInstallation(13, 0), RunOutcome::Installed);
  EXPECT_FALSE(std::filesystem::is_symlink(program));
  EXPECT_TRUE(std::filesystem::is_regular_file(program));
  EXPECT_NE(test::TestEnv::ReadFile(program), "not ours");
  EXPECT_EQ(test::TestEnv::ReadFile(outside), "not ours");
}

// What the run would write and cannot: the plan says it cannot run, and the
// run stops before any change, naming the place; neither waits on a pipe.
TEST(RunUnwritablePlaces, ThePlanAndTheRunRefuseBeforeAnyChange) {
  const struct {
    const char* name;
    std::function<std::string(test::TestEnv&)> arrange;  // the path to be named
  } cases[] = {
      {"a pipe as the event log",
       [](test::TestEnv&) {
         const std::string log = env().Setting.File.LogFile;
         std::filesystem::create_directories(env().Setting.Dir.DirInfo);
         EXPECT_EQ(::mkfifo(log.c_str(), 0644), 0);
         return log;
       }},
      {"a link as the event log",
       [](test::TestEnv& t) {
         const std::string log = env().Setting.File.LogFile;
         t.WriteFile(t.Path("elsewhere/log"), "not ours");
         std::filesystem::create_directories(env().Setting.Dir.DirInfo);
         std::filesystem::create_symlink(t.Path("elsewhere/log"), log);
         return log;
       }},
      {"a pipe as a program file",
       [](test::TestEnv&) {
         const std::string program = env().Setting.Dir.DirProgram + "tb700_h.exe";
         std::filesystem::remove(program);
         EXPECT_EQ(::mkfifo(program.c_str(), 0755), 0);
         return program;
       }},
      {"an Info folder that takes no new file",
       [](test::TestEnv& t) {
         t.WriteFile(env().Setting.File.LogFile, "");
         t.Files.MakeReadOnly(env().Setting.Dir.DirInfo);
         return env().Setting.Dir.DirInfo;
       }},
      // A program folder under Program Files that the operator's account
      // cannot write: refused, never written to a copy of its own elsewhere.
      {"a program folder that takes no new file",
       [](test::TestEnv& t) {
         t.Files.MakeReadOnly(env().Setting.Dir.DirProgram);
         return env().Setting.Dir.DirProgram;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunWorld w;
    test::ScratchDatabase base(env().Setting.File.BaseDb, test::VersionRecord(13));
    const std::string named = c.arrange(w.t);

    const InstallationPlan plan = MakePlan(12, 0);
    EXPECT_FALSE(plan.canRun);
    EXPECT_THAT(plan.refusals, Contains(HasSubstr(named)));
    // No program runs: none is said to be held.
    EXPECT_THAT(plan.refusals, Not(Contains(HasSubstr("занят"))));

    EXPECT_EQ(ExitCodeOf(RunInstallation(12, 0)), kExitNotInstalled);
    ASSERT_FALSE(w.ui.messages.empty());
    EXPECT_THAT(w.ui.messages[0], HasSubstr(named));
    for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_d.exe"})
      EXPECT_EQ(test::TestEnv::ReadFile(env().Setting.Dir.DirProgram + f), "old") << f;
    EXPECT_EQ(ReadUserInteger("", "ServicePack"), 0);
    if (std::filesystem::exists(w.t.Path("elsewhere/log"))) {
      EXPECT_EQ(test::TestEnv::ReadFile(w.t.Path("elsewhere/log")), "not ours");
    }
  }
}

// A failure the run did not expect ends it with event 98 and with a message
// that says what failed (it used to end without a word); before
// the chain nothing is changed, after the files the new level is not recorded.
TEST(RunUnexpectedFailure, Logs98SaysWhatFailedAndCleansUp) {
  struct World {
    test::TestEnv& t;
    std::optional<test::FailingAt>& failing;
  };
  const struct {
    const char* name;
    std::function<std::string(World&)> fault;  // returns the start of what is said
    std::vector<int> logged;
    bool replaced;
  } cases[] = {
      // The per-user registry cannot be written: a folder stands in its place.
      {"registration",
       [](World& w) {
         const std::string userReg = w.t.Registry->FileOf(platform::Hive::CurrentUser);
         std::filesystem::remove(userReg);
         std::filesystem::create_directories(userReg);
         return std::string(
             "Программы заменены, но новый уровень не записан в "
             "HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700\\:\r");
       },
       {3, 504, 535, 503, 532, 501, 98},
       true},
      // The alias file is a folder: the run stops before the chain.
      {"alias file",
       [](World& w) {
         const std::string firebird = w.t.Path("firebird/");
         w.t.WriteFile(env().Setting.Dir.DirProgram + "tb.ini",
                       "[Server]\nDirectoryFirebird=" + firebird + "\n");
         std::filesystem::create_directories(firebird + "aliases.conf");
         return "Файл не прочитан: " + firebird + "aliases.conf\r";
       },
       {3, 98},
       false},
      // The drive of a database fails while the lowest level is read.
      {"level query",
       [](World& w) {
         w.failing.emplace(w.t.RealFiles, env().Setting.File.ConfigDb);
         env().Files = &*w.failing;
         return "I/O error at " + env().Setting.File.ConfigDb;
       },
       {3, 98},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunWorld w;
    auto& [t, ui] = w;
    // At 13 under an updater of release 13, without a backup: every row is
    // skipped, so that a run reaches its files at once.
    test::ScratchDatabase db(env().Setting.File.BaseDb, test::VersionRecord(13));
    env().NoBackup = true;
    std::optional<test::FailingAt> failing;
    World world{t, failing};
    const std::string says = c.fault(world);

    EXPECT_EQ(RunInstallation(13, 0), RunOutcome::UnexpectedError);
    EXPECT_EQ(test::LoggedCodes(), c.logged);
    ASSERT_EQ(ui.messages.size(), 1u) << ::testing::PrintToString(ui.messages);
    EXPECT_EQ(ui.messages[0].rfind("Обновление не завершено\r" + says, 0), 0u) << ui.messages[0];
    EXPECT_EQ(test::TestEnv::ReadFile(env().Setting.Dir.DirProgram + "tb5.bpl") != "old",
              c.replaced);
    if (!c.replaced) {
      EXPECT_TRUE(ChainLabels(ui.labels).empty());
    }
    EXPECT_EQ(ui.stepText, "");
    EXPECT_EQ(env().Progress.Position(), 0);
    EXPECT_FALSE(ui.busy);
    env().Files = &t.Files;
  }
}

// No database opens, or none is there any more: the run stops before any
// change, naming the database or the folder; nothing is replaced or recorded.
TEST(RunWithoutAnyDatabase, StopsBeforeAnyChange) {
  const struct {
    const char* name;
    bool placeFile;  // a file that is no database in Base.fdb's place
    std::vector<int> logged;
    std::string says;
    std::string why;
  } cases[] = {
      {"none opens",
       true,
       {3, 433},
       "Установка невозможна\rБаза данных не открылась: ",
       "\rПричина: файл не является базой данных или повреждён"},
      {"none there", false, {3}, "Установка невозможна\rНет ни одной базы данных в папке ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunWorld w;
    auto& [t, ui] = w;
    if (c.placeFile) t.WriteFile(env().Setting.File.BaseDb, std::string(8192, 'x'));

    EXPECT_EQ(RunInstallation(12, 0), RunOutcome::NotInstalled);
    const std::string named = c.placeFile ? env().Setting.File.BaseDb : env().Setting.Dir.BasePath;
    EXPECT_THAT(ui.messages, ElementsAre(c.says + named + c.why));
    EXPECT_EQ(test::LoggedCodes(), c.logged);
    EXPECT_TRUE(ChainLabels(ui.labels).empty());
    EXPECT_EQ(test::TestEnv::ReadFile(env().Setting.Dir.DirProgram + "tb5.bpl"), "old");
    EXPECT_FALSE(std::filesystem::exists(t.Registry->FileOf(platform::Hive::CurrentUser)));
  }
}

TEST(SkipProgress, StartsAgainAtTheMaximum) {
  test::TestEnv t;
  env().Progress.SetMaximum(549);
  env().Progress.SetPosition(540);
  SkipProgress(5);
  EXPECT_EQ(env().Progress.Position(), 545);
  EXPECT_TRUE(t.Clock.sleeps.empty());
  SkipProgress(9);
  EXPECT_EQ(env().Progress.Position(), 0);
  EXPECT_THAT(t.Clock.sleeps, ElementsAre(std::chrono::milliseconds(100)));
}

// A demo installation that the run's process sees as its own: the registry
// of the demo, the settings and catalogue as the start-up fills them.
class RunOnDemo : public ::testing::Test {
 protected:
  void SetUp() override {
    demo = test::MakeDemoInstallation(t.Path("inst"));
    // Synchronous writes make up most of a chain's time here and prove
    // nothing about the run.
    for (const auto& db : demo.Databases()) {
      const std::string cmd = "gfix -user " + demo.User + " -write async '" + db.Path + "'";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
    test::AdoptDemoInstallation(t, demo, ui);
  }

  std::string Level(const std::string& db) {
    return test::IsqlValue(db, "SELECT ServicePack || '/' || Build FROM tb_Setting;", demo.User);
  }

  test::TestEnv t;
  RecordingUi ui;
  test::DemoInstallation demo;
};

TEST_F(RunOnDemo, FromLevelZeroThenAtTwelveThenAbove) {
  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::Installed);
  EXPECT_EQ(ChainLabels(ui.labels), RunLabels());
  EXPECT_THAT(ui.report, Contains("549-549"));
  // The pre-flight's verdicts come before the chain, one line per database.
  EXPECT_THAT(ui.report, Contains("Проверка перед установкой:"));
  EXPECT_THAT(ui.report, Contains(HasSubstr("  BaseDb (" + demo.BaseDb +
                                            "): других подключений нет; ODS 12.0; запас версий")));
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
  for (const auto& db : demo.Databases()) {
    if (db.Name.rfind("OrdersTMP", 0) == 0) continue;
    EXPECT_EQ(Level(db.Path), "12/0") << db.Name;
  }

  // Again at level 12: rows 1 to 18 are skipped, row 19 runs after the
  // temporary orders database is deleted.
  ui.labels.clear();
  ui.report.clear();
  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::Installed);
  Strings expected = SkipLabels();
  expected.resize(18);
  expected.insert(expected.end(), {" Установка Service Pack 12_1", " Установка Service Pack 12_2"});
  EXPECT_EQ(ChainLabels(ui.labels), expected);
  const std::string tmp = env().Setting.File.OrdersTMPDb;
  auto deleting = std::find(ui.labels.begin(), ui.labels.end(), " Удаление файла: " + tmp);
  ASSERT_NE(deleting, ui.labels.end());
  EXPECT_EQ(*(deleting + 1), " Файл " + tmp + " успешно удалён");
  EXPECT_EQ(*(deleting + 2), " Установка Service Pack 12_1");
  EXPECT_THAT(ui.report, Contains("549-549"));

  // On a terminal the same run says that there was no such file, and counts
  // in words: its lines stay in a kept log, with no window around them.
  ui.labels.clear();
  ui.report.clear();
  ui.terminal = true;
  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::Installed);
  EXPECT_THAT(ui.labels, Contains(" Файла " + tmp + " нет, удалять нечего"));
  EXPECT_THAT(ui.labels, Not(Contains(HasSubstr("успешно удалён"))));
  EXPECT_THAT(ui.report, Contains("Выполнено операций: 549 из 549"));
  ui.terminal = false;

  // Above 12 (a later release was there), on a workstation without a level
  // of its own: the run refuses before any change, naming each newer
  // database; no program file is written and no level recorded or reset.
  for (const auto& db : demo.Databases()) {
    if (db.Name.rfind("OrdersTMP", 0) == 0) continue;
    test::IsqlValue(
        db.Path, "UPDATE tb_Setting SET ServicePack = 13, Build = 5; SELECT 1 FROM RDB$DATABASE;",
        demo.User);
  }
  std::filesystem::remove(demo.DirProgram + "tb5.bpl");
  std::filesystem::remove(t.Registry->FileOf(platform::Hive::CurrentUser));
  ui.labels.clear();
  ui.report.clear();
  ui.messages.clear();
  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::NotInstalled);
  ASSERT_EQ(ui.messages.size(), 1u);
  EXPECT_THAT(ui.messages[0], HasSubstr("BaseDb (" + demo.BaseDb + "): уровень 13 новее"));
  EXPECT_THAT(ui.messages[0], HasSubstr("PriceDb (" + demo.PriceDb + "): уровень 13 новее"));
  EXPECT_TRUE(ChainLabels(ui.labels).empty());
  EXPECT_FALSE(std::filesystem::exists(demo.DirProgram + "tb5.bpl"));
  EXPECT_FALSE(std::filesystem::exists(t.Registry->FileOf(platform::Hive::CurrentUser)));
  for (const auto& db : demo.Databases()) {
    if (db.Name.rfind("OrdersTMP", 0) == 0) continue;
    EXPECT_EQ(Level(db.Path), "13/5") << db.Name;
  }
}

// A Firebird 2.1 server (its version played; the databases stay real): the
// operator is warned and asked once, and a Yes is honoured: the pre-flight
// says what it found without refusing, and the run installs.
TEST_F(RunOnDemo, AYesToTheOldServerQuestionGoesOn) {
  FirebirdVersion = 0;
  env().ServerVersionSource = [](const std::string&, const std::string&) {
    return std::string("WI-V2.1.7.18553 Firebird 2.1");
  };
  ui.answers.push_back(true);
  const RunOutcome outcome = RunInstallation(12, 0);
  env().ServerVersionSource = nullptr;
  FirebirdVersion = 0;
  EXPECT_EQ(outcome, RunOutcome::Installed) << ::testing::PrintToString(ui.messages);
  ASSERT_EQ(ui.questions.size(), 1u);
  EXPECT_EQ(ui.questions[0].text, "Продолжить установку?");
  EXPECT_THAT(ui.report, Contains("  Сервер (встроенный): Firebird 2.1 старше 2.5: установка идёт "
                                  "после ответа «Да» на вопрос «Продолжить установку?»"));
  EXPECT_THAT(ui.report, Contains("Обновление версии 7.00 успешно завершено"));
  EXPECT_EQ(Level(demo.BaseDb), "12/0");
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 12);
}

// The run report holds, line by line, what the run did: every statement the
// data module sent, each step's count, each program file as it became, the
// verification and the end, each line a JSON object of its own.
TEST_F(RunOnDemo, TheReportHoldsWhatTheRunDid) {
  using nlohmann::json;
  std::int64_t sent = 0;
  env().OnSqlSent = [&](const std::vector<std::string>&) { ++sent; };
  env().StartArgs = {"--installation-number", std::to_string(demo.Number), "--unattended"};
  ASSERT_EQ(RunInstallation(12, 0), RunOutcome::Installed);
  env().OnSqlSent = nullptr;

  ASSERT_FALSE(report::IsOpen()) << "closed when the run ends";
  const std::string path = report::Path();
  EXPECT_EQ(path.rfind(env().Setting.Dir.DirInfo + "upgrade_7_12_h-", 0), 0u) << path;
  std::vector<json> lines;
  std::istringstream in(test::TestEnv::ReadFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front()["event"], "start");
  EXPECT_EQ(lines.front()["installation"], demo.Number);
  EXPECT_EQ(lines.front()["options"][2], "--unattended");
  EXPECT_EQ(lines.back()["event"], "end");
  EXPECT_EQ(lines.back()["outcome"], "installed");
  EXPECT_EQ(lines.back()["exit"], 0);

  std::int64_t statements = 0;
  std::vector<std::string> steps, files, stages;
  std::map<std::string, json> fileLines;
  bool verified = false;
  for (const json& j : lines) {
    const std::string event = j["event"];
    if (event == "stage") {
      stages.push_back(j["stage"]);
      EXPECT_GE(j["ms"], 0) << j.dump();
    } else if (event == "statement") {
      statements += j.value("executions", 1);
      EXPECT_EQ(j["outcome"], "ok") << j.dump();
      EXPECT_FALSE(j["database"].get<std::string>().empty()) << j.dump();
    } else if (event == "step") {
      steps.push_back(j["step"]);
      EXPECT_EQ(j["count"], j["expected"]) << j.dump();
    } else if (event == "file") {
      files.push_back(j["name"]);
      fileLines[j["name"]] = j;
    } else if (event == "verification") {
      verified = j["verified"];
    }
  }
  EXPECT_EQ(statements, sent) << "every statement sent, once";
  EXPECT_THAT(stages,
              ElementsAre("preflight", "securing", "backup", "chain", "check", "files", "record"));
  Strings labels = RunLabels();
  for (std::string& label : labels) label.erase(0, label.find_first_not_of(' '));
  EXPECT_EQ(steps, labels);
  // Every program the phase takes up, those without a payload among them.
  EXPECT_THAT(files,
              ElementsAre("tb5.bpl", "indy70.bpl", "zelar700.exe", "tb700_d.exe", "tb700_h.exe"));
  for (const char* name : {"tb5.bpl", "zelar700.exe", "tb700_h.exe"}) {
    const json& j = fileLines[name];
    const std::string now = test::TestEnv::ReadFile(demo.DirProgram + name);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(now.data()),
                            static_cast<uInt>(now.size()));
    EXPECT_EQ(j["size_after"], now.size()) << j.dump();
    EXPECT_EQ(j["crc32_after"], fmt::format("{:08x}", crc)) << j.dump();
    EXPECT_FALSE(j["size_before"].is_null()) << j.dump();
  }
  EXPECT_TRUE(verified);
}

TEST_F(RunOnDemo, FromLevelFourRunsItsThreeRowsInARow) {
  env().Progress.SetMaximum(549);
  for (auto step : {&TDM1::z_SP_01, &TDM1::z_SP_02, &TDM1::z_SP_03, &TDM1::z_SP_04}) {
    ASSERT_TRUE(RunSP(step));
  }
  ASSERT_EQ(ReadMiniServicePack(), 4);

  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::Installed);
  const Strings chain = ChainLabels(ui.labels);
  ASSERT_GE(chain.size(), 7u);
  EXPECT_THAT(Strings(chain.begin(), chain.begin() + 7),
              ElementsAre(" Service Pack 01", " Service Pack 02", " Service Pack 03",
                          " Service Pack 04", " Установка Service Pack 04_1",
                          " Установка Service Pack 04_2", " Установка Service Pack 05"));
  EXPECT_THAT(ui.report, Contains("549-549"));
  EXPECT_EQ(Level(demo.BaseDb), "12/0");
}

TEST_F(RunOnDemo, FailingStepStopsTheRunBeforeAnyFileIsReplaced) {
  const std::string oldH = test::TestEnv::ReadFile(demo.DirProgram + "tb700_h.exe");
  // The conversion of z_SP_08_4 updates every row of Zapro; refuse it.
  test::RunIsql(demo.ZaproDb,
                "CREATE EXCEPTION NO_UPDATE 'refused';\n"
                "SET TERM ^;\n"
                "CREATE TRIGGER ZAPRO_REFUSE FOR Zapro BEFORE UPDATE AS BEGIN EXCEPTION NO_UPDATE; "
                "END^\n"
                "SET TERM ;^\n",
                demo.User);

  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::NotInstalled);
  ASSERT_FALSE(ui.messages.empty());
  EXPECT_EQ(ui.messages.back(), "Установка невозможна\rКод: sp.08.4");
  // The report names the statement that failed last, with the server's codes.
  std::optional<nlohmann::json> failed, end;
  Strings told;
  std::istringstream in(test::TestEnv::ReadFile(report::Path()));
  for (std::string line; std::getline(in, line);) {
    const auto j = nlohmann::json::parse(line);
    if (j["event"] == "statement" && j["outcome"] == "error") failed = j;
    if (j["event"] == "message") told.push_back(j["text"]);
    if (j["event"] == "end") end = j;
  }
  EXPECT_EQ(told, ui.messages) << "what the operator was told, in the same words";
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->at("database"), demo.ZaproDb);
  EXPECT_NE(failed->at("error").get<std::string>().find("refused"), std::string::npos);
  EXPECT_FALSE(failed->at("codes").empty());
  ASSERT_TRUE(end);
  EXPECT_EQ(end->at("outcome"), "not installed");
  EXPECT_EQ(end->at("exit"), 1);
  EXPECT_EQ(ChainLabels(ui.labels).back(), " Установка Service Pack 08_4");
  EXPECT_THAT(WithoutPreflight(ui.report), ElementsAre("Установка обновлений..."));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(3));
  EXPECT_EQ(test::TestEnv::ReadFile(demo.DirProgram + "tb700_h.exe"), oldH);
  EXPECT_EQ(ui.stepText, "");
  EXPECT_EQ(env().Progress.Position(), 0);
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 0);
}

// A stop asked for is taken before a step or before the program files, never
// inside either; each later run goes on from where the last one stopped.
TEST_F(RunOnDemo, AStopIsTakenBetweenStepsAndTheNextRunGoesOn) {
  const std::string oldH = test::TestEnv::ReadFile(demo.DirProgram + "tb700_h.exe");
  const std::string stopped =
      "Установка прервана\rПри следующем запуске она продолжится с того места, где остановилась";

  int asked = 0;
  env().StopRequested = [&asked] { return ++asked >= 6; };
  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::Interrupted);
  EXPECT_THAT(ui.messages, ElementsAre(stopped));
  EXPECT_THAT(WithoutPreflight(ui.report),
              ElementsAre("Установка обновлений...", "Обновление не установлено"));
  const int reached = ReadMiniServicePack();
  EXPECT_GT(reached, 0);
  EXPECT_LT(reached, 12);

  // The chain's shares come to 543: a stop asked for from there on is taken
  // before the program files.
  ui.messages.clear();
  env().StopRequested = [] { return env().Progress.Position() >= 543; };
  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::Interrupted);
  EXPECT_THAT(ui.messages, ElementsAre(stopped));
  EXPECT_EQ(ReadMiniServicePack(), 12);
  EXPECT_EQ(test::TestEnv::ReadFile(demo.DirProgram + "tb700_h.exe"), oldH);
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 0);
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(3, 3));

  ui.messages.clear();
  env().StopRequested = nullptr;
  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::Installed);
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
  EXPECT_NE(test::TestEnv::ReadFile(demo.DirProgram + "tb700_h.exe"), oldH);
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 12);
}

// The chain's databases that this process holds open: the embedded engine
// lets one process at a time have a database, so another one cannot open them.
Strings HeldByThisProcess(const test::DemoInstallation& demo) {
  Strings held;
  for (const auto& db : demo.Databases()) {
    if (db.Name.rfind("OrdersTMP", 0) == 0) continue;
    if (test::RunIsql(db.Path, "SELECT 1 FROM RDB$DATABASE;", demo.User).ExitCode != 0)
      held.push_back(db.Name);
  }
  return held;
}

// Calls `atFilePhase` once, when the run first asks whether a program file
// can be replaced.
class FilePhaseWatch : public platform::FaultyFileSystem {
 public:
  FilePhaseWatch(platform::FileSystem& target, std::function<void()> atFilePhase)
      : FaultyFileSystem(target), atFilePhase_(std::move(atFilePhase)) {}
  bool CanRemoveFile(const std::string& path) override {
    // The plan of the program files asks the same before the chain, with
    // the gauge still at its start.
    if (env().Progress.Position() == 0) return FaultyFileSystem::CanRemoveFile(path);
    if (auto call = std::exchange(atFilePhase_, nullptr)) call();
    return FaultyFileSystem::CanRemoveFile(path);
  }

 private:
  std::function<void()> atFilePhase_;
};

// Passes every handler of a failed statement: the run ends by its catch-all.
struct NotAnError {};

// The chain holds each database open from its first opening (a keeper);
// however the run ends, and before the program files, it holds none.
TEST_F(RunOnDemo, NoDatabaseStaysHeldAfterTheChainHoweverTheRunEnds) {
  {
    // What the check below sees of a database kept open.
    TDM1::KeepDatabasesOpen(true);
    TDM1 dm;
    ASSERT_TRUE(dm.OpenDataBase(demo.BaseDb));
    dm.CloseDataBase();
    EXPECT_THAT(HeldByThisProcess(demo), ElementsAre("BaseDb"));
    TDM1::KeepDatabasesOpen(false);
    TDM1::ReleaseKept();
  }
  std::optional<Strings> heldAtFilePhase;
  FilePhaseWatch files(t.Files, [&] { heldAtFilePhase = HeldByThisProcess(demo); });
  env().Files = &files;
  env().WaitSeconds = 1;

  // Each run goes on from where the one before it ended.
  const struct {
    const char* how;
    std::function<void()> arrange;
    RunOutcome outcome;
  } runs[] = {
      {"the operator stops",
       [&] {
         int asked = 0;
         env().StopRequested = [asked]() mutable { return ++asked >= 6; };
       },
       RunOutcome::Interrupted},
      {"an unexpected failure",
       [&] {
         env().StopRequested = nullptr;
         int sent = 0;
         env().OnSqlSent = [sent](const std::vector<std::string>&) mutable {
           if (++sent == 300) throw NotAnError{};
         };
       },
       RunOutcome::UnexpectedError},
      {"a step fails",
       [&] {
         env().OnSqlSent = nullptr;
         test::RunIsql(demo.ZaproDb,
                       "CREATE EXCEPTION NO_UPDATE 'refused';\n"
                       "SET TERM ^;\n"
                       "CREATE TRIGGER ZAPRO_REFUSE FOR Zapro BEFORE UPDATE AS BEGIN "
                       "EXCEPTION NO_UPDATE; END^\n"
                       "SET TERM ;^\n",
                       demo.User);
       },
       RunOutcome::NotInstalled},
      {"installed",
       [&] {
         ASSERT_EQ(test::RunIsql(demo.ZaproDb,
                                 "DROP TRIGGER ZAPRO_REFUSE; DROP EXCEPTION NO_UPDATE;", demo.User)
                       .ExitCode,
                   0);
       },
       RunOutcome::Installed},
  };
  for (const auto& run : runs) {
    SCOPED_TRACE(run.how);
    run.arrange();
    EXPECT_EQ(RunInstallation(12, 0), run.outcome);
    EXPECT_TRUE(TDM1::KeptIds().empty());
    EXPECT_THAT(HeldByThisProcess(demo), ElementsAre());
  }
  ASSERT_TRUE(heldAtFilePhase);
  EXPECT_THAT(*heldAtFilePhase, ElementsAre());
  EXPECT_THAT(ui.labels, Not(Contains(HasSubstr("Ожидание"))));
}

// Room for the databases' growth but not for their backups: the pre-flight
// refuses before any change and says what to do; without a backup the same
// room is enough and the run goes on.
TEST_F(RunOnDemo, TooLittleRoomForTheBackupRefusesUnlessThereIsNone) {
  env().NoBackup = false;
  // Each database needs its size plus the margin (at most 19 MiB here), the
  // backup folder all the databases' sizes plus the margin (31 MiB).
  t.Files.SetFreeSpace(std::uint64_t{24} << 20);
  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::NotInstalled);
  ASSERT_EQ(ui.messages.size(), 1u) << ::testing::PrintToString(ui.messages);
  EXPECT_THAT(ui.messages[0], HasSubstr("Установка невозможна\rПапка резервных копий"));
  EXPECT_THAT(ui.messages[0], HasSubstr("для резервной копии свободно 24.0 МБ"));
  EXPECT_THAT(ui.messages[0], HasSubstr("--no-backup"));
  EXPECT_THAT(ui.messages[0], Not(HasSubstr("BaseDb")));
  EXPECT_FALSE(std::filesystem::exists(env().Setting.Dir.DirInfo + "backup"));
  EXPECT_TRUE(ChainLabels(ui.labels).empty()) << "the chain began";

  ui.messages.clear();
  env().NoBackup = true;
  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::Installed);
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
  EXPECT_THAT(ui.report, Contains("Резервная копия не делается (--no-backup)"));
}

// The disk fills up once the run has recorded the new level: the event
// log's last line (004) is what it refuses.
class LogFullOnceRecorded : public platform::FaultyFileSystem {
 public:
  using FaultyFileSystem::FaultyFileSystem;
  std::unique_ptr<platform::WritableFile> AppendFile(const std::string& path) override {
    if (path == env().Setting.File.LogFile && ReadUserInteger("", "ServicePack") == 12)
      throw platform::FileError("cannot write " + path + ": No space left on device");
    return FaultyFileSystem::AppendFile(path);
  }
};

// With the programs replaced and the level recorded the installation is
// done: a last log line that cannot be written is a warning on the screen
// and in the report, and the run ends installed, which is what keeps any
// advice to put a backup of 7.00 databases back under the new programs away.
TEST_F(RunOnDemo, ALastLogLineThatCannotBeWrittenIsOnlyAWarning) {
  LogFullOnceRecorded files(t.Files);
  env().Files = &files;
  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::Installed);
  env().Files = &t.Files;
  EXPECT_TRUE(ui.messages.empty()) << ::testing::PrintToString(ui.messages);
  EXPECT_THAT(ui.report, Contains("Обновление версии 7.00 успешно завершено"));
  EXPECT_THAT(ui.report, Contains(HasSubstr("Предупреждение: последняя строка журнала событий "
                                            "не записана (" +
                                            env().Setting.File.LogFile + ")")));
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 12);
  ASSERT_FALSE(test::LoggedCodes().empty());
  EXPECT_NE(test::LoggedCodes().back(), 4);
  const std::string report = test::TestEnv::ReadFile(report::Path());
  EXPECT_NE(report.find("\"event\":\"warning\""), std::string::npos);
  EXPECT_NE(report.find("\"outcome\":\"installed\""), std::string::npos);
}

// The swap of a restore refused at one database (the first, one in the
// middle, the last): those before it are back from the set, it and those
// after it are as they were, no restored file is left beside them, and the
// message says how many were restored; refused at the first, nothing was.
TEST_F(RunOnDemo, ARestoreWhoseSwapFailsSaysWhatItReplaced) {
  // The backup's folder is under the Info folder, whose name is Cyrillic.
  SetTextFormats();
  env().Setting.File.ServerOrdersDb = FindServerOrdersPath();
  const BackupSet set = MakeBackup(PlanBackups(12));
  const std::size_t n = set.entries.size();
  ASSERT_GE(n, 3u);
  // A change after the backup: a table the set does not have.
  const auto marked = [&](const std::string& path) {
    return test::IsqlValue(
               path, "SELECT COUNT(*) FROM RDB$RELATIONS WHERE RDB$RELATION_NAME = 'TB_MARK';",
               demo.User) == "1";
  };
  for (const std::size_t failing : {std::size_t{0}, n / 2, n - 1}) {
    SCOPED_TRACE(set.entries[failing].name);
    for (const BackupEntry& e : set.entries) {
      if (!marked(e.path)) test::RunIsql(e.path, "CREATE TABLE TB_MARK (ID INTEGER);", demo.User);
    }
    platform::FaultyFileSystem files(t.Files);
    files.FailCommitOf(set.entries[failing].path);
    env().Files = &files;
    std::string message;
    try {
      RestoreBackupSet(set);
    } catch (const NothingRestored& e) {
      message = e.what();
      EXPECT_EQ(failing, 0u);
    } catch (const BackupFailed& e) {
      message = e.what();
      EXPECT_NE(failing, 0u);
    }
    env().Files = &t.Files;
    EXPECT_THAT(message, HasSubstr("База данных " + set.entries[failing].path + " не заменена"));
    EXPECT_THAT(message, failing == 0 ? HasSubstr("Базы данных не изменены")
                                      : HasSubstr(fmt::format("Уже восстановлены: {}", failing)));
    for (std::size_t i = 0; i < n; ++i) {
      EXPECT_EQ(marked(set.entries[i].path), i >= failing) << set.entries[i].name;
      EXPECT_FALSE(std::filesystem::exists(set.entries[i].path + ".restoring"));
    }
  }
  // The next restore puts back the rest, from the manifest as the first
  // version wrote it (no installation, no counts): the service's finishing
  // and the level are then all it checks, and it says so.
  std::string first = "upgrade_7_12_h backup set 1\n";
  for (const BackupEntry& e : set.entries) {
    first += fmt::format("{}\t{}\t{}\t{}\t{:08x}\t{}\n", e.name, e.path, e.level, e.size, e.crc32,
                         e.file);
  }
  t.WriteFile(set.folder + kManifestName, first + fmt::format("end\t{}\n", n));
  const BackupSet old = CheckedBackupSet(set.folder);
  EXPECT_FALSE(old.installation);
  EXPECT_FALSE(old.entries.at(0).counts);
  const auto lines = RestoreBackupSet(old);
  ASSERT_EQ(lines.size(), n);
  EXPECT_THAT(lines[0], HasSubstr("опись без числа строк: проверено только завершение"));
  for (const BackupEntry& e : set.entries) EXPECT_FALSE(marked(e.path)) << e.name;
}

TEST_F(RunOnDemo, UnreadableVersionRecordStopsTheRunBeforeAnyChange) {
  const std::string oldH = test::TestEnv::ReadFile(demo.DirProgram + "tb700_h.exe");
  test::IsqlValue(demo.ZaproDb, "UPDATE tb_Setting SET Version = 600; SELECT 1 FROM RDB$DATABASE;",
                  demo.User);

  EXPECT_EQ(RunInstallation(12, 0), RunOutcome::NotInstalled);
  EXPECT_THAT(ui.messages, ElementsAre("Установка невозможна\rВерсия базы данных не прочитана"));
  EXPECT_THAT(ui.report, ElementsAre("Установка обновлений..."));
  EXPECT_EQ(test::TestEnv::ReadFile(demo.DirProgram + "tb700_h.exe"), oldH);
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 0);
  EXPECT_EQ(Level(demo.ConfigDb), "0/0");
}

}  // namespace
}  // namespace tb
