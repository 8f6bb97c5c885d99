// The news window: one tab per group of service packs over a shared,
// read-only text box. It lives only while it is shown.
#pragma once

#include "platform/win32/windows_api.h"

namespace tb {

class TFormUpgrade2 {
 public:
  static constexpr const wchar_t* kClassName = L"TFormUpgrade2";

  // Builds the window (hidden), owned by `owner` when there is one.
  explicit TFormUpgrade2(HWND owner = nullptr);
  ~TFormUpgrade2();
  TFormUpgrade2(const TFormUpgrade2&) = delete;
  TFormUpgrade2& operator=(const TFormUpgrade2&) = delete;

  HWND Handle() const { return hwnd_; }
  HWND TabControl1 = nullptr;
  HWND Memo1 = nullptr;

  void FormCreate();
  void TabControl1Change();

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l);
  void Layout();

  HWND hwnd_ = nullptr;
  HFONT font_ = nullptr;
};

// Builds the news window, shows it modally (its owner disabled) until the
// user closes it, and destroys it; every call builds a new one.
void ShowNews(HWND owner = nullptr);

}  // namespace tb
