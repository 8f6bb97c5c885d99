/*
 * Tests the wizard's first page: BuildFirstPage compares the level and build recorded in the
 * per-user registry, and the level of each database, with the version of the update program file,
 * and returns the lines to show together with the flags that offer or refuse the install. The
 * fixture installs the suite and writes a program file whose version block reads 7.3.12.0.
 * Installed rewrites the registry values before each build of the page. BaseVersionLine is also
 * tested on its own, for the way it lays out one database's line.
 */
#include "run/first_page.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "installation/env.h"
#include "support/db_scratch.h"
#include "support/test_env.h"
#include "support/version_block.h"

namespace tb {
namespace {

using Lines = std::vector<std::string>;
using test::VersionBlock;

class WizardIntroTest : public testing::Test {
 protected:
  WizardIntroTest() {
    EXPECT_TRUE(t.InstallSuite());
    // The page shows this version as 7.12.0, the first, third and fourth fields, and UpdateVersion
    // keeps all four.
    t.WriteFile(env().ProgramPath, "MZ" + VersionBlock(7, 3, 12, 0) + std::string(40, 'x'));
  }
  // A test that sets its own version reader has it cleared here, whatever that test's outcome.
  ~WizardIntroTest() override { env().UpdateVersionReader = nullptr; }

  // An empty optional leaves the value out of the key. A present one is written as eight hex
  // digits, so 12 becomes dword:0000000c.
  void Installed(std::optional<int> level, std::optional<int> build) {
    std::string body = "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700]\n";
    // The longest line, "ServicePack" with its quotes, =dword:, eight digits and a newline, is 29
    // characters, well inside 64.
    char line[64];
    if (level) {
      std::snprintf(line, sizeof line, "\"ServicePack\"=dword:%08x\n", *level);
      body += line;
    }
    if (build) {
      std::snprintf(line, sizeof line, "\"Build\"=dword:%08x\n", *build);
      body += line;
    }
    t.WriteUserReg(body);
  }

  std::string LogText() const { return test::TestEnv::ReadFile(env().Setting.File.LogFile); }

