/*
 * Builds the news window: a tab control filling the client area, with a read-only multi-line edit
 * box laid over its display area, and reaches the object through the window's user data. The
 * constructor creates both controls, lays them out and fills the tabs from UpgradeNewTabs(); each
 * tab change refills the box from NewsLines() for that tab's caption. ShowNews runs its own
 * message loop while the window is visible. Closing only hides the window, so that loop ends and
 * the destructor then destroys it.
 */
#include "ui/win32/news_window.h"

#include <commctrl.h>

#include <string>

#include "run/news_table.h"
#include "ui/win32/win32_user_interface.h"

namespace tb {

namespace {

constexpr int kOuterWidth = 569;
constexpr int kOuterHeight = 560;

}  // namespace

TFormUpgrade2::TFormUpgrade2(HWND owner) {
  InitWindowControls();
  RegisterWindowClass(kClassName, WindowProc);
  font_ = MakeFont(L"Arial", 11);
  // Passing this as the creation parameter lets WindowProc store it at WM_NCCREATE; a WM_SIZE sent
  // during this call finds Memo1 still null and skips Layout.
  hwnd_ = CreateWindowExW(WS_EX_DLGMODALFRAME, kClassName, L"Новости",
                          WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MAXIMIZEBOX,
                          CW_USEDEFAULT, CW_USEDEFAULT, kOuterWidth, kOuterHeight, owner, nullptr,
                          GetModuleHandleW(nullptr), this);
  TabControl1 = CreateWindowExW(0, WC_TABCONTROLW, nullptr,
                                WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_TABSTOP, 0, 0, 0, 0,
                                hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(TabControl1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  Memo1 = CreateWindowExW(
      WS_EX_CLIENTEDGE, L"EDIT", nullptr,
      WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL, 0, 0, 0, 0,
      hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
  SendMessageW(Memo1, WM_SETFONT, reinterpret_cast<WPARAM>(font_), FALSE);
  // A limit of zero lifts the edit control's default text limit, so long news texts are not cut.
  SendMessageW(Memo1, EM_SETLIMITTEXT, 0, 0);
  Layout();
  CentreOnScreen(hwnd_);
  FormCreate();
}

TFormUpgrade2::~TFormUpgrade2() {
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  DeleteObject(font_);
}

void TFormUpgrade2::FormCreate() {
  SendMessageW(TabControl1, TCM_DELETEALLITEMS, 0, 0);
  int index = 0;
  for (const auto& tab : UpgradeNewTabs()) {
    std::wstring caption = WideText(tab.Caption);
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = caption.data();
    SendMessageW(TabControl1, TCM_INSERTITEMW, static_cast<WPARAM>(index++),
                 reinterpret_cast<LPARAM>(&item));
  }
  // After the loop, index equals the number of tabs, so the last tab inserted is the one selected.
  SendMessageW(TabControl1, TCM_SETCURSEL, static_cast<WPARAM>(index - 1), 0);  // "SP 5"
  // TCM_SETCURSEL sends no TCN_SELCHANGE, so the box is filled here directly.
  TabControl1Change();
}

void TFormUpgrade2::TabControl1Change() {
  const auto index = static_cast<int>(SendMessageW(TabControl1, TCM_GETCURSEL, 0, 0));
  std::string text;
  // With no tab selected, the box is cleared.
  if (index >= 0) {
    // Captions longer than 63 characters come back cut to fit this buffer.
    wchar_t caption[64]{};
    TCITEMW item{};
    item.mask = TCIF_TEXT;
    item.pszText = caption;
    item.cchTextMax = static_cast<int>(std::size(caption));
    SendMessageW(TabControl1, TCM_GETITEMW, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
    bool first = true;
    for (const auto& line : NewsLines(Utf8Text(caption))) {
      if (!first) text += "\r\n";
      first = false;
      text += line;
    }
  }
  SetWindowTextW(Memo1, WideText(text).c_str());
}

void TFormUpgrade2::Layout() {
  RECT client{};
  GetClientRect(hwnd_, &client);
  InflateRect(&client, -2, -2);
  MoveWindow(TabControl1, client.left, client.top, client.right - client.left,
             client.bottom - client.top, TRUE);
  RECT page = client;
  // FALSE asks for the display area inside the tabs, given the window rectangle.
  SendMessageW(TabControl1, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
  InflateRect(&page, -2, -2);
  MoveWindow(Memo1, page.left, page.top, page.right - page.left, page.bottom - page.top, TRUE);
  // The box is a sibling of the tab control, not its child; raising it to the top keeps it drawn
  // over the tab control's page.
  SetWindowPos(Memo1, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

LRESULT CALLBACK TFormUpgrade2::WindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TFormUpgrade2*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  switch (message) {
    case WM_SIZE:
      if (self && self->Memo1) self->Layout();
      return 0;
    case WM_NOTIFY:
      // TCN_SELCHANGE arrives after the new tab is selected, so TCM_GETCURSEL in TabControl1Change
      // reads the new one.
      if (self && reinterpret_cast<NMHDR*>(l)->code == TCN_SELCHANGE) {
        self->TabControl1Change();
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      // The read-only text box takes the window colour, as a read-only edit does.
      SetBkColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_BTNFACE));
      return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CLOSE:
      // Hiding instead of destroying ends the loop in ShowNews; the destructor destroys the
      // window.
      ShowWindow(hwnd, SW_HIDE);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd, message, w, l);
}

void ShowNews(HWND owner) {
  TFormUpgrade2 form(owner);
  HWND hwnd = form.Handle();
  // A disabled owner takes no input, which makes the news window modal.
  if (owner) EnableWindow(owner, FALSE);
  ShowWindow(hwnd, SW_SHOW);
  SetFocus(form.Memo1);
  // The window's own loop until it is closed (hidden); a quit for the
  // program's loop passes on to it.
  MSG msg;
  while (IsWindowVisible(hwnd)) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got <= 0) {
      // GetMessageW returned 0 for WM_QUIT, which this loop has consumed; posting it again lets
      // the outer loop end too. A -1 error just ends this loop.
      if (got == 0) PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (!IsDialogMessageW(hwnd, &msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  if (owner) {
    // The owner is re-enabled before the form's destructor runs, so it can take activation when
    // the news window goes.
    EnableWindow(owner, TRUE);
    SetActiveWindow(owner);
  }
}

}  // namespace tb
