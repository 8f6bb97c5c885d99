#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "gui_support.h"
#include "installation/installation_all.h"
#include "migration/data_module.h"
#include "support/db_scratch.h"
#include "support/demo_fixture.h"
#include "support/test_env.h"
#include "ui/qt/gauge_widget.h"
#include "ui/qt/news_window.h"
#include "ui/qt/wizard_window.h"

namespace tb {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::StartsWith;
using Lines = std::vector<std::string>;
using std::chrono::milliseconds;

template <typename T>
T* Find(QWidget& window, const char* name) {
  T* child = window.findChild<T*>(name);
  EXPECT_NE(child, nullptr) << name;
  return child;
}

// From the first page through the agreement to the installation page.
void GoToInstallationPage(TFormUpgrade1& w) {
  QTest::mouseClick(w.Button1, Qt::LeftButton);
  w.CheckBox1->setChecked(true);
  QTest::mouseClick(w.Button1, Qt::LeftButton);
}

class WizardWindow : public testing::Test {
 protected:
  WizardWindow() {
    EXPECT_TRUE(t.InstallSuite());
    Update(7, 3, 12, 0);
  }

  void Update(int major, int minor, int release, int build) {
    t.WriteFile(env().ProgramPath, "MZ" + test::VersionBlock(major, minor, release, build));
  }

  void Installed(int level, int build) {
    char body[160];
    std::snprintf(body, sizeof body,
                  "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700]\n"
                  "\"ServicePack\"=dword:%08x\n\"Build\"=dword:%08x\n",
                  level, build);
    t.WriteUserReg(body);
  }

  TFormUpgrade1& Open() {
    form = std::make_unique<TFormUpgrade1>();
    return *form;
  }

  // One database at 13, above the chain's last level, under an updater of
  // release 13 (one without changes of the schema): a run skips every row of
  // the chain. No backup: the run alone is looked at.
  void DatabaseAboveTwelve() {
    Update(7, 3, 13, 0);
    base.emplace(env().Setting.File.BaseDb, test::VersionRecord(13));
    env().NoBackup = true;
  }

  test::TestEnv t;
  std::optional<test::ScratchDatabase> base;
  test::MessageBoxes boxes;
  std::unique_ptr<TFormUpgrade1> form;
};

TEST_F(WizardWindow, OffersTheWayForwardForTheSameRelease) {
  Installed(12, 0);
  auto& w = Open();
  EXPECT_EQ(w.windowTitle(), QString("Тамбрис. Обновление версии 7.12"));
  EXPECT_EQ(w.size(), QSize(558, 466));
  EXPECT_EQ(test::MemoLines(Find<QPlainTextEdit>(w, "Memo1")),
            (Lines{"Текущая сборка: \t7.12.0", "У Вас установлены последние обновления",
                   "Вы можете установить их еще раз", "", "",
                   "Нажмите кн. Далее для продолжения установки"}));
  EXPECT_FALSE(Find<QPushButton>(w, "Button1")->isHidden());
  EXPECT_FALSE(Find<TGauge>(w, "Gauge1")->isHidden());
  EXPECT_FALSE(Find<QLabel>(w, "Label2")->isHidden());
  EXPECT_EQ(Find<QStackedWidget>(w, "PageControl1")->currentIndex(), 0);
  EXPECT_EQ(w.Timer1Tag, 0);
  EXPECT_EQ(env().Ui, static_cast<platform::UserInterface*>(&w));
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(0));
  EXPECT_THAT(t.Clock.sleeps, ElementsAre(milliseconds(50)));
}

