/*
 * Swaps in a message box handler for the object's lifetime that records every request and answers
 * questions from a queue, and splits a memo's text into lines.
 */
#include "gui_support.h"

#include <cstdint>
#include <cstring>

#include "installation/env.h"
#include "support/test_env.h"

namespace tb::test {

MessageBoxes::MessageBoxes() {
  previous_ = SetMessageBoxHandler([this](const MessageBoxRequest& request) {
    shown.push_back(request);
    // A plain message, or a question met with an empty queue, both get true, so an unqueued
    // question counts as Yes.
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
  // Splitting an empty text gives one empty string, so without this check an empty memo would
  // report one blank line.
  if (memo->document()->isEmpty()) return lines;
  for (const QString& line : memo->toPlainText().split('\n')) lines.push_back(line.toStdString());
  return lines;
}

}  // namespace tb::test
