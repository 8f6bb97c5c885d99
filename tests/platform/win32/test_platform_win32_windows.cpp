/*
 * Tests Win32WindowSystem against real windows made by the fixture. It registers two window
 * classes: one uses DefWindowProcW, which destroys the window on WM_CLOSE, and the other uses
 * Refusing, which ignores WM_CLOSE. TopLevelWindows must list owned and unowned windows with their
 * title, class and owner id. IsOwnWindow must recognize both kinds. CloseWindow must wait for a
 * window to go, and give up after closeWaitMs when it refuses.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "platform/win32/win32_window_system.h"
#include "platform/win32/windows_api.h"

namespace tb::platform {
namespace {

// Windows of this test: one that closes when asked, one that refuses.
LRESULT CALLBACK Refusing(HWND hwnd, UINT message, WPARAM w, LPARAM l) {
  // Returning 0 without calling DefWindowProcW leaves the window alive.
  if (message == WM_CLOSE) return 0;
  return DefWindowProcW(hwnd, message, w, l);
}

class Win32Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSW plain{};
    plain.lpfnWndProc = DefWindowProcW;
    plain.hInstance = GetModuleHandleW(nullptr);
    plain.lpszClassName = L"TFormTB";
    // Each test's SetUp registers both classes again. A repeated call fails, but the class
    // registered earlier stays usable, so the result is ignored.
    RegisterClassW(&plain);
    WNDCLASSW refusing = plain;
    refusing.lpfnWndProc = Refusing;
    refusing.lpszClassName = L"TFormStubborn";
    RegisterClassW(&refusing);
  }
  void TearDown() override {
    // Destroys only the windows still alive, since the closing test destroys one itself.
    for (HWND h : created) {
      if (IsWindow(h)) DestroyWindow(h);
    }
  }

  HWND Make(const wchar_t* className, const wchar_t* title, HWND owner = nullptr) {
    HWND h = CreateWindowExW(0, className, title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                             100, owner, nullptr, GetModuleHandleW(nullptr), nullptr);
    created.push_back(h);
    return h;
  }

  std::optional<TopWindow> Find(std::uint32_t id) {
    for (const TopWindow& w : windows.TopLevelWindows()) {
      if (w.id == id) return w;
    }
    return std::nullopt;
  }

  static std::uint32_t Id(HWND h) {
    // The id the window system uses is the handle's value cut to 32 bits. An owner of 0 means
    // unowned.
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(h));
  }

  Win32WindowSystem windows;
  std::vector<HWND> created;
};

TEST_F(Win32Windows, ListsOwnedAndUnownedWindowsWithTitleAndClass) {
  HWND main = Make(L"TFormTB", L"Тамбрис 7.00");
  ASSERT_NE(main, nullptr) << GetLastError();
  HWND dialog = Make(L"TFormTB", L"Диалог", main);
  ASSERT_NE(dialog, nullptr);

  const auto m = Find(Id(main));
  ASSERT_TRUE(m.has_value());
  EXPECT_EQ(m->title, "Тамбрис 7.00");
  EXPECT_EQ(m->className, "TFormTB");
  EXPECT_EQ(m->owner, 0u);
  const auto d = Find(Id(dialog));
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(d->title, "Диалог");
  EXPECT_EQ(d->owner, Id(main));
  EXPECT_TRUE(windows.IsOwnWindow(Id(main)));
  EXPECT_TRUE(windows.IsOwnWindow(Id(dialog)));
}

TEST_F(Win32Windows, CloseWaitsForAWindowThatClosesAndGivesUpOnOneThatRefuses) {
  HWND closing = Make(L"TFormTB", L"zelar700");
  HWND refusing = Make(L"TFormStubborn", L"Зелар 7.00");
  ASSERT_NE(closing, nullptr);
  ASSERT_NE(refusing, nullptr);
  windows.closeWaitMs = 300;

  windows.CloseWindow(Id(closing));
  EXPECT_FALSE(IsWindow(closing));
  EXPECT_FALSE(Find(Id(closing)).has_value());

  const ULONGLONG before = GetTickCount64();
  windows.CloseWindow(Id(refusing));
  // Expects at least 250 ms rather than 300, allowing for the coarse granularity of the tick
  // count.
  EXPECT_GE(GetTickCount64() - before, 250u);  // it waited, then went on
  EXPECT_TRUE(IsWindow(refusing));
  EXPECT_TRUE(Find(Id(refusing)).has_value());
}

}  // namespace
}  // namespace tb::platform