TEST_F(WizardWindow, RefusalLeavesOnlyExitAndNews) {
  struct Case {
    const char* name;
    int major, level;
    const char* last;
    bool newerDatabase = false;  // Base.fdb at 13
  };
  const Case cases[] = {
      {"newer level installed", 7, 13, "Файл содержит следующую сборку: 7.12.0"},
      {"update below 7", 6, 0, "Файл содержит следующую сборку: 6.12.0"},
      {"newer database, no level installed", 7, 0, "Файл содержит следующую сборку: 7.12.0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Update(c.major, 3, 12, 0);
    Installed(c.level, 0);
    if (c.newerDatabase) base.emplace(env().Setting.File.BaseDb, test::VersionRecord(13));
    auto& w = Open();
    EXPECT_EQ(test::MemoLines(w.Memo1).back(), c.last);
    EXPECT_TRUE(w.Button1->isHidden());
    EXPECT_TRUE(w.Gauge1->isHidden());
    EXPECT_TRUE(w.Label2->isHidden());
    EXPECT_FALSE(w.Button2->isHidden());
    EXPECT_FALSE(w.Button3->isHidden());
    EXPECT_EQ(w.windowTitle(), QString("Модернизация"));
  }
}

TEST_F(WizardWindow, PagesGoForwardOnlyThroughTheAgreement) {
  Installed(0, 0);
  auto& w = Open();
  w.show();
  QTest::mouseClick(w.Button1, Qt::LeftButton);
  EXPECT_EQ(w.PageControl1->currentIndex(), 1);
  EXPECT_EQ(w.Panel1->text(), QString("   Лицензионное соглашение"));
  EXPECT_FALSE(w.Button1->isEnabled());
  EXPECT_FALSE(w.CheckBox1->isChecked());
  EXPECT_TRUE(w.Memo2->isReadOnly());
  EXPECT_TRUE(w.Memo2->toPlainText().contains("1024*768"));

  // Each tick enables Button1, each untick disables it again.
  for (bool ticked : {true, false, true, false, true}) {
    QTest::mouseClick(w.CheckBox1, Qt::LeftButton, {}, QPoint(6, w.CheckBox1->height() / 2));
    ASSERT_EQ(w.CheckBox1->isChecked(), ticked);
    EXPECT_EQ(w.Button1->isEnabled(), ticked);
  }

  QTest::mouseClick(w.Button1, Qt::LeftButton);
  EXPECT_EQ(w.PageControl1->currentIndex(), 2);
  EXPECT_EQ(w.Panel1->text(), QString("   Установка обновлений"));
  EXPECT_EQ(w.Button1->text(), QString("Установить"));
  EXPECT_EQ(w.Label2->text(), QString());
  EXPECT_EQ(test::MemoLines(w.Memo3),
            (Lines{"Всё готово для установки обновлений",
                   "Для установки обновлений нажмите кн. \"Установить\"",
                   "Если Вы передумали - нажмите кн. \"Выход\"",
                   "Какие изменения в программе узнаете, если нажмёте кн. \"Новости\"", ""}));
}

TEST_F(WizardWindow, ExitClosesTheWindowAndLogsEvent9Once) {
  Installed(12, 0);
  auto& w = Open();
  w.show();
  QTest::mouseClick(w.Button2, Qt::LeftButton);
  EXPECT_FALSE(w.isVisible());
  w.close();
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(0, 9));
}

// An update whose own release has news (7.x.2.0): the News button is
// emphasised on the first activation only, and then blinks.
TEST_F(WizardWindow, NewsButtonIsEmphasisedOnceAndBlinks) {
  Update(7, 3, 2, 0);
  Installed(0, 0);
  auto& w = Open();
  ASSERT_EQ(w.Timer1Tag, 1);
  EXPECT_FALSE(w.Timer1->isActive());
  for (int i = 0; i < 3; ++i) {
    QEvent activate(QEvent::WindowActivate);
    QApplication::sendEvent(&w, &activate);
  }
  EXPECT_EQ(w.Button3->text(), QString("Новости !!!"));
  EXPECT_EQ(w.Button3->width(), 150);
  EXPECT_EQ(w.Button3->font().pixelSize(), 16);
  EXPECT_TRUE(w.Timer1->isActive());
  EXPECT_EQ(w.Timer1->interval(), 500);

  const bool bold = w.Button3->font().bold();
  w.Timer1Timer();
  EXPECT_NE(w.Button3->font().bold(), bold);
  w.Timer1Timer();
  EXPECT_EQ(w.Button3->font().bold(), bold);
  EXPECT_TRUE(w.Timer1->isActive());
}

TEST_F(WizardWindow, NoEmphasisWithoutNewsForTheRelease) {
  Installed(0, 0);
  auto& w = Open();
  QEvent activate(QEvent::WindowActivate);
  QApplication::sendEvent(&w, &activate);
  EXPECT_EQ(w.Button3->text(), QString("Новости"));
  EXPECT_EQ(w.Button3->width(), 75);
  EXPECT_FALSE(w.Timer1->isActive());
}

