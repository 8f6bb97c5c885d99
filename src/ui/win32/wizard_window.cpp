/*
 * Builds the update wizard: one fixed-size window whose three pages share the area between the
 * painted header and the button bar. The pages are the start page's text box, the agreement with
 * its checkbox, and the installation report with its step label and gauge, and Draw shows only the
 * controls of flow_.View()'s page. The object installs itself as env().Ui for its lifetime, so
 * interface calls made through env() reach this window. The buttons feed flow_ through
 * PressForward, AgreementTicked and AnswerClose, and a forward press that returns StartRun runs
 * the installation inside the click handler. A 250 ms timer watches for a stop request, and a
 * second timer blinks the news button.
 */
#include "ui/win32/wizard_window.h"

#include <commctrl.h>
#include <richedit.h>

#include <chrono>
#include <iterator>
#include <utility>

#include "installation/env.h"
#include "run/first_page.h"
#include "run/installation_run.h"
#include "run/wizard_texts.h"
#include "ui/win32/news_window.h"

namespace tb {

namespace {

constexpr int kClientWidth = 558;
constexpr int kClientHeight = 466;
constexpr int kHeaderHeight = 81;
constexpr int kButtonBarHeight = 55;
constexpr int kPageTop = kHeaderHeight;
// Worked: 466 - 81 - 55 = 330 pixels for each page.
constexpr int kPageHeight = kClientHeight - kHeaderHeight - kButtonBarHeight;
// Worked: 466 - 55 + 16 = 427, the buttons' top edge.
constexpr int kButtonTop = kClientHeight - kButtonBarHeight + 16;

constexpr UINT_PTR kTimer1 = 1;
constexpr UINT_PTR kStopWatch = 2;

HWND Child(HWND parent, const wchar_t* cls, const wchar_t* text, DWORD style, int x, int y, int w,
           int h, HFONT font, DWORD exStyle = 0) {
  // WS_VISIBLE is not added here, so controls created without it stay hidden until Draw shows
  // them.
  HWND hwnd = CreateWindowExW(exStyle, cls, text, WS_CHILD | style, x, y, w, h, parent, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  return hwnd;
}

HWND Memo(HWND parent, int y, int height, bool scrollBar, HFONT font) {
  HWND memo = Child(parent, L"EDIT", L"",
                    ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | (scrollBar ? WS_VSCROLL : 0), 4,
                    y, kClientWidth - 8, height, font, WS_EX_CLIENTEDGE);
  SendMessageW(memo, EM_SETLIMITTEXT, 0, 0);
  return memo;
}

void AppendLine(HWND memo, std::string_view text) {
  std::wstring line = WideText(text);
  // A line break goes before every line but the first, so the box never starts with an empty line.
  if (GetWindowTextLengthW(memo) > 0) line.insert(0, L"\r\n");
  const auto end = static_cast<WPARAM>(GetWindowTextLengthW(memo));
  // Putting the caret at the end makes EM_REPLACESEL append, and the box scrolls to the new line.
  SendMessageW(memo, EM_SETSEL, end, static_cast<LPARAM>(end));
  SendMessageW(memo, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(line.c_str()));
  UpdateWindow(memo);
}

// The agreement in a rich edit box (its heading centred, the first line
// bold); a plain edit box where the rich edit library is missing.
HWND LicenceMemo(HWND parent, int y, int height, HFONT font) {
  // Loaded once per process; loading the library registers the rich edit window class used below.
  static const bool rich = platform::win32::LoadSystemLibrary(L"riched20.dll") != nullptr;
  const DWORD style = ES_MULTILINE | ES_READONLY | WS_VSCROLL | ES_AUTOVSCROLL;
  HWND memo = Child(parent, rich ? RICHEDIT_CLASSW : L"EDIT", L"", style, 4, y, kClientWidth - 8,
                    height, font, WS_EX_CLIENTEDGE);
  SetWindowTextW(memo, WideText(kLicenceAgreement).c_str());
  if (!rich) return memo;
  // The rich edit box breaks paragraphs with "\r" alone.
  LRESULT secondLineEnd = SendMessageW(memo, EM_LINEINDEX, 2, 0);
  if (secondLineEnd > 0) --secondLineEnd;
  SendMessageW(memo, EM_SETSEL, 0, secondLineEnd);
  PARAFORMAT centred{};
  centred.cbSize = sizeof(centred);
  centred.dwMask = PFM_ALIGNMENT;
  centred.wAlignment = PFA_CENTER;
  SendMessageW(memo, EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&centred));
  // EM_LINELENGTH for character 0 gives the length of the first line, so only that line turns
  // bold.
  const LRESULT firstLineEnd = SendMessageW(memo, EM_LINELENGTH, 0, 0);
  SendMessageW(memo, EM_SETSEL, 0, firstLineEnd);
  CHARFORMATW bold{};
  bold.cbSize = sizeof(bold);
  bold.dwMask = CFM_BOLD;
  bold.dwEffects = CFE_BOLD;
  SendMessageW(memo, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&bold));
  // Clears the selection and puts the caret at the start.
  SendMessageW(memo, EM_SETSEL, 0, 0);
  return memo;
}

// The suite's emblem: a window of four panes in a blue frame, with a green
// arrow for the update; drawn into the header's right corner.
void DrawEmblem(HDC dc, int left) {
  HPEN frame = CreatePen(PS_SOLID, 4, RGB(30, 70, 150));
  HBRUSH glass = CreateSolidBrush(RGB(170, 205, 245));
  HGDIOBJ oldPen = SelectObject(dc, frame);
  HGDIOBJ oldBrush = SelectObject(dc, glass);
  RoundRect(dc, left + 20, 12, left + 70, 70, 6, 6);
  HPEN bars = CreatePen(PS_SOLID, 3, RGB(30, 70, 150));
  SelectObject(dc, bars);
  MoveToEx(dc, left + 45, 12, nullptr);
  LineTo(dc, left + 45, 70);
  MoveToEx(dc, left + 20, 34, nullptr);
  LineTo(dc, left + 70, 34);
  HPEN edge = CreatePen(PS_SOLID, 1, RGB(0, 100, 0));
  HBRUSH green = CreateSolidBrush(RGB(40, 170, 40));
  SelectObject(dc, edge);
  SelectObject(dc, green);
  // Pointing up: the newer release.
  const POINT arrow[] = {{left + 68, 30}, {left + 84, 46}, {left + 76, 46}, {left + 76, 62},
                         {left + 60, 62}, {left + 60, 46}, {left + 52, 46}};
  // Worked with left = 464 (558 - 94): the arrow's tip is at x 532, y 30, and its right wing
  // reaches x 548, inside the 558-wide header.
  Polygon(dc, arrow, static_cast<int>(std::size(arrow)));
  // The old pen and brush go back first, because a GDI object cannot be deleted while it is
  // selected into a DC.
  SelectObject(dc, oldPen);
  SelectObject(dc, oldBrush);
  for (HGDIOBJ o :
       {static_cast<HGDIOBJ>(frame), static_cast<HGDIOBJ>(glass), static_cast<HGDIOBJ>(bars),
        static_cast<HGDIOBJ>(edge), static_cast<HGDIOBJ>(green)})
    DeleteObject(o);
}

}  // namespace

