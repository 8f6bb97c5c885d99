// Shows each native window of the updater in turn (the splash, the three
// wizard pages, the news window) on this machine's services and an empty
// installation, and lets scripts/screenshots-windows take its picture: for
// each window it writes OUTPUT_DIR\<name>.ready holding the window's X11 id
// and waits until the script has removed that file. Message boxes are
// answered with OK/Yes so that the tool never waits for a person.
#include "platform/win32/windows_api.h"
// clang-format off: the common controls need windows.h first.
#include <commctrl.h>
// clang-format on

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "app/real_platform.h"
#include "installation/env.h"
#include "stand_in_client.h"
#include "ui/win32/news_window.h"
#include "ui/win32/splash_window.h"
#include "ui/win32/win32_user_interface.h"
#include "ui/win32/wizard_window.h"

namespace {

// Pauses only make pictures slower.
class NoPauseClock : public tb::platform::SystemClock {
 public:
  void Sleep(std::chrono::milliseconds) override {}
};

void Pump(DWORD ms) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (GetTickCount64() < end) {
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
}

void CALLBACK AnswerBoxes(HWND, UINT, UINT_PTR, DWORD) {
  EnumThreadWindows(
      GetCurrentThreadId(),
      [](HWND hwnd, LPARAM) -> BOOL {
        wchar_t cls[16]{};
        GetClassNameW(hwnd, cls, 16);
        if (std::wstring(cls) != L"#32770" || !IsWindowVisible(hwnd)) return TRUE;
        const int button = GetDlgItem(hwnd, IDYES) ? IDYES : IDOK;
        std::fprintf(stderr, "message box: %s\n", tb::WindowText(GetDlgItem(hwnd, 0xFFFF)).c_str());
        PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(hwnd, button)));
        return TRUE;
      },
      0);
}

bool Save(HWND hwnd, const std::filesystem::path& dir, const char* name) {
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  Pump(400);
  const auto x11 = reinterpret_cast<std::uintptr_t>(GetPropW(hwnd, L"__wine_x11_whole_window"));
  const std::filesystem::path ready = dir / (std::string(name) + ".ready");
  std::ofstream(ready) << x11 << "\n";
  for (int i = 0; i < 1500 && std::filesystem::exists(ready); ++i) Pump(20);
  const bool ok = x11 != 0 && !std::filesystem::exists(ready);
  std::fprintf(stderr, "%s %s\n", ok ? "taken" : "NOT TAKEN", name);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tb_win32_screenshots OUTPUT_DIR SCRATCH_DIR\n");
    return 2;
  }
  const std::filesystem::path out(argv[1]);
  // Both folders have plain ASCII names: a narrow path is not UTF-8 here.
  const std::string scratch = std::string(argv[2]) + "\\";
  tb::InitWindowControls();

  tb::RealPlatform platform;
  NoPauseClock clock;
  tb::Win32UserInterface ui;
  auto& e = tb::env();
  platform.InstallInto(e);
  e.Clock = &clock;
  e.Ui = &ui;
  e.Setting.Dir.DirProgram = scratch;
  e.Setting.Dir.DirInfo = scratch + "info\\";
  e.Setting.File.LogFile = e.Setting.Dir.DirInfo + "upgrade.log";
  e.Setting.Dir.BasePath = scratch + "base\\";
  e.Files->ForceDirectories(e.Setting.Dir.DirInfo);
  tb::test::PlaceStandInClient(scratch);
  SetTimer(nullptr, 0, 50, AnswerBoxes);

  bool ok = true;
  {
    tb::Win32Splash splash;
    splash.Show(3);
    splash.AddProgress(2);
    splash.ShowStepText("проверка установок");
    ok &= Save(splash.Form().Handle(), out, "splash");
  }
  {
    tb::TFormUpgrade1 wizard;
    ok &= Save(wizard.Handle(), out, "wizard-1-start");
    SendMessageW(wizard.Button1, BM_CLICK, 0, 0);
    SendMessageW(wizard.CheckBox1, BM_CLICK, 0, 0);
    ok &= Save(wizard.Handle(), out, "wizard-2-licence");
    SendMessageW(wizard.Button1, BM_CLICK, 0, 0);
    ok &= Save(wizard.Handle(), out, "wizard-3-install");
  }
  {
    tb::TFormUpgrade2 news;
    ok &= Save(news.Handle(), out, "news");
  }
  return ok ? 0 : 1;
}
