// The news window: one tab per group of service packs over a shared,
// read-only text box. It lives only while it is shown.
#pragma once

#include <QDialog>

class QPlainTextEdit;
class QTabBar;

namespace tb {

class TFormUpgrade2 : public QDialog {
  Q_OBJECT

 public:
  explicit TFormUpgrade2(QWidget* parent = nullptr);

  QTabBar* TabControl1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  void FormCreate();
  void TabControl1Change();
};

// Builds the news window, shows it modally until the user closes it, and
// destroys it; every call builds a new one.
void ShowNews(QWidget* parent = nullptr);

}  // namespace tb
