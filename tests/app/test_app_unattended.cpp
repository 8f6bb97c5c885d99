#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/unattended.h"
#include "installation/installation_all.h"
#include "run/first_page.h"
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
    UpdateVersionReader = [](const std::string&) { return TFileVersion{7, 3, 12, 0}; };
    env().Ui = &ui;
  }
  void TearDown() override { UpdateVersionReader = nullptr; }

  void Install() {
    ASSERT_TRUE(t.InstallSuite());
    for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_d.exe", "tb700_h.exe"}) {
      t.WriteFile(env().Setting.Dir.DirProgram + f, "old");
    }
  }
  std::string Program(const char* f) {
    return test::TestEnv::ReadFile(env().Setting.Dir.DirProgram + f);
  }

  test::TestEnv t;
  Captured out, err;
  TerminalUi ui{out.File(), err.File(), false, true};
};

TEST_F(Unattended, InstallsAndReportsOnTheTerminal) {
  Install();
  EXPECT_EQ(RunUnattended(ui), kExitInstalled);

  const std::string report = out.Text();
  EXPECT_THAT(report, HasSubstr("Текущая сборка: \t7.0.0\nНовая сборка: \t7.12.0\n"));
  EXPECT_THAT(report, HasSubstr("tb700_h.exe - переписан\n549-549\n"));
  EXPECT_THAT(report, HasSubstr("Установлена следующая конфигурация: ServicePack: 12, Build: 0"));
  // The labels of the run, one per line, as the terminal is no terminal here.
  EXPECT_THAT(err.Text(), HasSubstr(" Service Pack 12_01_02\n"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(0, 3, 504, 535, 503, 532, 501, 4, 9));
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 12);
  EXPECT_NE(Program("tb700_h.exe"), "old");
  // No pause of the run is spent: they exist for repainting windows.
  EXPECT_TRUE(t.Clock.sleeps.empty());
}

TEST_F(Unattended, RefusesWhereTheWizardOffersNoInstallButton) {
  Install();
  t.WriteUserReg(
      "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700]\n\"ServicePack\"=dword:0000000d\n");
  EXPECT_EQ(RunUnattended(ui), kExitRefused);

  EXPECT_THAT(out.Text(), HasSubstr("У Вас установлено более новое обновление\n"));
  EXPECT_THAT(out.Text(), HasSubstr("Файл содержит следующую сборку: 7.12.0\n"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(0, 9));
  EXPECT_EQ(Program("tb700_h.exe"), "old");
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 13);
}

TEST_F(Unattended, RefusesBeforeTheRunWhenAChecksFails) {
  // No installation at all.
  EXPECT_EQ(RunUnattended(ui), kExitRefused);
  EXPECT_EQ(err.Text(), "Не установлена программа Kivor0\n");

  // The suite's program is open.
  Install();
  t.Windows.Add("tb700_h");
  EXPECT_EQ(RunUnattended(ui), kExitRefused);
  EXPECT_THAT(err.Text(), HasSubstr("Закройте программу: 'ТАМБРИС'\n"));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(11));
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

  Captured out2, err2;
  TerminalUi plain(out2.File(), err2.File(), false, true);
  plain.ShowProgress(100, 549);
  plain.ShowStepText(" Установка Service Pack 05");
  plain.ShowStepText("");
  EXPECT_EQ(err2.Text(), " Установка Service Pack 05\n");
}

}  // namespace
}  // namespace tb
