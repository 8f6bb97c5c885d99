#include <gtest/gtest.h>
// After gtest: windows.h's macros must not meet its sources.
#include "platform/win32/windows_api.h"
// clang-format off: the common controls need windows.h first.
#include <commctrl.h>
// clang-format on

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/real_platform.h"
#include "fbclient/client_library.h"
#include "installation/env.h"
#include "run/first_page.h"
#include "run/news_table.h"
#include "stand_in_client.h"
#include "ui/win32/news_window.h"
#include "ui/win32/splash_window.h"
#include "ui/win32/win32_user_interface.h"
#include "ui/win32/wizard_window.h"
#include "win32_test_util.h"

namespace tb {
namespace {

// Runs this thread's messages until `done` holds or `ms` have passed;
// returns `done` at the end.
bool PumpUntil(const std::function<bool()>& done, DWORD ms = 5000) {
  const ULONGLONG end = GetTickCount64() + ms;
  while (!done()) {
    if (GetTickCount64() >= end) return false;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
  }
  return true;
}

std::string Text(HWND hwnd) {
  return WindowText(hwnd);
}

SIZE ClientSize(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return {r.right - r.left, r.bottom - r.top};
}

// Answers the system's message boxes of this thread while it lives, from a
// timer that also runs inside their modal loops: Yes/No from a queue (Yes
// when it is empty), OK otherwise. Records what each box said.
class MessageBoxes {
 public:
  struct Box {
    std::string caption, text;
    HWND owner;
    bool question;
    // The top-level windows in front of the box, from the front.
    std::vector<HWND> inFront;
  };

  MessageBoxes() {
    current_ = this;
    timer_ = SetTimer(nullptr, 0, 50, Tick);
  }
  ~MessageBoxes() {
    KillTimer(nullptr, timer_);
    current_ = nullptr;
  }
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;

  std::vector<Box> shown;
  std::deque<bool> answers;

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
    EnumThreadWindows(GetCurrentThreadId(), Answer, 0);
  }

  static BOOL CALLBACK Answer(HWND hwnd, LPARAM) {
    wchar_t cls[16]{};
    GetClassNameW(hwnd, cls, 16);
    if (std::wstring(cls) != L"#32770" || !IsWindowVisible(hwnd) || !current_) return TRUE;
    MessageBoxes& self = *current_;
    const bool question = GetDlgItem(hwnd, IDYES) != nullptr;
    std::vector<HWND> inFront;
    for (HWND w = GetWindow(hwnd, GW_HWNDPREV); w; w = GetWindow(w, GW_HWNDPREV)) {
      if (IsWindowVisible(w)) inFront.push_back(w);
    }
    self.shown.push_back(
        {Text(hwnd), Text(GetDlgItem(hwnd, 0xFFFF)), GetWindow(hwnd, GW_OWNER), question, inFront});
    int button = IDOK;
    if (question) {
      button = IDYES;
      if (!self.answers.empty()) {
        button = self.answers.front() ? IDYES : IDNO;
        self.answers.pop_front();
      }
    }
    PostMessageW(hwnd, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(hwnd, button)));
    return TRUE;
  }

  static inline MessageBoxes* current_ = nullptr;
  UINT_PTR timer_ = 0;
};

// What a timer saw of the news window over the wizard before it closed it.
HWND newsOwner = nullptr;
bool newsSeen = false;
bool newsOwnerDisabled = false;

void CALLBACK CloseNews(HWND, UINT, UINT_PTR, DWORD) {
  HWND news = FindWindowW(TFormUpgrade2::kClassName, L"Новости");
  if (newsSeen || !news || !IsWindowVisible(news)) return;
  newsSeen = true;
  newsOwnerDisabled = !IsWindowEnabled(newsOwner) && GetWindow(news, GW_OWNER) == newsOwner;
  PostMessageW(news, WM_CLOSE, 0, 0);
}

void Click(HWND button) {
  SendMessageW(button, BM_CLICK, 0, 0);
}

