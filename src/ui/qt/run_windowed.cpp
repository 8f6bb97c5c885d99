/*
 * Creates the application, makes a QtUserInterface the environment's interface for the start-up
 * checks, and runs the start-up sequence with factories for the splash and the wizard. The message
 * loop is entered only when the sequence asks for it. The exit code is 1 on failure, otherwise 0
 * or the loop's own code.
 */
#include <QApplication>
#include <memory>

#include "installation/env.h"
#include "startup/startup_sequence.h"
#include "ui/qt/qt_user_interface.h"
#include "ui/qt/run_windowed.h"
#include "ui/qt/splash_window.h"
#include "ui/qt/wizard_window.h"

namespace tb {

int RunWindowed(int& argc, char** argv, const std::vector<std::string>& startArgs) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(kAppTitle));

  // Messages of the checks before the wizard exists; the wizard takes over
  // while it lives.
  QtUserInterface ui;
  platform::UserInterface* previous = std::exchange(env().Ui, &ui);

  std::unique_ptr<TFormUpgrade1> wizard;
  const StartupResult result = RunStartup(
      startArgs, [] { return std::make_unique<QtSplash>(); },
      [&] {
        wizard = std::make_unique<TFormUpgrade1>();
        return true;
      });

  int code = result == StartupResult::Failed ? 1 : 0;
  if (result == StartupResult::RunMessageLoop) {
    wizard->show();
    code = QApplication::exec();
  }
  // The wizard is destroyed before the interface is restored and before the application goes. Its
  // destructor first puts back &ui, which it had replaced, and the next line then restores the
  // interface from before.
  wizard.reset();
  env().Ui = previous;
  return code;
}

}  // namespace tb