TFormUpgrade1::TFormUpgrade1() {
  BuildComponents();
  // Installed before FormCreate, so anything FormCreate reaches through env().Ui lands in this
  // window.
  previousUi_ = std::exchange(env().Ui, static_cast<platform::UserInterface*>(this));
  try {
    FormCreate();
  } catch (...) {
    // A throwing constructor skips the destructor, so the previous interface must be put back
    // here, or env().Ui would point at a dead object.
    env().Ui = previousUi_;
    throw;
  }
}

TFormUpgrade1::~TFormUpgrade1() {
  // Restored only while it is still this object, so a later replacement is kept.
  if (env().Ui == this) env().Ui = previousUi_;
  // Cleared first, so the WM_DESTROY caused by the DestroyWindow below posts no quit.
  quitOnClose_ = false;
  if (IsWindow(hwnd_)) DestroyWindow(hwnd_);
  // The fonts are deleted after the window and the controls that use them are gone.
  for (HFONT f : {font_, headerFont_, licenceFont_, newsFont_}) {
    if (f) DeleteObject(f);
  }
}

void TFormUpgrade1::BuildComponents() {
  InitWindowControls();
  RegisterWindowClass(kClassName, WindowProc);
  font_ = MakeFont(L"Arial", 12);
  headerFont_ = MakeNarrowFont(19, true);
  // Arial at the agreement's size, as the Linux window shows it: Wine's
  // MS Sans Serif is a bitmap font whose Cyrillic letters run together.
  licenceFont_ = MakeFont(L"Arial", 13);

  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
  RECT outer{0, 0, kClientWidth, kClientHeight};
  // Grows the rectangle by the frame and caption, so the client area comes out at exactly 558 by
  // 466.
  AdjustWindowRectEx(&outer, style, FALSE, 0);
  caption_ = WideText(kWizardStartCaption);
  // hwnd_ is still null during this call, so WindowProc hands the creation messages to
  // DefWindowProcW.
  hwnd_ = CreateWindowExW(0, kClassName, caption_.c_str(), style, CW_USEDEFAULT, CW_USEDEFAULT,
                          outer.right - outer.left, outer.bottom - outer.top, nullptr, nullptr,
                          GetModuleHandleW(nullptr), this);
  // The texts the controls start with are cached, so Draw can tell when they change.
  header_ = WideText(flow_.View().header);
  forwardText_ = WideText(flow_.View().forwardText);

  const DWORD button = WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON;
  Button3 = Child(hwnd_, L"BUTTON", L"Новости", button, 8, kButtonTop, 75, 25, font_);
  Button1 = Child(hwnd_, L"BUTTON", forwardText_.c_str(), button, 328, kButtonTop, 75, 25, font_);
  Button2 = Child(hwnd_, L"BUTTON", L"Выход", button, 470, kButtonTop, 75, 25, font_);

  Memo1 = Memo(hwnd_, kPageTop + 4, kPageHeight - 8, true, font_);

  constexpr int kCheckPanel = 41;
  Memo2 = LicenceMemo(hwnd_, kPageTop + 4, kPageHeight - 4 - kCheckPanel, licenceFont_);
  CheckBox1 = Child(hwnd_, L"BUTTON", L"Я принимаю условия лицензионного соглашения",
                    WS_TABSTOP | BS_AUTOCHECKBOX, 8, kPageTop + kPageHeight - kCheckPanel + 12, 320,
                    17, font_);

  constexpr int kGaugePanel = 75;
  const int panelTop = kPageTop + kPageHeight - kGaugePanel;
  Memo3 = Memo(hwnd_, kPageTop + 4, kPageHeight - 4 - kGaugePanel, false, font_);
  Label2 = Child(hwnd_, L"STATIC", L"............", SS_LEFT | SS_NOPREFIX, 8, panelTop + 32, 465,
                 16, font_);
  Gauge1 = MakeGauge(hwnd_, 8, panelTop + kGaugePanel - 20 - 4, 465, 20);
  // MakeGauge creates the gauge visible; it stays hidden until Draw shows it on the installation
  // page.
  ShowWindow(Gauge1, SW_HIDE);

  // A stop asked for while the wizard waits for the operator closes it; the
  // run takes one itself, between its steps.
  SetTimer(hwnd_, kStopWatch, 250, nullptr);
  CentreOnScreen(hwnd_);
}

