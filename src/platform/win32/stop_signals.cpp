#include "platform/win32/stop_signals.h"

#include <cstdio>
#include <string_view>

#include "platform/console_text.h"
#include "platform/win32/windows_api.h"

namespace tb::platform {
namespace {

std::atomic<StopSignals*> current{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  StopSignals* s = current.load();
  return s && s->Handle(event) ? TRUE : FALSE;
}

void Say(std::string_view utf8) {
  WriteText(stderr, utf8);
}

constexpr wchar_t kSessionWindowClass[] = L"upgrade_7_12_h session end";
// Sent by SetRunUnderWay: the block reason belongs to the window's thread.
constexpr UINT kUnderWayMessage = WM_APP + 1;
// How long the session's end is held once Windows ends it anyway: about
// what it waits for a program before it offers to end it.
constexpr ULONGLONG kEndSessionWaitMs = 20000;

LRESULT CALLBACK SessionWindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  auto* self = reinterpret_cast<StopSignals*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_QUERYENDSESSION:
    case WM_ENDSESSION:
      if (self) return static_cast<LRESULT>(self->SessionEnding(message, w));
      break;
    case kUnderWayMessage:
      if (w) {
        ShutdownBlockReasonCreate(hwnd,
                                  L"Идёт обновление баз данных «Тамбрис»: оно "
                                  L"остановится, как только это безопасно");
      } else {
        ShutdownBlockReasonDestroy(hwnd);
      }
      return 0;
    case WM_CLOSE:
      DestroyWindow(hwnd);
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, w, l);
}

}  // namespace

StopSignals::StopSignals() {
  current = this;
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
  // The window exists before the run can begin.
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  sessionThread_ = std::thread([this, ready] { RunSessionWindow(ready); });
  WaitForSingleObject(ready, INFINITE);
  CloseHandle(ready);
}

StopSignals::~StopSignals() {
  if (HWND hwnd = static_cast<HWND>(window_.load())) PostMessageW(hwnd, WM_CLOSE, 0, 0);
  if (sessionThread_.joinable()) sessionThread_.join();
  SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
  current = nullptr;
}

void StopSignals::RunSessionWindow(void* ready) {
  WNDCLASSW c{};
  c.lpfnWndProc = SessionWindowProc;
  c.hInstance = GetModuleHandleW(nullptr);
  c.lpszClassName = kSessionWindowClass;
  RegisterClassW(&c);
  // Top-level and never shown: only top-level windows hear of the session's
  // end.
  HWND hwnd = CreateWindowExW(0, kSessionWindowClass, L"upgrade_7_12_h", WS_OVERLAPPED, 0, 0, 0, 0,
                              nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (hwnd) {
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    window_ = hwnd;
  }
  SetEvent(static_cast<HANDLE>(ready));
  if (!hwnd) return;
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  window_ = nullptr;
}

void StopSignals::SetRunUnderWay(bool underWay) {
  underWay_ = underWay;
  if (HWND hwnd = static_cast<HWND>(window_.load()))
    SendMessageW(hwnd, kUnderWayMessage, underWay ? 1 : 0, 0);
}

long long StopSignals::SessionEnding(unsigned message, unsigned long long wParam) {
  if (message == WM_QUERYENDSESSION) {
    if (!underWay_) return TRUE;
    if (!requested_.exchange(true)) {
      Say("\nЗавершение сеанса Windows: программа остановится, как только это безопасно\n");
    }
    return FALSE;
  }
  // WM_ENDSESSION: wParam says whether the session really ends.
  if (!wParam) return 0;
  requested_ = true;
  const ULONGLONG deadline = GetTickCount64() + kEndSessionWaitMs;
  while (underWay_ && GetTickCount64() < deadline) Sleep(50);
  return 0;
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
