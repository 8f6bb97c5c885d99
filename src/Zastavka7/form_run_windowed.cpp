/*
 * Runs the start-up inside a Qt application, with a Qt message interface in the environment for
 * the whole run. The event loop runs only when RunStartup asks for it. The exit code is 1 on a
 * failed start-up, otherwise 0 or the loop's result.
 */
#include <QApplication>
#include <memory>

#include "Zastavka7/form_zastavka7.h"
#include "Zastavka7/zastavka.h"
#include "Zastavka7/zastavka_gui.h"
#include "a_Upgrade7/form_ui.h"
#include "a_Upgrade7/form_upgrade1.h"
#include "all_Procedura/env.h"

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
      [&] { wizard = std::make_unique<TFormUpgrade1>(); });

  int code = result == StartupResult::Failed ? 1 : 0;
  if (result == StartupResult::RunMessageLoop) {
    wizard->show();
    code = QApplication::exec();
  }
  // The wizard ends while the QApplication still lives, and before the previous interface is put
  // back.
  wizard.reset();
  env().Ui = previous;
  return code;
}

}  // namespace tb
