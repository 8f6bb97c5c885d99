// The splash window: a small borderless box on top of everything that asks
// the user to wait while the start-up checks run.
#pragma once

#include <string_view>

#include "platform/win32/windows_api.h"
#include "startup/startup_sequence.h"

namespace tb {

class TFormZastavka7 {
 public:
  static constexpr const wchar_t* kClassName = L"TFormZastavka7";

  TFormZastavka7();
  ~TFormZastavka7();
  TFormZastavka7(const TFormZastavka7&) = delete;
  TFormZastavka7& operator=(const TFormZastavka7&) = delete;

  HWND Handle() const { return hwnd_; }
  HWND Label1 = nullptr;
  HWND Label2 = nullptr;
  HWND Label3 = nullptr;
  HWND Gauge1 = nullptr;  // a progress bar of the common controls

  void FormCreate();
  void SetStepText(std::string_view text);

 private:
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM w, LPARAM l);

  HWND hwnd_ = nullptr;
  HFONT big_ = nullptr;
  HFONT small_ = nullptr;
};

// The splash of the start-up sequence as a TFormZastavka7.
class Win32Splash : public Splash {
 public:
  void Show(int steps) override;
  void AddProgress(int n) override;
  void ShowStepText(std::string_view text) override;
  void Hide() override;

  TFormZastavka7& Form() { return form_; }

 private:
  TFormZastavka7 form_;
};

}  // namespace tb
