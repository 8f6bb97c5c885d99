// The progress gauge of the splash and the wizard: a sunken bar filled in
// green from the left, without a percentage text.
#pragma once

#include <QWidget>

namespace tb {

class TGauge : public QWidget {
  Q_OBJECT

 public:
  explicit TGauge(QWidget* parent = nullptr);

  int Progress() const { return progress_; }
  int MaxValue() const { return max_; }
  // Both keep the progress within 0..MaxValue and repaint at once: the
  // updater blocks its thread while the gauge moves.
  void SetProgress(int progress);
  void SetMaxValue(int max);
  void AddProgress(int n) { SetProgress(progress_ + n); }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int progress_ = 0;
  int max_ = 100;
};

}  // namespace tb
