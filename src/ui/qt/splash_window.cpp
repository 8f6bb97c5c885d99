/*
 * Builds a fixed-size, frameless, always-on-top window centred on the primary screen. It holds a
 * raised panel, two fixed centred labels, a step label that sizes itself to its text, and a gauge
 * along the bottom edge. QtSplash creates the window without a parent, owns it, and deletes it in
 * its destructor. It passes on the start-up sequence's calls: Show sets the gauge maximum to the
 * step count, AddProgress moves the gauge, ShowStepText replaces and redraws the step label, and
 * Hide only hides the window, which stays alive until the QtSplash goes.
 */
#include "ui/qt/splash_window.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QScreen>

#include "ui/qt/gauge_widget.h"

namespace tb {

namespace {

constexpr int kClientWidth = 384;
constexpr int kClientHeight = 133;

QFont ArialPx(int px) {
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(px);
  return font;
}

// Only the width may grow, to the text's size hint; the left edge and the height stay those of the
// geometry passed in.
QLabel* MakeLabel(const char* name, const QString& text, QWidget* parent, QRect geometry) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setGeometry(geometry);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Sized to its text, as the suite's labels are: the design width is too
  // narrow for this font.
  if (label->sizeHint().width() > geometry.width())
    label->resize(label->sizeHint().width(), geometry.height());
  return label;
}

}  // namespace

TFormZastavka7::TFormZastavka7(QWidget* parent) : QWidget(parent) {
  setObjectName("FormZastavka7");
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(ArialPx(16));

  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Panel1->setGeometry(0, 0, kClientWidth, kClientHeight);
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
  Panel1->setLineWidth(2);

  Label1 =
      MakeLabel("Label1", QStringLiteral("Пожалуйста, подождите."), Panel1, QRect(96, 16, 176, 18));
  Label2 = MakeLabel("Label2", QStringLiteral("Идет проверка системы..."), Panel1,
                     QRect(92, 40, 188, 18));
  // Label3 sizes itself to its text, as an auto-sized label does.
  Label3 = new QLabel(QStringLiteral("..."), Panel1);
  Label3->setObjectName("Label3");
  Label3->setFont(ArialPx(11));
  Label3->move(8, 92);

  Gauge1 = new TGauge(Panel1);
  // The gauge sits 2 pixels inside the panel's raised border on every side: y = 133-2-20 = 111,
  // width 384-4 = 380.
  Gauge1->setGeometry(2, kClientHeight - 2 - 20, 380, 20);
  Gauge1->SetProgress(0);

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area(QPoint(), size());
    // Centred on the full screen geometry, task bars included, because the window is placed before
    // it is shown.
    area.moveCenter(screen->geometry().center());
    move(area.topLeft());
  }
  FormCreate();
}

void TFormZastavka7::FormCreate() {
  Label3->setText(QStringLiteral("проверка системы ..."));
  Label3->adjustSize();
}

QtSplash::QtSplash() : form_(new TFormZastavka7) {}

QtSplash::~QtSplash() {
  delete form_;
}

void QtSplash::Show(int steps) {
  form_->show();
  // The window is drawn at once, because the checks that follow block the event loop. The maximum
  // is set afterwards, and SetMaxValue repaints the gauge itself.
  form_->repaint();
  form_->Gauge1->SetMaxValue(steps);
}

void QtSplash::AddProgress(int n) {
  form_->Gauge1->AddProgress(n);
}

void QtSplash::ShowStepText(std::string_view text) {
  form_->Label3->setText(QString::fromUtf8(text));
  // adjustSize lets the label grow or shrink to the new text, and repaint shows it without a
  // return to the event loop.
  form_->Label3->adjustSize();
  form_->Label3->repaint();
}

void QtSplash::Hide() {
  form_->hide();
}

}  // namespace tb
