/*
 * Builds the start-up splash: a borderless topmost popup with two centred big-font lines, a small
 * step-text label and a progress bar, its border drawn as a raised edge in WM_PAINT. Win32Splash
 * drives it for the start-up sequence. Show sets the bar's range to the step count and shows the
 * box without taking focus, AddProgress advances the bar, ShowStepText relabels the small line,
 * and Hide hides the box. The form's destructor destroys the window first and then its fonts.
 */
#include "ui/win32/splash_window.h"

#include <commctrl.h>

#include "ui/win32/win32_user_interface.h"

namespace tb {

namespace {

constexpr int kClientWidth = 384;
constexpr int kClientHeight = 133;

HWND MakeLabel(HWND parent, const wchar_t* text, int x, int y, int w, int h, DWORD align,
               HFONT font) {
  HWND label = CreateWindowExW(0, L"STATIC", text, WS_CHILD | WS_VISIBLE | align, x, y, w, h,
                               parent, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(label, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return label;
}

// The width a label needs for its text in its font, as an auto-sized label has.
int TextWidth(HWND label, const std::wstring& text) {
  HDC dc = GetDC(label);
  // The label's own font must be selected, because a fresh DC measures with the system font; the
  // old object goes back before the DC is released.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(label, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  return size.cx;
}

}  // namespace

TFormZastavka7::TFormZastavka7() {
  InitWindowControls();
  RegisterWindowClass(kClassName, WindowProc);
  big_ = MakeFont(L"Arial", 16);
  small_ = MakeFont(L"Arial", 11);
  // A WS_POPUP window has no frame, so its client area is the full 384 by 133.
  hwnd_ = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, kClassName, L"", WS_POPUP, 0, 0,
                          kClientWidth, kClientHeight, nullptr, nullptr, GetModuleHandleW(nullptr),
                          nullptr);
  // Centred over the two text lines like the suite's labels, wider than
  // their design width so that this font fits.
  Label1 = MakeLabel(hwnd_, L"Пожалуйста, подождите.", 0, 16, kClientWidth, 18, SS_CENTER, big_);
  Label2 = MakeLabel(hwnd_, L"Идет проверка системы...", 0, 40, kClientWidth, 18, SS_CENTER, big_);
  Label3 = MakeLabel(hwnd_, L"...", 8, 92, 40, 14, SS_LEFT, small_);
  // Worked: y = 133 - 2 - 20 = 111, and x 2 plus width 380 leaves 2 pixels on each side of the
  // 384-wide box.
  Gauge1 = MakeGauge(hwnd_, 2, kClientHeight - 2 - 20, 380, 20);
  CentreOnScreen(hwnd_);
  FormCreate();
}

TFormZastavka7::~TFormZastavka7() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  DeleteObject(big_);
  DeleteObject(small_);
}

void TFormZastavka7::FormCreate() {
  SetStepText("проверка системы ...");
}

void TFormZastavka7::SetStepText(std::string_view text) {
  const std::wstring wide = WideText(text);
  SetWindowTextW(Label3, wide.c_str());
  // The label starts only 40 pixels wide, so it is resized to its text plus 2 pixels to keep the
  // text from being cut.
  SetWindowPos(Label3, nullptr, 0, 0, TextWidth(Label3, wide) + 2, 14,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Repaints at once instead of waiting for the next WM_PAINT from a message loop.
  UpdateWindow(Label3);
}

LRESULT CALLBACK TFormZastavka7::WindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_PAINT) {
    // The raised panel that fills the box.
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(hwnd, &ps);
    RECT r;
    GetClientRect(hwnd, &r);
    DrawEdge(dc, &r, EDGE_RAISED, BF_RECT);
    EndPaint(hwnd, &ps);
    return 0;
  }
  return DefWindowProcW(hwnd, message, w, l);
}

void Win32Splash::Show(int steps) {
  HWND hwnd = form_.Handle();
  SendMessageW(form_.Gauge1, PBM_SETRANGE32, 0, steps);
  SendMessageW(form_.Gauge1, PBM_SETPOS, 0, 0);
  ShowWindow(hwnd, SW_SHOWNOACTIVATE);
  UpdateWindow(hwnd);
}

void Win32Splash::AddProgress(int n) {
  SendMessageW(form_.Gauge1, PBM_DELTAPOS, static_cast<WPARAM>(n), 0);
  UpdateWindow(form_.Gauge1);
}

void Win32Splash::ShowStepText(std::string_view text) {
  form_.SetStepText(text);
}

void Win32Splash::Hide() {
  ShowWindow(form_.Handle(), SW_HIDE);
}

}  // namespace tb
