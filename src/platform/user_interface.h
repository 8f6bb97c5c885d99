// What the core asks of whoever shows the updater to a person: message boxes,
// the installation page's label, report memo and progress gauge, the cursor.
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

  virtual void SetLabel(std::string_view text) = 0;     // Label2, repainted
  virtual void AppendMemo3(std::string_view line) = 0;  // Memo3, repainted
  virtual void ShowGauge(int progress, int max) = 0;    // Gauge1, repainted
  virtual void SetBusyCursor(bool busy) = 0;
  virtual void ProcessMessages() = 0;

  // Empty when there is no screen to check (unattended mode).
  virtual std::optional<ScreenSize> PrimaryScreen() = 0;
  virtual bool CtrlHeld() = 0;
};

}  // namespace tb::platform
