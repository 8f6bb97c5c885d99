/*
 * Sends every message box through one handler held in a function-local static. When that handler
 * is empty, a real QMessageBox is shown over the active window. All texts are converted from UTF-8
 * and have their line breaks normalised first. QtUserInterface maps the platform interface onto
 * these calls, using the application title as the default caption. It also tracks whether it has
 * pushed a wait cursor, so that Qt's override-cursor stack stays balanced.
 */
#include "ui/qt/qt_user_interface.h"

#include <QApplication>
#include <QCursor>
#include <QMessageBox>
#include <QScreen>

#include "installation/env.h"

namespace tb {

namespace {

MessageBoxHandler& Handler() {
  static MessageBoxHandler handler;
  return handler;
}

bool Show(const MessageBoxRequest& request) {
  // An installed handler fully replaces the dialog, and its answer is returned as it is.
  if (Handler()) return Handler()(request);
  QMessageBox box(QMessageBox::NoIcon, request.caption, request.text,
                  request.question ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok,
                  QApplication::activeWindow());
  // A plain message has only OK, so exec never returns Yes and the result is false.
  return box.exec() == QMessageBox::Yes;
}

}  // namespace

QString SuiteText(std::string_view text) {
  QString s = QString::fromUtf8(text);
  // CRLF is replaced first so that it becomes one break, not two: "a\r\nb\rc" becomes "a\nb\nc".
  s.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  s.replace('\r', '\n');
  return s;
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  // Returns the previous handler so that a test can put it back when it finishes.
  return std::exchange(Handler(), std::move(handler));
}

void ShowMessageBox(std::string_view text, std::string_view caption) {
  Show({SuiteText(text), SuiteText(caption), false});
}

bool AskMessageBox(std::string_view text, std::string_view caption) {
  return Show({SuiteText(text), SuiteText(caption), true});
}

void QtUserInterface::ShowMessage(std::string_view text) {
  ShowMessageBox(text, kAppTitle);
}

bool QtUserInterface::AskYesNo(std::string_view text, std::string_view caption) {
  return AskMessageBox(text, caption.empty() ? std::string_view(kAppTitle) : caption);
}

void QtUserInterface::SetBusy(bool busy) {
  // Qt stacks override cursors, so each set must be matched by one restore. Ignoring repeated
  // calls with the same state keeps exactly one cursor pushed.
  if (busy == busy_) return;
  busy_ = busy;
  if (busy) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
  } else {
    QApplication::restoreOverrideCursor();
  }
}

QtUserInterface::~QtUserInterface() {
  // Pops the cursor this object pushed, so that it does not outlive the object.
  if (busy_) QApplication::restoreOverrideCursor();
}

void QtUserInterface::ProcessMessages() {
  // Handles pending events, repaints among them, so that windows stay drawn while the caller's
  // work blocks the loop.
  QCoreApplication::processEvents();
}

std::optional<platform::ScreenSize> QtUserInterface::PrimaryScreen() {
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) return platform::ScreenSize{};
  return platform::ScreenSize{screen->size().width(), screen->size().height()};
}

bool QtUserInterface::CtrlHeld() {
  // Asks for the modifier state at the moment of the call, not the state recorded with the last
  // input event.
  return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier);
}

}  // namespace tb