// The wizard's header face is missing on most workstations (it comes with
// office programs): what stands in must still be narrower than Arial.
TEST(NativeWindows, TheHeaderFontIsNarrowerThanArialWithOrWithoutArialNarrow) {
  const auto averageWidth = [](HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    const std::wstring sample = L"Модернизация программы";
    GetTextExtentPoint32W(dc, sample.c_str(), static_cast<int>(sample.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    DeleteObject(font);
    return size.cx;
  };
  const LONG narrow = averageWidth(MakeNarrowFont(19, true));
  const LONG arial = averageWidth(MakeFont(L"Arial", 19, true));
  EXPECT_GT(narrow, 0);
  EXPECT_LT(narrow, arial * 9 / 10);
}

TEST(NativeWindows, TheSplashIsATopmostBoxThatCountsItsStepsAndShowsTheCurrentOne) {
  Win32Splash splash;
  splash.Show(3);
  HWND hwnd = FindWindowW(TFormZastavka7::kClassName, nullptr);
  ASSERT_EQ(hwnd, splash.Form().Handle());
  EXPECT_TRUE(IsWindowVisible(hwnd));
  EXPECT_TRUE(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_TOPMOST);
  EXPECT_FALSE(GetWindowLongW(hwnd, GWL_STYLE) & WS_CAPTION);
  const SIZE size = ClientSize(hwnd);
  EXPECT_EQ(size.cx, 384);
  EXPECT_EQ(size.cy, 133);
  EXPECT_EQ(Text(splash.Form().Label1), "Пожалуйста, подождите.");
  EXPECT_EQ(Text(splash.Form().Label3), "проверка системы ...");

  splash.AddProgress(1);
  splash.AddProgress(1);
  EXPECT_EQ(SendMessageW(splash.Form().Gauge1, PBM_GETPOS, 0, 0), 2);
  EXPECT_EQ(SendMessageW(splash.Form().Gauge1, PBM_GETRANGE, FALSE, 0), 3);
  splash.ShowStepText("проверка установок");
  EXPECT_EQ(Text(splash.Form().Label3), "проверка установок");
  // The label grows with its text: a longer step is not cut off.
  RECT label{};
  GetWindowRect(splash.Form().Label3, &label);
  EXPECT_GT(label.right - label.left, 60);

  splash.Hide();
  EXPECT_FALSE(IsWindowVisible(hwnd));
}

TEST(NativeWindows, MessagesAndQuestionsOpenInFrontOfTheSplash) {
  // The splash is topmost and never active: a box without an owner opened
  // behind it.
  Win32Splash splash;
  splash.Show(3);
  HWND hwnd = splash.Form().Handle();
  MessageBoxes boxes;
  boxes.answers = {false};
  ShowMessageBox("Сбой при запуске", kAppTitle);
  EXPECT_FALSE(AskMessageBox("Продолжить?", kAppTitle));
  ASSERT_EQ(boxes.shown.size(), 2u);
  for (const auto& box : boxes.shown) {
    SCOPED_TRACE(box.text);
    EXPECT_EQ(box.owner, hwnd);
    EXPECT_TRUE(box.inFront.empty()) << "in front of the box: " << box.inFront.size();
  }
  EXPECT_TRUE(boxes.shown[1].question);
}

TEST(NativeWindows, TheNewsWindowOpensOnTheLastTabAndFollowsTheTabClicked) {
  TFormUpgrade2 news;
  ShowWindow(news.Handle(), SW_SHOW);
  ASSERT_EQ(FindWindowW(TFormUpgrade2::kClassName, L"Новости"), news.Handle());
  const auto tabs = UpgradeNewTabs();
  ASSERT_GE(tabs.size(), 2u);
  ASSERT_EQ(SendMessageW(news.TabControl1, TCM_GETITEMCOUNT, 0, 0),
            static_cast<LRESULT>(tabs.size()));

  auto listing = [](std::string_view caption) {
    std::string text;
    for (const auto& line : NewsLines(caption)) text += (text.empty() ? "" : "\r\n") + line;
    return text;
  };
  EXPECT_EQ(SendMessageW(news.TabControl1, TCM_GETCURSEL, 0, 0),
            static_cast<LRESULT>(tabs.size() - 1));
  EXPECT_EQ(Text(news.Memo1), listing(tabs.back().Caption));

  // A click on the first tab, as the mouse gives it.
  RECT first{};
  SendMessageW(news.TabControl1, TCM_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&first));
  const LPARAM at = MAKELPARAM((first.left + first.right) / 2, (first.top + first.bottom) / 2);
  SendMessageW(news.TabControl1, WM_LBUTTONDOWN, MK_LBUTTON, at);
  SendMessageW(news.TabControl1, WM_LBUTTONUP, 0, at);
  EXPECT_EQ(SendMessageW(news.TabControl1, TCM_GETCURSEL, 0, 0), 0);
  EXPECT_EQ(Text(news.Memo1), listing(tabs.front().Caption));
  EXPECT_NE(Text(news.Memo1), listing(tabs.back().Caption));
}

// The wizard on this machine's (Wine's) services, with a folder of its own
// for the log and the program's folder.
class NativeWizard : public ::testing::Test {
 protected:
  NativeWizard() {
    Env e;
    platform.InstallInto(e);
    e.Ui = &ui;
    e.Setting.Dir.DirProgram = scratch.Path();
    e.Setting.Dir.DirInfo = scratch.Path() + "info\\";
    e.Setting.File.LogFile = e.Setting.Dir.DirInfo + "upgrade.log";
    e.Setting.Dir.BasePath = scratch.Path() + "base\\";
    scoped.emplace(std::move(e));
    env().Files->ForceDirectories(env().Setting.Dir.DirInfo);
    test::PlaceStandInClient(scratch.Path());
  }
  // The next wizard loads the client of its own installation.
  ~NativeWizard() override { fb::UseClientLibrary(nullptr); }

  platform::test::ScratchFolder scratch;
  RealPlatform platform;
  Win32UserInterface ui;
  std::optional<ScopedEnv> scoped;
};

TEST_F(NativeWizard, WalksItsPagesRunsAsksAndCloses) {
  MessageBoxes boxes;
  TFormUpgrade1 wizard;
  HWND hwnd = wizard.Handle();
  EXPECT_EQ(env().Ui, &wizard);
  ShowWindow(hwnd, SW_SHOW);
  EXPECT_EQ(FindWindowW(TFormUpgrade1::kClassName, WideText(kWizardCaption).c_str()), hwnd);
  const SIZE size = ClientSize(hwnd);
  EXPECT_EQ(size.cx, 558);
  EXPECT_EQ(size.cy, 466);

  // The introduction: this updater's release against the installed one.
  EXPECT_EQ(wizard.UpdateVersion().Release, 12);
  EXPECT_NE(Text(wizard.Memo1).find("Нажмите кн. Далее для продолжения установки"),
            std::string::npos)
      << Text(wizard.Memo1);
  EXPECT_TRUE(IsWindowVisible(wizard.Memo1));
  EXPECT_TRUE(IsWindowVisible(wizard.Button1));
  EXPECT_EQ(Text(wizard.Button1), "Далее >");

  // The agreement: the way on opens with the check box alone.
  Click(wizard.Button1);
  EXPECT_EQ(wizard.PageIndex(), 1);
  EXPECT_EQ(wizard.Panel1Text(), L"   Лицензионное соглашение");
  EXPECT_FALSE(IsWindowVisible(wizard.Memo1));
  EXPECT_TRUE(IsWindowVisible(wizard.Memo2));
  EXPECT_EQ(Text(wizard.Memo2).rfind("ЛИЦЕНЗИОННОЕ СОГЛАШЕНИЕ", 0), 0u);
  EXPECT_FALSE(IsWindowEnabled(wizard.Button1));
  Click(wizard.CheckBox1);
  EXPECT_TRUE(IsWindowEnabled(wizard.Button1));
  Click(wizard.CheckBox1);
  EXPECT_FALSE(IsWindowEnabled(wizard.Button1));
  Click(wizard.CheckBox1);

  // The installation page, then the run: no database answers here, and the
  // run says so in a message box before it changes anything.
  Click(wizard.Button1);
  EXPECT_EQ(wizard.PageIndex(), 2);
  EXPECT_EQ(Text(wizard.Button1), "Установить");
  EXPECT_NE(Text(wizard.Memo3).find("Всё готово для установки обновлений"), std::string::npos);
  // The stand-in client would answer no database call: the run meets no
  // library at all, as before the first page needed one.
  fb::UseClientLibrary(nullptr);
  Click(wizard.Button1);
  EXPECT_FALSE(IsWindowVisible(wizard.Button1));
  EXPECT_NE(Text(wizard.Memo3).find("Установка обновлений..."), std::string::npos)
      << Text(wizard.Memo3);
  ASSERT_FALSE(boxes.shown.empty());
  EXPECT_EQ(boxes.shown.front().caption, kAppTitle);
  EXPECT_EQ(boxes.shown.front().owner, hwnd);
  EXPECT_FALSE(boxes.shown.front().question);
  EXPECT_FALSE(boxes.shown.front().text.empty());

  // A question through the wizard: the system's Yes and No, each answer
  // given back; the suite's "\r" breaks the line.
  for (const bool answer : {false, true}) {
    boxes.shown.clear();
    boxes.answers = {answer};
    EXPECT_EQ(env().Ui->AskYesNo("Сервер устарел\rПродолжить установку?", "Вопрос"), answer);
    ASSERT_EQ(boxes.shown.size(), 1u);
    EXPECT_TRUE(boxes.shown[0].question);
    EXPECT_EQ(boxes.shown[0].caption, "Вопрос");
    EXPECT_EQ(boxes.shown[0].text, "Сервер устарел\r\nПродолжить установку?");
  }

  // The news, modal over the wizard (its own message loop runs, so a timer
  // looks at it and closes it), then "Выход".
  newsOwner = hwnd;
  newsSeen = newsOwnerDisabled = false;
  const UINT_PTR closer = SetTimer(nullptr, 0, 50, CloseNews);
  Click(wizard.Button3);
  KillTimer(nullptr, closer);
  EXPECT_TRUE(newsSeen);
  EXPECT_TRUE(newsOwnerDisabled);
  EXPECT_TRUE(IsWindowEnabled(hwnd));
  EXPECT_EQ(FindWindowW(TFormUpgrade2::kClassName, nullptr), nullptr);

  Click(wizard.Button2);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
}

// What a timer saw of the wizard when it closed it during the run.
HWND runningWizard = nullptr;
bool closedDuringRun = false;
bool shownAfterClose = false;

void CALLBACK CloseRunningWizard(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  closedDuringRun = true;
  SendMessageW(runningWizard, WM_CLOSE, 0, 0);
  shownAfterClose = IsWindow(runningWizard) && IsWindowVisible(runningWizard);
}

// A close while the run works does not end it half-way: the window stays
// shown until the run has returned, and closes then.
TEST_F(NativeWizard, ACloseDuringTheRunWaitsForItsEnd) {
  MessageBoxes boxes;
  TFormUpgrade1 wizard;
  HWND hwnd = wizard.Handle();
  ShowWindow(hwnd, SW_SHOW);
  Click(wizard.Button1);
  Click(wizard.CheckBox1);
  Click(wizard.Button1);
  fb::UseClientLibrary(nullptr);
  runningWizard = hwnd;
  closedDuringRun = shownAfterClose = false;
  // Timers fire only where messages are let through: inside the run, in the
  // message box that says no database answers.
  SetTimer(nullptr, 0, 10, CloseRunningWizard);
  Click(wizard.Button1);  // "Установить"
  ASSERT_TRUE(closedDuringRun);
  EXPECT_TRUE(shownAfterClose);
  EXPECT_FALSE(boxes.shown.empty());
  EXPECT_TRUE(IsWindow(hwnd));
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(hwnd); }));
}

