/*
 * Helpers for GUI tests. MessageBoxes swaps in its own message box handler for its lifetime.
 * MemoLines returns a memo's text as lines. LoggedCodes pulls the event codes out of the log file.
 */
#include "gui_support.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <regex>

#include "all_Procedura/env.h"
#include "support/test_env.h"

namespace tb::test {

MessageBoxes::MessageBoxes() {
  // The handler records each request, then restores the previous handler in the destructor.
  previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
    shown.push_back(request);
    // A box that is not a question, or any question once the queue runs out, is answered true, so
    // a test queues only the answers it needs.
    if (!request.question || answers.empty()) return true;
    const bool answer = answers.front();
    answers.pop_front();
    return answer;
  });
}

MessageBoxes::~MessageBoxes() {
  SetMessageBoxHandler(previous_);
}

std::vector<std::string> MemoLines(const QPlainTextEdit* memo) {
  std::vector<std::string> lines;
  // Without this check, an empty memo would yield one empty line, because splitting an empty text
  // gives one empty part.
  if (memo->document()->isEmpty()) return lines;
  for (const QString& line : memo->toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

std::vector<int> LoggedCodes() {
  std::vector<int> codes;
  const std::string& file = env().Setting.File.LogFile;
  if (!std::filesystem::exists(file)) return codes;
  const std::string log = TestEnv::ReadFile(file);
  // Takes the digits after ": *", so a log line ending ": *113 " gives 113.
  static const std::regex code(R"(: \*(\d+))");
  for (auto it = std::sregex_iterator(log.begin(), log.end(), code); it != std::sregex_iterator();
       ++it) {
    codes.push_back(std::stoi((*it)[1]));
  }
  return codes;
}

}  // namespace tb::test
