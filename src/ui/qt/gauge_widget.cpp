/*
 * Draws a progress bar as a white box with a sunken one-pixel edge and a green fill growing from
 * the left, in proportion to progress over maximum. The setters keep max at 0 or more and progress
 * within 0..max, which keeps the clamps and the painter's division valid.
 */
#include "ui/qt/gauge_widget.h"

#include <QPainter>
#include <algorithm>

namespace tb {

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  setObjectName("Gauge1");
}

void TGauge::SetProgress(int progress) {
  // Clamping before the equality check means that the same out-of-range value sent twice (150
  // twice with max 100) repaints only once.
  progress = std::clamp(progress, 0, max_);
  if (progress == progress_) return;
  progress_ = progress;
  repaint();
}

void TGauge::SetMaxValue(int max) {
  max_ = std::max(0, max);
  progress_ = std::clamp(progress_, 0, max_);
  repaint();
}

void TGauge::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRect outer = rect();
  p.fillRect(outer, Qt::white);
  // A sunken edge: dark above and left, light below and right.
  p.setPen(palette().color(QPalette::Dark));
  p.drawLine(outer.topLeft(), outer.topRight());
  p.drawLine(outer.topLeft(), outer.bottomLeft());
  p.setPen(palette().color(QPalette::Light));
  p.drawLine(outer.bottomLeft(), outer.bottomRight());
  p.drawLine(outer.topRight(), outer.bottomRight());
  const QRect inner = outer.adjusted(1, 1, -1, -1);
  if (max_ > 0 && progress_ > 0) {
    // For a widget 100 wide the inner width is 98, so 30 of 100 fills 98*30/100 = 29 pixels; the
    // 64-bit product cannot overflow for large maxima.
    const int width = static_cast<int>(static_cast<long long>(inner.width()) * progress_ / max_);
    p.fillRect(QRect(inner.left(), inner.top(), width, inner.height()), QColor(0, 160, 0));
  }
}

}  // namespace tb
