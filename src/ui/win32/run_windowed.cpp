#include "ui/win32/run_windowed.h"

#include <memory>

#include "installation/env.h"
#include "startup/startup_sequence.h"
#include "ui/win32/splash_window.h"
#include "ui/win32/win32_user_interface.h"
#include "ui/win32/wizard_window.h"

namespace tb {

int RunWindowed(const std::vector<std::string>& startArgs) {
  // Started from the desktop, the program got a console window of its own
  // (it is a console program for the unattended mode): the operator sees
  // the windows alone. A console shared with a shell stays.
  DWORD processes[2];
  if (GetConsoleProcessList(processes, 2) == 1) FreeConsole();
  InitWindowControls();
  // Messages of the checks before the wizard exists; the wizard takes over
  // while it lives.
  Win32UserInterface ui;
  platform::UserInterface* previous = std::exchange(env().Ui, &ui);

  std::unique_ptr<TFormUpgrade1> wizard;
  const StartupResult result = RunStartup(
      startArgs, [] { return std::make_unique<Win32Splash>(); },
      [&] {
        wizard = std::make_unique<TFormUpgrade1>();
        return true;
      });

  int code = result == StartupResult::Failed ? 1 : 0;
  if (result == StartupResult::RunMessageLoop) {
    wizard->QuitOnClose(true);
    ShowWindow(wizard->Handle(), SW_SHOW);
    SetForegroundWindow(wizard->Handle());
    MSG msg;
    BOOL got;
    while ((got = GetMessageW(&msg, nullptr, 0, 0)) > 0) {
      if (!IsDialogMessageW(wizard->Handle(), &msg)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
      }
    }
    code = got == 0 ? static_cast<int>(msg.wParam) : 1;
  }
  wizard.reset();
  env().Ui = previous;
  return code;
}

}  // namespace tb