void TFormUpgrade1::Draw() {
  const WizardView& v = flow_.View();
  // Each text is set only when it differs from the cached one, which avoids needless repaints.
  if (std::wstring caption = WideText(v.caption); caption != caption_) {
    caption_ = std::move(caption);
    SetWindowTextW(hwnd_, caption_.c_str());
  }
  if (std::wstring header = WideText(v.header); header != header_) {
    header_ = std::move(header);
    RECT area{0, 0, kClientWidth, kHeaderHeight};
    // Only the header strip is invalidated, and UpdateWindow paints it at once.
    InvalidateRect(hwnd_, &area, TRUE);
    UpdateWindow(hwnd_);
  }
  if (std::wstring text = WideText(v.forwardText); text != forwardText_) {
    forwardText_ = std::move(text);
    SetWindowTextW(Button1, forwardText_.c_str());
  }
  EnableWindow(Button1, v.forwardEnabled);
  // SW_SHOWNA shows a control without activating it.
  auto show = [](HWND hwnd, bool visible) { ShowWindow(hwnd, visible ? SW_SHOWNA : SW_HIDE); };
  show(Button1, v.forwardShown);
  show(Memo1, v.page == WizardPage::Start);
  show(Memo2, v.page == WizardPage::Licence);
  show(CheckBox1, v.page == WizardPage::Licence);
  show(Memo3, v.page == WizardPage::Installation);
  show(Label2, v.page == WizardPage::Installation && v.stepTextShown);
  show(Gauge1, v.page == WizardPage::Installation && v.progressShown);
}

