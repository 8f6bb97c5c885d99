// Opens each window of the updater on an installation (the registry of
// $TAMBRIS_REGISTRY_DIR, a demo installation as scripts/demo makes it) and
// saves a picture of it: the splash, the three wizard pages, the report after
// a run and the news window. Message boxes are answered with OK/Yes and
// written to standard error, so that the tool never waits for a person.
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <cstdio>

#include "app/real_platform.h"
#include "installation/installation_all.h"
#include "platform/fakes/fakes.h"
#include "ui/qt/gauge_widget.h"
#include "ui/qt/news_window.h"
#include "ui/qt/qt_user_interface.h"
#include "ui/qt/splash_window.h"
#include "ui/qt/wizard_window.h"

namespace {

// Pauses only make pictures slower.
class NoPauseClock : public tb::platform::SystemClock {
 public:
  void Sleep(std::chrono::milliseconds) override {}
};

bool Save(QWidget& window, const QString& dir, const char* name) {
  window.show();
  window.raise();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const QString file = QDir(dir).filePath(QString::fromLatin1(name));
  const bool ok = window.grab().save(file, "PNG");
  std::fprintf(stderr, "%s %s\n", ok ? "saved" : "FAILED", qPrintable(file));
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(tb::kAppTitle));
  if (argc != 3) {
    std::fprintf(stderr, "usage: tb_screenshots OUTPUT_DIR INSTALLATION_NUMBER\n");
    return 2;
  }
  const QString out = QString::fromLocal8Bit(argv[1]);
  QDir().mkpath(out);

  // This machine's registry files and folders; nothing else of the machine
  // (its services, its other windows, programs) may change a picture.
  tb::RealPlatform platform;
  NoPauseClock clock;
  tb::platform::FakeServiceManager services;
  tb::platform::FakeWindowSystem windows;
  tb::platform::FakeProcessLauncher processes;
  tb::QtUserInterface ui;
  auto& e = tb::env();
  platform.InstallInto(e);
  e.Clock = &clock;
  e.Services = &services;
  e.Windows = &windows;
  e.Processes = &processes;
  e.Ui = &ui;
  e.InstallationNumber = std::atoi(argv[2]);
  tb::SetMessageBoxHandler([](const tb::MessageBoxRequest& box) {
    std::fprintf(stderr, "message box: %s\n", qPrintable(box.text));
    return true;
  });

  if (!tb::CheckEnvironment(tb::kVariant) || !tb::BuildCatalogue()) {
    std::fprintf(stderr, "the installation is not usable\n");
    return 1;
  }
  e.Files->ForceDirectories(e.Setting.Dir.DirInfo);

  bool ok = true;
  {
    tb::TFormZastavka7 splash;
    splash.Gauge1->SetMaxValue(3);
    splash.Gauge1->SetProgress(2);
    splash.Label3->setText(QStringLiteral("проверка установок"));
    splash.Label3->adjustSize();
    ok &= Save(splash, out, "splash.png");
  }
  {
    tb::TFormUpgrade1 wizard;
    ok &= Save(wizard, out, "wizard-1-start.png");
    QTest::mouseClick(wizard.Button1, Qt::LeftButton);
    wizard.CheckBox1->setChecked(true);
    ok &= Save(wizard, out, "wizard-2-licence.png");
    QTest::mouseClick(wizard.Button1, Qt::LeftButton);
    ok &= Save(wizard, out, "wizard-3-install.png");
    QTest::mouseClick(wizard.Button1, Qt::LeftButton);
    ok &= Save(wizard, out, "wizard-4-report.png");
    wizard.hide();
  }
  {
    tb::TFormUpgrade2 news;
    ok &= Save(news, out, "news.png");
  }
  return ok ? 0 : 1;
}
