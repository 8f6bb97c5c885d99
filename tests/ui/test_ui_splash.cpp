/*
 * Checks the splash form's designed sizes, positions and texts, the gauge's fill and clamping, and
 * the start-up sequence with the real windows. In the last test RunStartup gets two callbacks: one
 * builds the splash and keeps a raw pointer to it, and the other records the splash's state at the
 * moment the wizard is made. After the run, the test expects the splash to be gone, the wizard
 * kept, and no message box shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <memory>

#include "gui_support.h"
#include "installation/env.h"
#include "startup/startup_sequence.h"
#include "support/test_env.h"
#include "ui/qt/gauge_widget.h"
#include "ui/qt/splash_window.h"
#include "ui/qt/wizard_window.h"

namespace tb {
namespace {

TEST(SplashWindow, ComponentsAsDesigned) {
  TFormZastavka7 form;
  EXPECT_EQ(form.size(), QSize(384, 133));
  EXPECT_TRUE(form.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
  auto* label1 = form.findChild<QLabel*>("Label1");
  auto* label2 = form.findChild<QLabel*>("Label2");
  auto* label3 = form.findChild<QLabel*>("Label3");
  auto* gauge = form.findChild<TGauge*>("Gauge1");
  ASSERT_TRUE(label1 && label2 && label3 && gauge);
  EXPECT_EQ(label1->text(), QString("Пожалуйста, подождите."));
  EXPECT_EQ(label1->pos(), QPoint(96, 16));
  // sizeHint width is what the text needs, so a narrower label would clip it.
  EXPECT_GE(label1->width(), label1->sizeHint().width());  // the whole text shows
  EXPECT_EQ(label2->text(), QString("Идет проверка системы..."));
  EXPECT_EQ(label2->pos(), QPoint(92, 40));
  EXPECT_GE(label2->width(), label2->sizeHint().width());
  EXPECT_EQ(label3->text(), QString("проверка системы ..."));
  EXPECT_EQ(label3->pos(), QPoint(8, 92));
  EXPECT_EQ(label3->font().pixelSize(), 11);
  EXPECT_EQ(gauge->size(), QSize(380, 20));
  // Maps the gauge's bottom edge into form coordinates; on a form 133 high, it must sit 2 pixels
  // above the lower edge.
  EXPECT_EQ(gauge->mapTo(&form, QPoint(0, gauge->height())).y(), 133 - 2);
  EXPECT_EQ(gauge->Progress(), 0);
}

// The gauge fills in green from the left up to its progress, and nothing else.
TEST(Gauge, FillsGreenUpToItsProgress) {
  TGauge gauge;
  gauge.resize(380, 20);
  gauge.SetMaxValue(4);
  gauge.SetProgress(1);
  const QImage image = gauge.grab().toImage();
  // At 1 of 4 on a 380-wide gauge, the fill reaches about 95 pixels, so x=40 lies inside it and
  // x=200 outside.
  const QColor filled = image.pixelColor(40, 10);
  const QColor empty = image.pixelColor(200, 10);
  EXPECT_GT(filled.green(), 120);
  EXPECT_LT(filled.red(), 60);
  EXPECT_EQ(empty, QColor(Qt::white));
  // 9 exceeds the maximum of 4, so progress stays at 4 and the fill covers x=370 near the right
  // end.
  gauge.SetProgress(9);  // held at the maximum
  EXPECT_EQ(gauge.Progress(), 4);
  EXPECT_EQ(gauge.grab().toImage().pixelColor(370, 10), filled);
}

// The sequence with the real splash and the real wizard: the splash stands at
// 3 of 3 with "загрузка ..." while the wizard is made, and is gone after.
TEST(StartupWindows, TheWizardBecomesTheMainWindowAfterTheSplash) {
  test::TestEnv t;
  ASSERT_TRUE(t.InstallSuite());
  t.WriteFile(env().Setting.File.BaseDb, "");  // a database to find; not one to open
  test::MessageBoxes boxes;
  env().ProgramPath = env().Setting.Dir.DirVersion + "upgrade_7_12_h";
  t.WriteFile(env().ProgramPath, "MZ" + test::VersionBlock(7, 3, 12, 0));

  // The pointer aims at the splash that the first callback hands over to RunStartup; the second
  // callback reads through it while the start-up still holds the splash.
  QtSplash* splash = nullptr;
  std::unique_ptr<TFormUpgrade1> wizard;
  int gaugeAtWizard = -1, gaugeMax = -1;
  bool splashVisible = false;
  QString label;
  const StartupResult result = RunStartup(
      {},
      [&] {
        auto s = std::make_unique<QtSplash>();
        splash = s.get();
        return s;
      },
      [&] {
        gaugeAtWizard = splash->Form()->Gauge1->Progress();
        gaugeMax = splash->Form()->Gauge1->MaxValue();
        splashVisible = splash->Form()->isVisible();
        label = splash->Form()->Label3->text();
        wizard = std::make_unique<TFormUpgrade1>();
        return true;
      });
  EXPECT_EQ(result, StartupResult::RunMessageLoop);
  EXPECT_EQ(gaugeAtWizard, 3);
  EXPECT_EQ(gaugeMax, 3);
  EXPECT_TRUE(splashVisible);
  EXPECT_EQ(label, QString("загрузка ..."));
  // Both the global splash pointer and the list of top-level widgets are checked, so neither a
  // stale pointer nor a window left alive can pass.
  EXPECT_EQ(ZastavkaWindow(), nullptr);
  for (QWidget* w : QApplication::topLevelWidgets()) {
    EXPECT_EQ(qobject_cast<TFormZastavka7*>(w), nullptr) << "the splash outlived the start-up";
  }
  ASSERT_NE(wizard, nullptr);
  EXPECT_FALSE(wizard->Button1->isHidden());
  EXPECT_TRUE(boxes.shown.empty());
}

}  // namespace
}  // namespace tb