void TFormUpgrade1::FormCreate() {
  Draw();

  FirstPage page = BuildFirstPage();
  updateVersion_ = page.UpdateVersion;
  // The first page's lines go into the start page's box before flow_.Start, and the second Draw
  // shows the page Start chose.
  for (const std::string& line : page.Lines) ZapisMemo1(line);
  flow_.Start(page);
  Draw();
  if (!page.OfferInstall) return;

  // Reached only when installing is offered: a set news mark stores 1 in Timer1Tag.
  Timer1Tag = page.NewsMark ? 1 : 0;
  env().Clock->Sleep(std::chrono::milliseconds(50));
}

void TFormUpgrade1::FormActivate() {
  if (!flow_.EmphasiseNews()) return;
  newsFont_ = MakeFont(L"Arial", 16);  // 12 points
  SendMessageW(Button3, WM_SETFONT, reinterpret_cast<WPARAM>(newsFont_), TRUE);
  SetWindowTextW(Button3, WideText(WindowText(Button3) + " !!!").c_str());
  RECT r{};
  GetWindowRect(Button3, &r);
  // Worked: a 75-pixel button becomes 150 wide, and its height is kept.
  SetWindowPos(Button3, nullptr, 0, 0, (r.right - r.left) * 2, r.bottom - r.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Every 500 ms, Timer1Timer swaps the button between bold and normal.
  SetTimer(hwnd_, kTimer1, 500, nullptr);
}

void TFormUpgrade1::Timer1Timer() {
  newsBold_ = !newsBold_;
  HFONT font = MakeFont(L"Arial", 16, newsBold_);
  // The button takes the new font before the old one is deleted, so it never holds a deleted font.
  SendMessageW(Button3, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
  DeleteObject(newsFont_);
  newsFont_ = font;
  UpdateWindow(Button3);
}

void TFormUpgrade1::Button1Click() {
  const WizardEffect effect = PressForward(flow_, *this);
  // Drawn before the run so the installation page shows; the run then goes on synchronously inside
  // this click handler.
  Draw();
  if (effect == WizardEffect::StartRun) RunInstallationPage();
}

void TFormUpgrade1::RunInstallationPage() {
  const RunOutcome outcome = RunInstallation(updateVersion_.Release, updateVersion_.Build);
  // Posted rather than handled here, so the close is answered after the click handler returns.
  if (flow_.RunEnded(outcome)) PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void TFormUpgrade1::Button2Click() {
  PostMessageW(hwnd_, WM_CLOSE, 0, 0);
}

void TFormUpgrade1::Button3Click() {
  ShowNews(hwnd_);
}

void TFormUpgrade1::CheckBox1Click() {
  // An auto checkbox toggles itself before BN_CLICKED is sent, so this reads the new state.
  flow_.AgreementTicked(SendMessageW(CheckBox1, BM_GETCHECK, 0, 0) == BST_CHECKED);
  Draw();
}

void TFormUpgrade1::ZapisLabel(std::string_view text) {
  SetWindowTextW(Label2, WideText(text).c_str());
  UpdateWindow(Label2);
}

void TFormUpgrade1::ZapisMemo1(std::string_view text) {
  AppendLine(Memo1, text);
}

void TFormUpgrade1::ZapisMemo3(std::string_view text) {
  AppendLine(Memo3, text);
}

void TFormUpgrade1::ShowProgress(int progress, int max) {
  // The range is set on each call, so max may change between calls.
  SendMessageW(Gauge1, PBM_SETRANGE32, 0, max);
  SendMessageW(Gauge1, PBM_SETPOS, static_cast<WPARAM>(progress), 0);
  UpdateWindow(Gauge1);
}

void TFormUpgrade1::Paint() {
  PAINTSTRUCT ps;
  HDC dc = BeginPaint(hwnd_, &ps);
  RECT header{0, 0, kClientWidth, kHeaderHeight};
  FillRect(dc, &header, GetSysColorBrush(COLOR_BTNFACE));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
  HGDIOBJ old = SelectObject(dc, headerFont_);
  DrawTextW(dc, header_.c_str(), static_cast<int>(header_.size()), &header,
            DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
  SelectObject(dc, old);
  DrawEmblem(dc, kClientWidth - 94);
  EndPaint(hwnd_, &ps);
}

LRESULT CALLBACK TFormUpgrade1::WindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(l);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TFormUpgrade1*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Messages that arrive before hwnd_ is set, WM_NCCREATE among them, go to the default procedure.
  if (!self || !self->hwnd_) return DefWindowProcW(hwnd, message, w, l);
  return self->OnMessage(message, w, l);
}

LRESULT TFormUpgrade1::OnMessage(UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_PAINT:
      Paint();
      return 0;
    case WM_ACTIVATE:
      // Every activation, including the return from the news window or a message box, calls
      // FormActivate; the default procedure still runs after it to set the focus.
      if (LOWORD(w) != WA_INACTIVE) FormActivate();
      break;
    case WM_COMMAND:
      if (HIWORD(w) == BN_CLICKED) {
        const auto from = reinterpret_cast<HWND>(l);
        // lParam holds the clicked control's handle; clicks from any other control are still
        // answered as handled.
        if (from == Button1) Button1Click();
        if (from == Button2) Button2Click();
        if (from == Button3) Button3Click();
        if (from == CheckBox1) CheckBox1Click();
        return 0;
      }
      break;
    case WM_CTLCOLORSTATIC:
      // The report and the introduction are read-only but white, as the
      // suite's memos are; the labels take the window's colour.
      if (reinterpret_cast<HWND>(l) == Memo1 || reinterpret_cast<HWND>(l) == Memo3) {
        SetBkColor(reinterpret_cast<HDC>(w), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
      }
      break;
    case WM_TIMER:
      if (w == kTimer1) Timer1Timer();
      // StopRequested is checked for null first, since it may be unset.
      if (w == kStopWatch && env().StopRequested && env().StopRequested())
        PostMessageW(hwnd_, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      // AnswerClose decides; when it refuses, the window stays and nothing is destroyed.
      if (AnswerClose(flow_)) DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      KillTimer(hwnd_, kTimer1);
      KillTimer(hwnd_, kStopWatch);
      // Set through QuitOnClose; the quit ends the GetMessageW loop with code 0.
      if (quitOnClose_) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, w, l);
}

}  // namespace tb
