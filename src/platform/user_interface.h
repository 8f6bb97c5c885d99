// What the core asks of whoever shows the updater to a person: message boxes
// and questions, the text of the current step, the lines of the run's report,
// the progress, the busy state.
// The wizard implements it with widgets, the unattended mode with the
// terminal, tests with a recorder.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tb::platform {

struct ScreenSize {
  int width = 0;
  int height = 0;
};

class UserInterface {
 public:
  virtual ~UserInterface() = default;
  // A modal box with an OK button. Lines are broken by "\r".
  virtual void ShowMessage(std::string_view text) = 0;
  // A modal Yes/No question; true for Yes.
  virtual bool AskYesNo(std::string_view text, std::string_view caption) = 0;

  // Each change is shown at once: the run holds the thread while it works.
  virtual void ShowStepText(std::string_view text) = 0;      // what is being done now
  virtual void AppendReportLine(std::string_view line) = 0;  // the run's report, line by line
  virtual void ShowProgress(int position, int maximum) = 0;  // 0 <= position <= maximum
  virtual void SetBusy(bool busy) = 0;                       // the busy cursor
  virtual void ProcessMessages() = 0;

  // Empty when there is no screen to check (unattended mode).
  virtual std::optional<ScreenSize> PrimaryScreen() = 0;
  virtual bool CtrlHeld() = 0;

  // False on a terminal: texts written for the window (its buttons, its
  // gauge's bare counts) are told there in a terminal's words.
  virtual bool ShowsWindow() const { return true; }
};

}  // namespace tb::platform