TEST_F(WizardWindow, NewsButtonOpensTheNewsWindowModally) {
  Installed(12, 0);
  auto& w = Open();
  w.show();
  bool opened = false;
  QTimer::singleShot(0, [&] {
    auto* news = qobject_cast<TFormUpgrade2*>(QApplication::activeModalWidget());
    opened = news != nullptr && news->parentWidget() == &w;
    if (news) news->close();
  });
  QTest::mouseClick(w.Button3, Qt::LeftButton);
  EXPECT_TRUE(opened);
}

// The run reports through the window: Label2, Memo3 and Gauge1.
TEST_F(WizardWindow, TheRunsReportAppearsOnTheInstallationPage) {
  Installed(12, 0);
  auto& w = Open();
  env().Ui->ShowStepText(" Установка Service Pack 05");
  EXPECT_EQ(w.Label2->text(), QString(" Установка Service Pack 05"));
  env().Progress.SetMaximum(549);
  env().Progress.SetPosition(21);
  EXPECT_EQ(w.Gauge1->MaxValue(), 549);
  EXPECT_EQ(w.Gauge1->Progress(), 21);
  env().Ui->AppendReportLine("549-549");
  EXPECT_THAT(test::MemoLines(w.Memo3), ElementsAre("549-549"));
  env().Ui->ShowMessage("Установка невозможна\rКод: sp.05");
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, QString("Установка невозможна\nКод: sp.05"));
  EXPECT_FALSE(boxes.shown[0].question);
  boxes.answers.push_back(false);
  EXPECT_FALSE(env().Ui->AskYesNo("Продолжить установку?", "upgrade 7.10 h"));
  EXPECT_TRUE(boxes.shown.back().question);
  env().Ui->SetBusy(true);
  ASSERT_NE(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
  env().Ui->SetBusy(false);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Diagnostic mode with every database above 12: every row is skipped, the
// count check says "Всё ОК" and the window closes, which ends the program.
TEST_F(WizardWindow, DiagnosticRunChecksTheCountAndClosesTheWindow) {
  env().Setting.DiagnosticMode = true;
  DatabaseAboveTwelve();
  Installed(0, 0);
  auto& w = Open();
  w.show();
  GoToInstallationPage(w);
  QTest::mouseClick(w.Button1, Qt::LeftButton);  // "Установить"
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text, QString("Всё ОК"));
  EXPECT_FALSE(w.isVisible());
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(0, 3, 9));
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 0);
}

// A stop asked for during the run (Ctrl-C, SIGTERM): the run ends before the
// program files, says so, and the window closes, which ends the program.
TEST_F(WizardWindow, AStopDuringTheRunEndsItBeforeTheFilesAndClosesTheWindow) {
  DatabaseAboveTwelve();
  Installed(0, 0);
  auto& w = Open();
  w.show();
  GoToInstallationPage(w);
  env().StopRequested = [] { return true; };
  QTest::mouseClick(w.Button1, Qt::LeftButton);  // "Установить"
  ASSERT_EQ(boxes.shown.size(), 1u);
  EXPECT_EQ(boxes.shown[0].text,
            QString("Установка прервана\nПри следующем запуске она продолжится с того места, "
                    "где остановилась"));
  EXPECT_FALSE(w.isVisible());
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(0, 3, 9));
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 0);
}

// A close asked for while the run works (the title bar, Alt+F4) does not
// end it half-way: the window stays shown until the run has returned, and
// closes then, its event 9 after the run's own.
TEST_F(WizardWindow, ACloseDuringTheRunWaitsForItsEnd) {
  DatabaseAboveTwelve();
  Installed(0, 0);
  auto& w = Open();
  w.show();
  GoToInstallationPage(w);
  std::optional<bool> shownAfterClose;
  // The run asks between its steps whether to stop: the close comes then.
  env().StopRequested = [&] {
    if (!shownAfterClose) {
      w.close();
      shownAfterClose = w.isVisible();
    }
    return false;
  };
  QTest::mouseClick(w.Button1, Qt::LeftButton);  // "Установить"
  ASSERT_TRUE(shownAfterClose.has_value());
  EXPECT_TRUE(*shownAfterClose);
  EXPECT_THAT(test::MemoLines(w.Memo3), Contains("Обновление версии 7.00 успешно завершено"));
  EXPECT_FALSE(w.isVisible());
  // The program files were written (5xx) and the run ended (4) before the close.
  EXPECT_THAT(test::LoggedCodes(), ElementsAre(0, 3, 504, 535, 503, 532, 501, 4, 9));
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 13);
}

