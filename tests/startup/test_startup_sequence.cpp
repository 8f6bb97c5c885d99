/*
 * Exercises the start-up sequence against the TestEnv fakes: which folders the program may run
 * from, how it copies itself into the version folder and restarts that copy, how the splash gauge
 * and pauses step through the checks, and how refusals, wizard failures, a missing database, a
 * held run lock and a failed environment check end it. The Startup fixture installs a suite with
 * one empty base database file and hooks a window system that records the gauge. Run hands
 * RunStartup a factory of recording splashes and a wizard creator that notes the gauge and label
 * at the moment it is called.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "installation/env.h"
#include "installation/run_lock.h"
#include "migration/data_module.h"
#include "startup/startup_sequence.h"
#include "support/test_env.h"

namespace tb {
namespace {

using std::chrono::milliseconds;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using Strings = std::vector<std::string>;

// As the cases show, the version folder and anything below it stays in any letter case and even
// under another root; the distribution folder stays only in its exact case and not its subfolders;
// the parent Версия folder and an unrelated folder do not.
TEST(RunsFromItsPlace, InsideTheVersionFolderInAnyCaseOrExactlyTheDistributionFolder) {
  using test::Native;
  const std::string base = Native("/d/Тамбрис/");
  const std::string version = base + Native("Версия/700/");
  struct Case {
    std::string dir;
    bool stays;
  };
  const Case cases[] = {
      {version, true},
      {version + Native("bin/old/"), true},
      {Native("/mnt/copy/D/ТАМБРИС/ВЕРСИЯ/700/"), true},
      {Native("/d/тамбрис/версия/700/x/"), true},
      {base + Native("_Tambris712/"), true},
      {base + Native("_TAMBRIS712/"), false},
      {base + Native("_tambris712/"), false},
      {base + Native("_Tambris712/setup/"), false},
      {base + Native("Версия/"), false},
      {Native("/home/operator/Загрузки/"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RunsFromItsPlace(c.dir, version, base), c.stays) << c.dir;
  }
}

// Records what the start-up does to its splash.
struct SplashLog {
  // created counts splashes made, shownWith keeps the step count given to Show, progress sums
  // every AddProgress.
  int created = 0, shownWith = 0, progress = 0;
  bool hidden = false;
  Strings labels;
};

// Writes into a log owned by the fixture, so what it recorded is still readable after the start-up
// destroys the splash.
class RecordingSplash : public Splash {
 public:
  explicit RecordingSplash(SplashLog& log) : log_(log) { ++log_.created; }
  void Show(int steps) override { log_.shownWith = steps; }
  void AddProgress(int n) override { log_.progress += n; }
  void ShowStepText(std::string_view text) override { log_.labels.emplace_back(text); }
  void Hide() override { log_.hidden = true; }

 private:
  SplashLog& log_;
};

// Notes the splash gauge each time the running-programs check walks the windows.
class WatchedWindows : public platform::FakeWindowSystem {
 public:
  explicit WatchedWindows(const SplashLog& log) : log_(log) {}
  // The gauge is noted before delegating, so a test sees what the splash showed at the moment the
  // check walked the windows.
  std::vector<platform::TopWindow> TopLevelWindows() override {
    gaugeAtWalk.push_back(log_.progress);
    return FakeWindowSystem::TopLevelWindows();
  }
  std::vector<int> gaugeAtWalk;

 private:
  const SplashLog& log_;
};

class Startup : public testing::Test {
 protected:
  // An empty base database file is enough for the start-up to count an installation; the window
  // system is pointed at the recording one.
  Startup() {
    EXPECT_TRUE(t.InstallSuite());
    // A database for the start-up to find; none is opened here.
    t.WriteFile(env().Setting.File.BaseDb, "");
    env().Windows = &windows;
  }

  // The updater's own file, at `path`.
  void ProgramAt(const std::string& path, const std::string& content = "new updater") {
    env().ProgramPath = path;
    t.WriteFile(path, content);
  }

  SplashFactory Factory() {
    return [this] { return std::make_unique<RecordingSplash>(splash); };
  }

  // The wizard creator counts its calls and snapshots the gauge and the last splash label, then
  // defers to createWizard, or succeeds when none is given.
  StartupResult Run(std::function<bool()> createWizard = {}) {
    return RunStartup(args, Factory(), [&] {
      ++wizards;
      wizardGauge = splash.progress;
      wizardLabel = splash.labels.empty() ? "" : splash.labels.back();
      return createWizard ? createWizard() : true;
    });
  }

  const std::string& DirVersion() const { return env().Setting.Dir.DirVersion; }

  test::TestEnv t;
  SplashLog splash;
  // Declared after splash because it keeps a reference to it, and members are built in declaration
  // order.
  WatchedWindows windows{splash};
  // These values must reach a restarted copy unchanged.
  Strings args{"--installation-number", "7", "--diagnostic"};
  // wizardGauge stays -1 when no wizard was made.
  int wizards = 0, wizardGauge = -1;
  std::string wizardLabel;
};

// The old copy in the version folder is read-only and the information folder is gone; the start-up
// still overwrites the copy, starts it once with the same arguments, recreates the information
// folder, and shows no splash, wizard or message.
TEST_F(Startup, ElsewhereTheWriteProtectedOldCopyIsReplacedAndTheNewOneStarted) {
  const std::string target = DirVersion() + "upgrade_7_12_h";
  t.WriteFile(target, "old updater");
  std::filesystem::permissions(test::Fs(target), std::filesystem::perms::owner_read);
  std::filesystem::remove_all(test::Fs(env().Setting.Dir.DirInfo));
  ProgramAt(t.Path("downloads/upgrade_7_12_h"));

  EXPECT_EQ(Run(), StartupResult::Restarted);
  EXPECT_EQ(test::TestEnv::ReadFile(target), "new updater");
  ASSERT_EQ(t.Processes.started.size(), 1u);
  EXPECT_EQ(t.Processes.started[0].program, target);
  EXPECT_EQ(t.Processes.started[0].args, args);  // the copy keeps the start-up values
  EXPECT_TRUE(std::filesystem::is_directory(test::Fs(env().Setting.Dir.DirInfo)));
  EXPECT_EQ(splash.created, 0);
  EXPECT_EQ(wizards, 0);
  EXPECT_THAT(t.Ui.messages, IsEmpty());
}

// A distribution folder that differs only in letter case does not count as its place, so the
// program relocates.
TEST_F(Startup, TheDistributionFolderInAnotherCaseRelocates) {
  ProgramAt(env().Setting.Dir.DirBase + test::Native("_TAMBRIS712/upgrade_7_12_h"));
  EXPECT_EQ(Run(), StartupResult::Restarted);
  EXPECT_EQ(t.Processes.started.size(), 1u);
}

// A busy old copy yields a message naming the file; a write failing from the first write or a
// start that fails yields the generic error. ZastavkaShow then returns false, reports
// Relocation::Failed and makes no splash.
TEST_F(Startup, RelocationFailuresAreToldAndEndTheProgram) {
  using Fault = std::function<void(test::TestEnv&, const std::string& target)>;
  struct Case {
    const char* name;
    Fault fault;
    bool namesTheFile;  // "Удалите файл: " + the copy; otherwise "Ошибка ..."
  };
  const Case cases[] = {
      {"old copy cannot be deleted",
       [](test::TestEnv& world, const std::string& target) {
         world.WriteFile(target, "old updater");
         world.Files.MakeBusy(target);
       },
       true},
      {"copy not made",
       [](test::TestEnv& world, const std::string&) { world.Files.FailWritesAfter(0); }, false},
      {"copy cannot be started",
       [](test::TestEnv& world, const std::string&) { world.Processes.succeed = false; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh environment per case keeps one case's busy file or failing writes from reaching the
    // next.
    test::TestEnv own;  // a fresh installation per case
    ASSERT_TRUE(own.InstallSuite());
    const std::string target = DirVersion() + "upgrade_7_12_h";
    env().ProgramPath = own.Path("elsewhere/upgrade_7_12_h");
    own.WriteFile(env().ProgramPath, "new updater");
    c.fault(own, target);
    Relocation relocation{};
    EXPECT_FALSE(ZastavkaShow(3, Factory(), args, &relocation));
    EXPECT_EQ(relocation, Relocation::Failed);
    EXPECT_THAT(own.Ui.messages,
                ElementsAre(c.namesTheFile ? "Удалите файл: " + target : "Ошибка ..."));
    EXPECT_EQ(splash.created, 0);
  }
}

// Three steps: each adds one to the gauge and shows its label before its check, between empty
// labels, pausing 100 ms then 50 ms. The window walk sees gauge 1, so the gauge moves before the
// check; the wizard is made at gauge 3 under the last label, and afterwards the splash is hidden
// and no splash window remains.
TEST_F(Startup, StepsMoveTheGaugeBeforeEachCheckAndOpenTheWizard) {
  ProgramAt(DirVersion() + "upgrade_7_12_h");
  EXPECT_EQ(Run(), StartupResult::RunMessageLoop);
  EXPECT_EQ(splash.created, 1);
  EXPECT_EQ(splash.shownWith, 3);
  EXPECT_EQ(splash.labels,
            (Strings{"", "проверка программ", "", "проверка установок", "", "загрузка ..."}));
  ASSERT_FALSE(windows.gaugeAtWalk.empty());
  EXPECT_EQ(windows.gaugeAtWalk.front(), 1);
  EXPECT_EQ(wizards, 1);
  EXPECT_EQ(wizardGauge, 3);
  EXPECT_EQ(wizardLabel, "загрузка ...");
  EXPECT_TRUE(splash.hidden);
  EXPECT_EQ(ZastavkaWindow(), nullptr);
  EXPECT_THAT(t.Clock.sleeps, ElementsAre(milliseconds(100), milliseconds(50), milliseconds(100),
                                          milliseconds(50), milliseconds(100), milliseconds(50)));
  EXPECT_TRUE(t.Processes.started.empty());
}

// Ctrl replaces only the 100 ms pause per step; the 50 ms pauses stay.
TEST_F(Startup, HoldingCtrlSlowsEachStepToThreeSeconds) {
  ProgramAt(DirVersion() + "upgrade_7_12_h");
  t.Ui.ctrl = true;
  EXPECT_EQ(Run(), StartupResult::RunMessageLoop);
  EXPECT_THAT(t.Clock.sleeps, ElementsAre(milliseconds(3000), milliseconds(50), milliseconds(3000),
                                          milliseconds(50), milliseconds(3000), milliseconds(50)));
}

// A top window with this title makes the running-programs check refuse at gauge 1; the start-up
// then pauses 2000 ms, hides the splash and adds no message of its own.
TEST_F(Startup, ARefusingCheckPausesTwoSecondsAndOpensNoWizard) {
  ProgramAt(DirVersion() + "upgrade_7_12_h");
  windows.Add("Тамбрис 7");
  EXPECT_EQ(Run(), StartupResult::Failed);
  EXPECT_EQ(wizards, 0);
  EXPECT_EQ(splash.progress, 1);
  EXPECT_EQ(splash.labels.back(), "проверка программ");
  EXPECT_EQ(t.Clock.sleeps.back(), milliseconds(2000));
  EXPECT_TRUE(splash.hidden);
  EXPECT_EQ(t.Ui.messages.size(), 1u);  // the check's own message, nothing added
}

// The log, pauses and messages are reset per case; each failure happens at gauge 3, ends with the
// 2000 ms pause and hides the splash. Declining or returning false adds nothing, while any other
// exception is shown with its text after a prefix.
TEST_F(Startup, AFailureWhileTheWizardIsMadeEndsTheStartUp) {
  ProgramAt(DirVersion() + "upgrade_7_12_h");
  const struct {
    const char* name;
    std::function<bool()> create;
    Strings shown;
  } cases[] = {
      // The operator said No to the old server: nothing to add.
      {"declined", []() -> bool { throw InstallationDeclined(); }, {}},
      {"not made", [] { return false; }, {}},
      // Anything else is said, so that the program does not just vanish.
      {"broken",
       []() -> bool { throw std::runtime_error("cannot write Register 2024.log"); },
       {"Сбой при запуске: cannot write Register 2024.log"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    splash = {};
    t.Clock.sleeps.clear();
    t.Ui.messages.clear();
    EXPECT_EQ(Run(c.create), StartupResult::Failed);
    EXPECT_EQ(wizardGauge, 3);
    EXPECT_EQ(t.Clock.sleeps.back(), milliseconds(2000));
    EXPECT_TRUE(splash.hidden);
    EXPECT_EQ(t.Ui.messages, c.shown);
  }
}

// A folder without a single database of the suite is no installation: the
// start-up ends at once, naming the folder, before it makes the information
// folder, copies itself into the version folder or logs anything.
TEST_F(Startup, NoDatabaseEndsBeforeAnyFolderIsMade) {
  // With the only database and the version folder gone, the start-up must fail before making any
  // folder, sleeping or showing a splash.
  std::filesystem::remove(test::Fs(env().Setting.File.BaseDb));
  std::filesystem::remove_all(test::Fs(env().Setting.Dir.DirVersion));
  ProgramAt(t.Path("downloads/upgrade_7_12_h"));
  EXPECT_EQ(Run(), StartupResult::Failed);
  EXPECT_THAT(t.Ui.messages, ElementsAre("Установка невозможна\rНет ни одной базы данных в папке " +
                                         env().Setting.Dir.DirSuiteData));
  EXPECT_FALSE(std::filesystem::exists(test::Fs(env().Setting.Dir.DirVersion)));
  EXPECT_TRUE(t.Processes.started.empty());
  EXPECT_EQ(splash.created, 0);
  EXPECT_EQ(wizards, 0);
  EXPECT_TRUE(t.Clock.sleeps.empty());
}

// One run per installation: a second updater ends before any folder is made;
// a program that hands over to its copy lets go of the lock first, for the
// copy to take it.
TEST_F(Startup, TheRunLockIsTakenBeforeAnyChangeAndHandedToTheCopy) {
  // The lock lives in the suite's data folder and is found there even with BasePath cleared.
  const std::string lock = env().Setting.Dir.DirSuiteData + kRunLockFile;
  std::filesystem::remove_all(test::Fs(env().Setting.Dir.DirVersion));
  // As at start-up: the catalogue names the data folder only later.
  env().Setting.Dir.BasePath.clear();
  ProgramAt(t.Path("downloads/upgrade_7_12_h"));
  // The holder's computer and process appear in the refusal message.
  t.Locks.holders[lock] = {"WS-2", "4242"};
  EXPECT_EQ(Run(), StartupResult::Failed);
  EXPECT_THAT(t.Ui.messages, ElementsAre(HasSubstr("Эту установку уже обновляет другая "
                                                   "программа (компьютер WS-2, процесс 4242)")));
  EXPECT_FALSE(std::filesystem::exists(test::Fs(env().Setting.Dir.DirVersion)));
  EXPECT_TRUE(t.Processes.started.empty());
  EXPECT_EQ(splash.created, 0);

  // With the lock free the run takes it exactly once and has released it by the time it restarts
  // the copy.
  t.Locks.holders.clear();
  EXPECT_EQ(Run(), StartupResult::Restarted);
  EXPECT_THAT(t.Locks.taken, ElementsAre(lock));
  EXPECT_TRUE(t.Locks.holders.empty()) << "the copy would find the lock held";
}

TEST_F(Startup, AFailedEnvironmentCheckEndsBeforeTheSplash) {
  ProgramAt(DirVersion() + "upgrade_7_12_h");
  // An empty machine registration fails the environment check before any splash or pause.
  t.WriteMachineReg("");
  EXPECT_EQ(Run(), StartupResult::Failed);
  EXPECT_EQ(splash.created, 0);
  EXPECT_TRUE(t.Clock.sleeps.empty());
  EXPECT_EQ(t.Ui.messages.size(), 1u);
}

}  // namespace
}  // namespace tb