TEST_F(NativeWizard, ANewerInstalledReleaseOffersNoWayOn) {
  env().UpdateVersionReader = [](const std::string&) { return platform::FileVersion{6, 0, 0, 0}; };
  TFormUpgrade1 wizard;
  EXPECT_FALSE(IsWindowVisible(wizard.Button1));
  EXPECT_EQ(Text(wizard.Handle()), "Модернизация");
  EXPECT_NE(Text(wizard.Memo1).find("Обновление не возможно"), std::string::npos);
}

TEST_F(NativeWizard, NewsOfTheReleaseItInstallsEnlargeTheNewsButtonOnceAndMakeItBlink) {
  // 7.2.0 has a row in the news table.
  env().UpdateVersionReader = [](const std::string&) { return platform::FileVersion{7, 3, 2, 0}; };
  TFormUpgrade1 wizard;
  ASSERT_EQ(wizard.Timer1Tag, 1);
  EXPECT_EQ(Text(wizard.Button3), "Новости");
  ShowWindow(wizard.Handle(), SW_SHOW);
  SetActiveWindow(wizard.Handle());
  ASSERT_TRUE(PumpUntil([&] { return Text(wizard.Button3) == "Новости !!!"; }))
      << Text(wizard.Button3);
  RECT button{};
  GetWindowRect(wizard.Button3, &button);
  EXPECT_EQ(button.right - button.left, 150);

  // It blinks: bold and back, every half second.
  const auto bold = [&] {
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(wizard.Button3, WM_GETFONT, 0, 0)),
               sizeof(font), &font);
    return font.lfWeight >= FW_BOLD;
  };
  const bool before = bold();
  EXPECT_TRUE(PumpUntil([&] { return bold() != before; }, 2000));

  // Active again after another window: neither text nor width grows further.
  Win32Splash other;
  other.Show(1);
  SetActiveWindow(other.Form().Handle());
  SetActiveWindow(wizard.Handle());
  PumpUntil([] { return false; }, 100);
  EXPECT_EQ(Text(wizard.Button3), "Новости !!!");
  GetWindowRect(wizard.Button3, &button);
  EXPECT_EQ(button.right - button.left, 150);
}

}  // namespace
}  // namespace tb
