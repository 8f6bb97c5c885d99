// The user interface of the windowed program: message boxes, cursor, screen
// and keyboard through Qt. Message boxes pass through one replaceable handler
// so that tests can answer them.
#pragma once

#include <QString>
#include <functional>
#include <string_view>

#include "platform/user_interface.h"

namespace tb {

struct MessageBoxRequest {
  QString text;  // lines broken by "\n"
  QString caption;
  bool question = false;  // Yes/No; otherwise a box with OK
};

// Returns the answer: true for Yes (ignored for a plain message).
using MessageBoxHandler = std::function<bool(const MessageBoxRequest&)>;

// Replaces how message boxes are shown and returns the handler before; an
// empty handler shows real modal boxes.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// A modal box with OK; the suite breaks lines with "\r".
void ShowMessageBox(std::string_view text, std::string_view caption);
// A modal Yes/No question; true for Yes.
bool AskMessageBox(std::string_view text, std::string_view caption);

// Everything but the installation page: that belongs to the wizard, which
// overrides it. Before the wizard exists the page's calls go nowhere.
class QtUserInterface : public platform::UserInterface {
 public:
  void ShowMessage(std::string_view text) override;
  bool AskYesNo(std::string_view text, std::string_view caption) override;
  void ShowStepText(std::string_view) override {}
  void AppendReportLine(std::string_view) override {}
  void ShowProgress(int, int) override {}
  void SetBusy(bool busy) override;
  void ProcessMessages() override;
  std::optional<platform::ScreenSize> PrimaryScreen() override;
  bool CtrlHeld() override;

  ~QtUserInterface() override;

 private:
  bool busy_ = false;
};

// The text of the suite in a message or a label: UTF-8, "\r" as line break.
QString SuiteText(std::string_view text);

}  // namespace tb