  test::TestEnv t;
};

// The head of the first page for each installed release against 7.3.12.0,
// with no database to list.
TEST_F(WizardIntroTest, ComparesTheInstalledReleaseWithTheUpdate) {
  // With no database both blanks come together; when databases are listed, their lines go between
  // the two blanks, as in the catalogue test below.
  const Lines tail = {"", "", "Нажмите кн. Далее для продолжения установки"};
  struct Case {
    const char* name;
    std::optional<int> level, build;
    Lines head;
  };
  // The level decides before the build. At 12/5 against 12/0 the page still offers the install,
  // and at 11/7 the lower level alone makes 7.12.0 the new build. With nothing recorded the page
  // shows 7.0.0.
  const Case cases[] = {
      {"same release",
       12,
       0,
       {"Текущая сборка: \t7.12.0", "У Вас установлены последние обновления",
        "Вы можете установить их еще раз"}},
      {"later build",
       12,
       5,
       {"Текущая сборка: \t7.12.5", "Все новые обновления уже установлены",
        "Вы можете вернуться к более старой версии"}},
      {"nothing installed",
       std::nullopt,
       std::nullopt,
       {"Текущая сборка: \t7.0.0", "Новая сборка: \t7.12.0"}},
      {"older level, later build", 11, 7, {"Текущая сборка: \t7.11.7", "Новая сборка: \t7.12.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Installed(c.level, c.build);
    FirstPage page = BuildFirstPage();
    Lines expected = c.head;
    expected.insert(expected.end(), tail.begin(), tail.end());
    EXPECT_EQ(page.Lines, expected);
    EXPECT_TRUE(page.OfferInstall);
    EXPECT_FALSE(page.HideProgress || page.HideStepText);
    EXPECT_EQ(page.UpdateVersion, (TFileVersion{7, 3, 12, 0}));
    EXPECT_FALSE(page.NewsMark);  // no news for 12/0
  }
}

TEST_F(WizardIntroTest, RefusesANewerInstalledLevelOrAnUpdateWithoutVersion) {
  struct Case {
    const char* name;
    std::string programFile;
    int level;
    const char* last;
  };
  // A file without a version block reads as 0.0.0, so even an installed 7.0.0 counts as newer and
  // is refused.
  const Case cases[] = {
      {"level 13 installed", "MZ" + VersionBlock(7, 3, 12, 0), 13,
       "Файл содержит следующую сборку: 7.12.0"},
      {"no version information", "MZ plain file", 0, "Файл содержит следующую сборку: 0.0.0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    t.WriteFile(env().ProgramPath, c.programFile);
    Installed(c.level, 0);
    FirstPage page = BuildFirstPage();
    // The current build, three refusal lines, a blank and the line that names the update's build.
    ASSERT_EQ(page.Lines.size(), 6u);
    EXPECT_EQ(page.Lines[0], "Текущая сборка: \t7." + std::to_string(c.level) + ".0");
    EXPECT_EQ(Lines(page.Lines.begin() + 1, page.Lines.end()),
              (Lines{"Обновление не возможно", "У Вас установлено более новое обновление",
                     "Вы не можете вернуться к старой версии", "", c.last}));
    EXPECT_FALSE(page.OfferInstall);
    EXPECT_TRUE(page.HideProgress);
    EXPECT_TRUE(page.HideStepText);
  }
}

TEST_F(WizardIntroTest, AFailingVersionReadStopsWithEvent900) {
  // The reader is called with the program path; throwing from it takes the failure branch instead
  // of the version comparison.
  env().UpdateVersionReader = [](const std::string&) -> TFileVersion {
    throw std::runtime_error("unreadable");
  };
  FirstPage page = BuildFirstPage();
  EXPECT_EQ(page.Lines, (Lines{"Обновление не возможно", "Произошел непредвиденный сбой",
                               "Перезагрузите компьютер"}));
  EXPECT_EQ(page.UpdateVersion, (TFileVersion{-1, -1, -1, -1}));
  EXPECT_FALSE(page.OfferInstall);
  EXPECT_TRUE(page.HideProgress);
  EXPECT_FALSE(page.HideStepText);
  const std::string log = LogText();
  // The search for *900 starts where *000 was found, so the two must appear in that order.
  const auto start = log.find("*000");
  EXPECT_NE(start, std::string::npos) << log;
  EXPECT_NE(log.find("*900", start), std::string::npos) << log;
}

// In diagnostic mode the head gains the program path with all four version fields, then the base
// folder, each followed by a blank line. The installation number goes into the ini file's name, so
// 12 gives tb_12.ini.
TEST_F(WizardIntroTest, DiagnosticModeListsTheUpdaterAndTheBaseFolderAndSetsItsIniFile) {
  env().Setting.DiagnosticMode = true;
  env().InstallationNumber = 12;
  Installed(12, 0);
  FirstPage page = BuildFirstPage();
  ASSERT_GE(page.Lines.size(), 5u);
  EXPECT_EQ(Lines(page.Lines.begin(), page.Lines.begin() + 5),
            (Lines{env().ProgramPath + " (7.3.12.0)", "", "База: " + env().Setting.Dir.BasePath, "",
                   "Текущая сборка: \t7.12.0"}));
  EXPECT_EQ(env().Setting.File.IniFile, env().Setting.Dir.DirProgram + "tb_12.ini");
}

// The name and its colon are padded to 16 characters: "Base.fdb:" has 9, so 7 spaces follow. The
// version loses its trailing zeros (700 gives 7, 710 gives 71, 0 gives nothing), the level is
// padded to two digits and the build to three, and 1234 is kept whole.
TEST(BaseVersionLine, PadsTheNameAndWritesTheVersionCompactly) {
  struct Case {
    std::string path;
    int version, level, build;
    std::string line;
  };
  const Case cases[] = {
      {"/d/Base/Base.fdb", 700, 9, 3, "Base.fdb:       сборка (7.09.003)"},
      {"/d/Base/Config.fdb", 0, 5, 17, "Config.fdb:     сборка (.05.017)"},
      {"/d/Base/Config.fdb", 710, 12, 1234, "Config.fdb:     сборка (71.12.1234)"},
      // A name of 14 characters or more is not cut; Cyrillic counts by letters.
      {"/d/ServerOrders.fdb", 700, 12, 0, "ServerOrders.fdb: сборка (7.12.000)"},
      {"/d/Заказы.fdb", 700, 1, 0, "Заказы.fdb:     сборка (7.01.000)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(BaseVersionLine(c.path, c.version, c.level, c.build), c.line) << c.path;
  }
}

// Real databases: each readable one gets its line in catalogue order, a
// missing one and one without a version record get none.
TEST_F(WizardIntroTest, ListsTheReadableDatabasesInCatalogueOrder) {
  const auto& f = env().Setting.File;
  test::ScratchDatabase base(f.BaseDb, test::VersionRecord(9, 3));
  test::ScratchDatabase system(f.SystemDb, test::VersionRecord(5, 17, 0));
  // This database has no version table, so it gets no line; databases the catalogue names but that
  // were not created here are skipped as well.
  test::ScratchDatabase zapro(f.ZaproDb, {"CREATE TABLE other_Table (Id INTEGER)"});
  Installed(12, 0);
  FirstPage page = BuildFirstPage();
  // The system database is built with version 0, so its line reads ".05.017", as traced for
  // Config.fdb above.
  EXPECT_EQ(page.Lines,
            (Lines{"Текущая сборка: \t7.12.0", "У Вас установлены последние обновления",
                   "Вы можете установить их еще раз", "", "Base.fdb:       сборка (7.09.003)",
                   BaseVersionLine(f.SystemDb, 0, 5, 17), "",
                   "Нажмите кн. Далее для продолжения установки"}));
}

// A database above the update, on a workstation with no level recorded (a
// second user) or with an older one: the same refusal as a newer level
// recorded, with the database named; one at the update's own level is no
// refusal.
TEST_F(WizardIntroTest, RefusesADatabaseAboveTheUpdateWhateverTheWorkstationRecords) {
  const auto& f = env().Setting.File;
  test::ScratchDatabase base(f.BaseDb, test::VersionRecord(13, 2));
  test::ScratchDatabase price(f.PriceDb, test::VersionRecord(12));
  // Each case sets both the level and the build from the same optional, so the no-level case
  // records neither value.
  for (const std::optional<int> recorded : {std::optional<int>{}, std::optional<int>{12}}) {
    SCOPED_TRACE(recorded ? "level 12 recorded" : "no level recorded");
    Installed(recorded, recorded);
    const FirstPage page = BuildFirstPage();
    const Lines tail = {"Base.fdb:       сборка (7.13.002)",
                        BaseVersionLine(f.PriceDb, 700, 12, 0),
                        "",
                        "Обновление не возможно",
                        "Базы данных обновлены более новой версией: Base.fdb",
                        "Вы не можете вернуться к старой версии",
                        "",
                        "Файл содержит следующую сборку: 7.12.0"};
    ASSERT_GE(page.Lines.size(), tail.size());
    // Only the tail is compared, because the head depends on what the workstation records.
    EXPECT_EQ(Lines(page.Lines.end() - static_cast<long>(tail.size()), page.Lines.end()), tail);
    EXPECT_FALSE(page.OfferInstall);
    EXPECT_TRUE(page.HideProgress);
    EXPECT_TRUE(page.HideStepText);
  }
  // With the base brought to the update's own level 12 and nothing recorded, neither database is
  // above the update, so the install is offered again.
  base.Exec({"UPDATE tb_Setting SET ServicePack = 12"});
  Installed(std::nullopt, std::nullopt);
  EXPECT_TRUE(BuildFirstPage().OfferInstall);
}

}  // namespace
}  // namespace tb
