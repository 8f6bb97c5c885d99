#include "ui/terminal/terminal_ui.h"

namespace tb {

TerminalUi::TerminalUi(std::FILE* out, std::FILE* err, bool errIsTerminal, bool answer)
    : out_(out), err_(err), terminal_(errIsTerminal), answer_(answer) {}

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
  std::fprintf(err_, "%s\n", lastMessage_.c_str());
  std::fflush(err_);
  DrawBar();
}

bool TerminalUi::AskYesNo(std::string_view text, std::string_view caption) {
  ClearBar();
  std::string line = OneLine(text);
  if (!caption.empty()) line = std::string(caption) + ": " + line;
  std::fprintf(err_, "%s -> %s\n", line.c_str(), answer_ ? "Да (--yes)" : "Нет (--no)");
  std::fflush(err_);
  DrawBar();
  return answer_;
}

void TerminalUi::ShowStepText(std::string_view text) {
  label_ = text;
  if (terminal_) {
    DrawBar();
  } else if (!label_.empty()) {
    std::fprintf(err_, "%s\n", label_.c_str());
    std::fflush(err_);
  }
}

void TerminalUi::AppendReportLine(std::string_view line) {
  PrintLine(line);
}

void TerminalUi::PrintLine(std::string_view line) {
  ClearBar();
  std::fprintf(out_, "%.*s\n", static_cast<int>(line.size()), line.data());
  std::fflush(out_);
  DrawBar();
}

void TerminalUi::ShowProgress(int progress, int max) {
  progress_ = progress;
  max_ = max;
  if (terminal_) DrawBar();
}

void TerminalUi::ClearBar() {
  if (!barShown_) return;
  std::fprintf(err_, "\r\033[K");
  std::fflush(err_);
  barShown_ = false;
}

void TerminalUi::DrawBar() {
  if (!terminal_ || max_ <= 0) return;
  constexpr int kWidth = 40;
  const int filled = static_cast<int>(static_cast<long long>(progress_) * kWidth / max_);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(err_, "\r\033[K[%s] %3d/%d %s", bar.c_str(), progress_, max_, label_.c_str());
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
