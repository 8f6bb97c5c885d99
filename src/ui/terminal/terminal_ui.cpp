/*
 * Implements the user interface for a console. Messages and questions go to the error stream as
 * single lines, report lines go to the output stream. The questions are answered with a fixed
 * answer given at construction. On a terminal a one-line progress bar with the step text is drawn
 * on the error stream. Every other write clears the bar first and redraws it afterwards, so the
 * bar stays the last line. Without a terminal, step texts are printed as lines and no bar is
 * drawn.
 */
#include "ui/terminal/terminal_ui.h"

#include <fmt/format.h>

#include "platform/console_text.h"

namespace tb {

TerminalUi::TerminalUi(std::FILE* out, std::FILE* err, bool errIsTerminal, bool answer)
    : out_(out), err_(err), terminal_(errIsTerminal), answer_(answer) {}

// Joins the text's lines with "; ": each run of CR or LF becomes one separator, and breaks at the
// start or end are dropped. "\r\na\r\n\r\nb\n" becomes "a; b".
std::string TerminalUi::OneLine(std::string_view text) {
  std::string line;
  bool pendingBreak = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') {
      pendingBreak = true;
      continue;
    }
    if (pendingBreak && !line.empty()) line += "; ";
    pendingBreak = false;
    line += c;
  }
  return line;
}

void TerminalUi::ShowMessage(std::string_view text) {
  ClearBar();
  lastMessage_ = OneLine(text);
  platform::WriteText(err_, lastMessage_ + "\n");
  std::fflush(err_);
  DrawBar();
}

bool TerminalUi::AskYesNo(std::string_view text, std::string_view caption) {
  ClearBar();
  std::string line = OneLine(text);
  if (!caption.empty()) line = std::string(caption) + ": " + line;
  // The question and its fixed answer are printed together, so a log shows what was decided.
  platform::WriteText(err_, line + (answer_ ? " -> Да (--yes)\n" : " -> Нет (--no)\n"));
  std::fflush(err_);
  DrawBar();
  return answer_;
}

void TerminalUi::ShowStepText(std::string_view text) {
  label_ = text;
  if (terminal_) {
    DrawBar();
  } else if (!label_.empty()) {
    platform::WriteText(err_, label_ + "\n");
    std::fflush(err_);
  }
}

void TerminalUi::AppendReportLine(std::string_view line) {
  PrintLine(line);
}

void TerminalUi::PrintLine(std::string_view line) {
  ClearBar();
  platform::WriteText(out_, std::string(line) + "\n");
  std::fflush(out_);
  DrawBar();
}

void TerminalUi::ShowProgress(int progress, int max) {
  progress_ = progress;
  // Values are stored even without a terminal, but only a terminal redraws the bar.
  max_ = max;
  if (terminal_) DrawBar();
}

void TerminalUi::ClearBar() {
  if (!barShown_) return;
  // CR returns to the line start and ESC [K erases to its end, so the next write starts on a clean
  // line.
  platform::WriteText(err_, "\r\033[K");
  std::fflush(err_);
  barShown_ = false;
}

void TerminalUi::DrawBar() {
  if (!terminal_ || max_ <= 0) return;
  constexpr int kWidth = 40;
  // With progress 3 of max 10, filled = 3*40/10 = 12, so the bar shows 12 '#' and 28 '.', followed
  // by "  3/10" and the step text.
  const int filled = static_cast<int>(static_cast<long long>(progress_) * kWidth / max_);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  platform::WriteText(err_, fmt::format("\r\033[K[{}] {:3}/{} {}", bar, progress_, max_, label_));
  std::fflush(err_);
  barShown_ = true;
}

void TerminalUi::FinishBar() {
  ClearBar();
  // The run is over: the lines after it (the report's path, the prompt) must
  // not bring back a bar that would look like a run begun again.
  max_ = 0;
  label_.clear();
}

}  // namespace tb
