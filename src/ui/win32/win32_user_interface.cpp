#include "ui/win32/win32_user_interface.h"

#include <commctrl.h>

#include <cwchar>

#include "installation/env.h"

namespace tb {

std::wstring WideText(std::string_view text) {
  const std::wstring wide = platform::win32::Wide(text);
  std::wstring out;
  out.reserve(wide.size() + 8);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i];
    if (c == L'\r' || c == L'\n') {
      out += L"\r\n";
      if (c == L'\r' && i + 1 < wide.size() && wide[i + 1] == L'\n') ++i;
    } else {
      out += c;
    }
  }
  return out;
}

std::string Utf8Text(std::wstring_view text) {
  return platform::win32::Utf8(text);
}

std::string WindowText(HWND hwnd) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return Utf8Text(text);
}

namespace {

BOOL CALLBACK FrontOwnWindow(HWND hwnd, LPARAM param) {
  if (!IsWindowVisible(hwnd) || GetWindowThreadProcessId(hwnd, nullptr) != GetCurrentThreadId())
    return TRUE;
  *reinterpret_cast<HWND*>(param) = hwnd;
  return FALSE;
}

// The frontmost visible window of this thread: the splash (topmost, never
// active), the wizard or the news window over it. A box it owns stands in
// front of it; one without an owner opened behind the topmost splash, and
// the operator saw only "Пожалуйста, подождите".
HWND FrontOwnWindow() {
  HWND front = nullptr;
  EnumWindows(FrontOwnWindow, reinterpret_cast<LPARAM>(&front));
  return front;
}

int Box(std::string_view text, std::string_view caption, UINT type) {
  HWND owner = FrontOwnWindow();
  // Without a window of its own the box keeps the thread's windows still.
  return MessageBoxW(owner, WideText(text).c_str(), WideText(caption).c_str(),
                     type | MB_SETFOREGROUND | (owner ? MB_APPLMODAL : MB_TASKMODAL));
}

}  // namespace

void ShowMessageBox(std::string_view text, std::string_view caption) {
  Box(text, caption, MB_OK);
}

bool AskMessageBox(std::string_view text, std::string_view caption) {
  return Box(text, caption, MB_YESNO) == IDYES;
}

void Win32UserInterface::ShowMessage(std::string_view text) {
  ShowMessageBox(text, kAppTitle);
}

bool Win32UserInterface::AskYesNo(std::string_view text, std::string_view caption) {
  return AskMessageBox(text, caption.empty() ? std::string_view(kAppTitle) : caption);
}

void Win32UserInterface::SetBusy(bool busy) {
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    previousCursor_ = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
  } else {
    SetCursor(previousCursor_ ? previousCursor_ : LoadCursorW(nullptr, IDC_ARROW));
  }
}

Win32UserInterface::~Win32UserInterface() {
  if (busy_) SetBusy(false);
}

void Win32UserInterface::ProcessMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // The quit belongs to the message loop that runs the wizard.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

std::optional<platform::ScreenSize> Win32UserInterface::PrimaryScreen() {
  // The display's mode, in physical pixels. The metrics a program that does
  // not declare itself aware of the screen's scale is given are divided by
  // it: 1280x800 at 150 % would read as 853x533 and be refused.
  DEVMODEW mode{};
  mode.dmSize = sizeof mode;
  if (EnumDisplaySettingsW(nullptr, ENUM_CURRENT_SETTINGS, &mode) && mode.dmPelsWidth > 0 &&
      mode.dmPelsHeight > 0) {
    return platform::ScreenSize{static_cast<int>(mode.dmPelsWidth),
                                static_cast<int>(mode.dmPelsHeight)};
  }
  return platform::ScreenSize{GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

bool Win32UserInterface::CtrlHeld() {
  return (GetAsyncKeyState(VK_CONTROL) & 0x8000) != 0;
}

void InitWindowControls() {
  INITCOMMONCONTROLSEX controls{sizeof(controls),
                                ICC_PROGRESS_CLASS | ICC_TAB_CLASSES | ICC_STANDARD_CLASSES};
  InitCommonControlsEx(&controls);
}

void RegisterWindowClass(const wchar_t* name, WNDPROC proc) {
  WNDCLASSW c{};
  if (GetClassInfoW(GetModuleHandleW(nullptr), name, &c)) return;
  c.lpfnWndProc = proc;
  c.hInstance = GetModuleHandleW(nullptr);
  c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // The program's own icon (resource 1) where it carries one.
  c.hIcon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1));
  if (!c.hIcon) c.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
  c.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  c.lpszClassName = name;
  RegisterClassW(&c);
}

HWND MakeGauge(HWND parent, int x, int y, int width, int height) {
  HWND gauge =
      CreateWindowExW(0, PROGRESS_CLASSW, nullptr, WS_CHILD | WS_VISIBLE | PBS_SMOOTH, x, y, width,
                      height, parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(gauge, PBM_SETRANGE32, 0, 100);
  return gauge;
}

HFONT MakeFont(const wchar_t* face, int pixels, bool bold) {
  return CreateFontW(-pixels, 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                     RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY,
                     DEFAULT_PITCH | FF_SWISS, face);
}

namespace {

int CALLBACK FaceFound(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
  *reinterpret_cast<bool*>(found) = true;
  return 0;
}

bool FontInstalled(const wchar_t* face) {
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  wcsncpy(wanted.lfFaceName, face, LF_FACESIZE - 1);
  bool found = false;
  HDC dc = GetDC(nullptr);
  EnumFontFamiliesExW(dc, &wanted, FaceFound, reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, dc);
  return found;
}

}  // namespace

HFONT MakeNarrowFont(int pixels, bool bold) {
  if (FontInstalled(L"Arial Narrow")) return MakeFont(L"Arial Narrow", pixels, bold);
  // Arial Narrow's letters are about 82 % of Arial's width.
  HFONT arial = MakeFont(L"Arial", pixels, bold);
  TEXTMETRICW metrics{};
  HDC dc = GetDC(nullptr);
  HGDIOBJ old = SelectObject(dc, arial);
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(arial);
  return CreateFontW(-pixels, metrics.tmAveCharWidth * 82 / 100, 0, 0, bold ? FW_BOLD : FW_NORMAL,
                     FALSE, FALSE, FALSE, RUSSIAN_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"Arial");
}

void CentreOnScreen(HWND hwnd) {
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT window{};
  GetWindowRect(hwnd, &window);
  const int w = window.right - window.left;
  const int h = window.bottom - window.top;
  SetWindowPos(hwnd, nullptr, area.left + (area.right - area.left - w) / 2,
               area.top + (area.bottom - area.top - h) / 2, 0, 0,
               SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace tb
