// Shared helpers of the widget tests: message boxes answered through the
// seam, memo lines, a program file carrying a version block.
#pragma once

#include <QPlainTextEdit>
#include <QString>
#include <deque>
#include <string>
#include <vector>

#include "support/version_block.h"
#include "ui/qt/qt_user_interface.h"

namespace tb::test {

// Records every message box and answers questions from a queue (Yes when it
// is empty) for its lifetime.
class MessageBoxes {
 public:
  MessageBoxes();
  ~MessageBoxes();
  MessageBoxes(const MessageBoxes&) = delete;
  MessageBoxes& operator=(const MessageBoxes&) = delete;

  std::vector<MessageBoxRequest> shown;
  std::deque<bool> answers;

 private:
  MessageBoxHandler previous_;
};

std::vector<std::string> MemoLines(const QPlainTextEdit* memo);

}  // namespace tb::test
