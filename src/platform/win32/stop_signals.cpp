#include "platform/win32/stop_signals.h"

#include <cstdio>
#include <string_view>

#include "platform/win32/windows_api.h"

namespace tb::platform {
namespace {

std::atomic<StopSignals*> current{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  StopSignals* s = current.load();
  return s && s->Handle(event) ? TRUE : FALSE;
}

void Say(std::string_view utf8) {
  // WriteConsoleW shows Cyrillic whatever the console's code page; a
  // redirected stream gets the UTF-8 bytes.
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  const std::wstring wide = win32::Wide(utf8);
  DWORD done = 0;
  if (!WriteConsoleW(err, wide.data(), static_cast<DWORD>(wide.size()), &done, nullptr)) {
    WriteFile(err, utf8.data(), static_cast<DWORD>(utf8.size()), &done, nullptr);
  }
}

}  // namespace

StopSignals::StopSignals() {
  current = this;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignals::~StopSignals() {
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  current = nullptr;
}

bool StopSignals::Handle(unsigned long event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      if (!requested_.exchange(true)) {
        Say("\nПрерывание: программа остановится, как только это безопасно; "
            "повторное прерывание завершит её сразу\n");
        return true;
      }
      Say("\nПрограмма прервана\n");
      ExitProcess(130);
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      requested_ = true;
      // Windows ends the process once the handler returns (or after about
      // five seconds): the time until then is the run's to stop cleanly.
      Sleep(4500);
      return true;
    default:
      return false;
  }
}

}  // namespace tb::platform
