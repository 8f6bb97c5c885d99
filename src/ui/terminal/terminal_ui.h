// The unattended mode's face: message boxes become lines on standard error,
// questions take the answer given on the command line, the report goes to
// standard output, and the progress with the step text is a bar on standard
// error when that is a terminal (plain label lines otherwise).
#pragma once

#include <cstdio>
#include <string>

#include "platform/user_interface.h"

namespace tb {

class TerminalUi : public platform::UserInterface {
 public:
  TerminalUi(std::FILE* out, std::FILE* err, bool errIsTerminal, bool answer);

  void ShowMessage(std::string_view text) override;
  bool AskYesNo(std::string_view text, std::string_view caption) override;
  void ShowStepText(std::string_view text) override;
  void AppendReportLine(std::string_view line) override;
  void ShowProgress(int progress, int max) override;
  void SetBusy(bool) override {}
  void ProcessMessages() override {}
  std::optional<platform::ScreenSize> PrimaryScreen() override { return std::nullopt; }
  bool CtrlHeld() override { return false; }
  bool ShowsWindow() const override { return false; }

  // A line of the report (the wizard's first page) on standard output.
  void PrintLine(std::string_view line);
  // Takes the progress bar off the terminal for good (until the next
  // ShowProgress): the lines printed after it stand alone.
  void FinishBar();

  // The last message shown, on one line; empty before any.
  const std::string& LastMessage() const { return lastMessage_; }

  // A message box's text on one line: its "\r" breaks become "; ".
  static std::string OneLine(std::string_view text);

 private:
  void ClearBar();
  void DrawBar();

  std::FILE* out_;
  std::FILE* err_;
  bool terminal_;
  bool answer_;
  std::string label_;
  std::string lastMessage_;
  int progress_ = 0, max_ = 0;
  bool barShown_ = false;
};

}  // namespace tb
