// The splash window: a small borderless box on top of everything that asks
// the user to wait while the start-up checks run.
#pragma once

#include <QWidget>
#include <string_view>

#include "startup/startup_sequence.h"

class QFrame;
class QLabel;

namespace tb {

class TGauge;

class TFormZastavka7 : public QWidget {
  Q_OBJECT

 public:
  explicit TFormZastavka7(QWidget* parent = nullptr);

  QFrame* Panel1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label2 = nullptr;
  QLabel* Label3 = nullptr;
  TGauge* Gauge1 = nullptr;

  void FormCreate();
};

// The splash of the start-up sequence as a TFormZastavka7.
class QtSplash : public Splash {
 public:
  QtSplash();
  ~QtSplash() override;

  void Show(int steps) override;
  void AddProgress(int n) override;
  void ShowStepText(std::string_view text) override;
  void Hide() override;

  TFormZastavka7* Form() { return form_; }

 private:
  TFormZastavka7* form_;
};

}  // namespace tb
