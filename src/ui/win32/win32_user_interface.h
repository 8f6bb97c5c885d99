// The user interface of the windowed program on Windows: message boxes with
// the system's buttons, the wait cursor, the screen and the keyboard, and the
// conversions from the suite's UTF-8 texts to the wide strings of the API.
#pragma once

#include <string>
#include <string_view>

#include "platform/user_interface.h"
#include "platform/win32/windows_api.h"

namespace tb {

// UTF-8 to UTF-16; a lone "\r" or "\n" becomes "\r\n", the line break that
// edit controls and message boxes show.
std::wstring WideText(std::string_view text);
// UTF-16 back to UTF-8 (what tests read from the controls).
std::string Utf8Text(std::wstring_view text);
// The text of a window or control, in UTF-8.
std::string WindowText(HWND hwnd);

// A modal box with OK, owned by the active window of this thread.
void ShowMessageBox(std::string_view text, std::string_view caption);
// A modal Yes/No question; true for Yes.
bool AskMessageBox(std::string_view text, std::string_view caption);

// Everything but the installation page: that belongs to the wizard, which
// overrides it. Before the wizard exists the page's calls go nowhere.
class Win32UserInterface : public platform::UserInterface {
 public:
  Win32UserInterface() = default;
  Win32UserInterface(const Win32UserInterface&) = delete;
  Win32UserInterface& operator=(const Win32UserInterface&) = delete;
  ~Win32UserInterface() override;

  void ShowMessage(std::string_view text) override;
  bool AskYesNo(std::string_view text, std::string_view caption) override;
  void ShowStepText(std::string_view) override {}
  void AppendReportLine(std::string_view) override {}
  void ShowProgress(int, int) override {}
  void SetBusy(bool busy) override;
  void ProcessMessages() override;
  std::optional<platform::ScreenSize> PrimaryScreen() override;
  bool CtrlHeld() override;

 private:
  HCURSOR previousCursor_ = nullptr;
  bool busy_ = false;
};

// Registers the common controls this program uses; once per process.
void InitWindowControls();

// Registers a window class of this program (once per name): the arrow
// cursor, the dialog colour, `proc` for its messages.
void RegisterWindowClass(const wchar_t* name, WNDPROC proc);

// The progress gauge of the splash and the wizard: the system's progress bar,
// smooth (no blocks), its range 0..100.
HWND MakeGauge(HWND parent, int x, int y, int width, int height);

// A font of the suite's windows by face name and height in pixels.
HFONT MakeFont(const wchar_t* face, int pixels, bool bold = false);
// Arial Narrow, the wizard's header font. It comes with office programs, not
// with Windows: where it is missing, Arial drawn narrower stands in, so that
// the header keeps its width instead of whatever face the system maps it to.
HFONT MakeNarrowFont(int pixels, bool bold);

// Moves a top-level window so that it stands in the middle of the work area.
void CentreOnScreen(HWND hwnd);

}  // namespace tb