// A No to the old-server question while the database list is read: the
// wizard is not made, and the start-up ends before anything is changed.
TEST_F(WizardWindow, ANoToTheOldServerQuestionLeavesNoWizard) {
  Installed(0, 0);
  FirebirdVersion = 0;
  env().ServerVersionSource = [](const std::string&, const std::string&) {
    return std::string("LI-V2.1.7.18553 Firebird 2.1");
  };
  boxes.answers.push_back(false);
  EXPECT_THROW(Open(), InstallationDeclined);
  env().ServerVersionSource = nullptr;
  FirebirdVersion = 0;
  ASSERT_EQ(boxes.shown.size(), 2u);
  EXPECT_TRUE(boxes.shown[0].text.startsWith("У Вас устаревшая версия Firebird 2.1\n\n"));
  EXPECT_EQ(boxes.shown[1].text, QString("Продолжить установку?"));
  EXPECT_TRUE(boxes.shown[1].question);
  EXPECT_EQ(env().Ui, &t.Ui);
}

// The whole way through the window on a demo installation at level 0.
class WizardOnDemo : public testing::Test {
 protected:
  void SetUp() override {
    // As the program's start-up sets them (the check of the environment,
    // which this test goes past): the embedded engine takes the backup's
    // Cyrillic path by them, whatever locale the test was started in.
    SetTextFormats();
    demo = test::MakeDemoInstallation(t.Path("inst"));
    std::filesystem::copy_file(demo.RegistryDir + "machine.reg",
                               t.Registry->FileOf(platform::Hive::LocalMachine),
                               std::filesystem::copy_options::overwrite_existing);
    env().InstallationNumber = demo.Number;
    env().Setting.StartYear = 2024;
    ASSERT_TRUE(ReadInstallRegistry(kVariant));
    ASSERT_TRUE(t.Files.ForceDirectories(env().Setting.Dir.DirInfo));
    ASSERT_TRUE(BuildCatalogue());
    t.WriteFile(env().ProgramPath, "MZ" + test::VersionBlock(7, 3, 12, 0));
  }

  test::TestEnv t;
  test::MessageBoxes boxes;
  test::DemoInstallation demo;
};

TEST_F(WizardOnDemo, InstallsAndReportsSuccess) {
  env().NoBackup = false;
  TFormUpgrade1 w;
  w.show();
  EXPECT_THAT(test::MemoLines(w.Memo1), Contains("Config.fdb:     сборка (7.00.000)"));
  GoToInstallationPage(w);
  QTest::mouseClick(w.Button1, Qt::LeftButton);  // "Установить"

  const Lines memo3 = test::MemoLines(w.Memo3);
  // The pre-flight's verdicts and the backup, on the page before the chain.
  const auto preflight = std::find(memo3.begin(), memo3.end(), "Проверка перед установкой:");
  const auto chainEnd = std::find(memo3.begin(), memo3.end(), "549-549");
  EXPECT_LT(preflight, chainEnd);
  EXPECT_THAT(memo3,
              Contains(StartsWith("  BaseDb (" + demo.BaseDb + "): других подключений нет")));
  const std::string backupRoot = demo.DirBase + "Версия/700/Info/backup/";
  const auto backup = std::find_if(memo3.begin(), memo3.end(), [&](const std::string& line) {
    return line.rfind("Резервная копия баз данных: " + backupRoot, 0) == 0;
  });
  ASSERT_NE(backup, memo3.end());
  EXPECT_TRUE(std::filesystem::exists(backup->substr(backup->find(backupRoot)) + "manifest.txt"));
  EXPECT_THAT(memo3, Contains("549-549"));
  EXPECT_THAT(memo3, Contains("Обновление версии 7.00 успешно завершено"));
  EXPECT_EQ(memo3.back(), "Установлена следующая конфигурация: ServicePack: 12, Build: 0");
  EXPECT_TRUE(boxes.shown.empty()) << boxes.shown.size() << " message box(es)";
  EXPECT_TRUE(w.Button1->isHidden());
  EXPECT_EQ(w.Gauge1->Progress(), 0);
  EXPECT_EQ(w.Label2->text(), QString());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 12);
  EXPECT_EQ(test::IsqlValue(demo.BaseDb, "SELECT ServicePack FROM tb_Setting;", demo.User), "12");
}

}  // namespace
}  // namespace tb
