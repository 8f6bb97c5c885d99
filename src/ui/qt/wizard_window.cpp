/*
 * Builds the updater's main window from a header with an emblem, three stacked pages and a button
 * bar. While the window exists it is the environment's user interface. WizardFlow holds the
 * wizard's state. Button and check box handlers pass user actions to it, and Draw copies its view
 * onto the widgets after each change. The installation runs synchronously inside the forward
 * button's handler and reports through the installation page. Every close, whether from Exit, the
 * title bar or a stop request, passes through AnswerClose, which may refuse it.
 */
#include "ui/qt/wizard_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextBlockFormat>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <chrono>

#include "installation/env.h"
#include "run/installation_run.h"
#include "run/wizard_texts.h"
#include "ui/qt/gauge_widget.h"
#include "ui/qt/news_window.h"

namespace tb {

namespace {

constexpr int kClientWidth = 558;
constexpr int kClientHeight = 466;
constexpr int kHeaderHeight = 81;
constexpr int kButtonBarHeight = 55;

// The fonts of the suite's windows, by their metric-compatible stand-ins.
constexpr const char* kArial = "Liberation Sans";
constexpr const char* kArialNarrow = "Liberation Sans Narrow";
constexpr const char* kMsSansSerif = "Liberation Sans";

QFont PixelFont(const char* family, int px, bool bold = false) {
  QFont font{QString::fromLatin1(family)};
  font.setPixelSize(px);
  font.setBold(bold);
  return font;
}

// The suite's emblem: a window of four panes in a blue frame, with a green
// arrow for the update.
QPixmap Emblem() {
  // The emblem is drawn at twice the pixel density: a 94 x 81 logical pixmap backed by 188 x 162
  // pixels, so it stays sharp on high-density screens.
  const qreal ratio = 2.0;
  QPixmap pixmap(QSize(94, 81) * ratio);
  pixmap.setDevicePixelRatio(ratio);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF frame(20, 12, 50, 58);
  QLinearGradient glass(frame.topLeft(), frame.bottomRight());
  glass.setColorAt(0, QColor(214, 234, 255));
  glass.setColorAt(1, QColor(120, 170, 230));
  p.setPen(QPen(QColor(30, 70, 150), 4));
  p.setBrush(glass);
  p.drawRoundedRect(frame, 3, 3);
  p.setPen(QPen(QColor(30, 70, 150), 3));
  // A vertical line at x = 45 and a horizontal one at y = 34 divide the frame into four panes.
  p.drawLine(QPointF(frame.center().x(), frame.top()), QPointF(frame.center().x(), frame.bottom()));
  p.drawLine(QPointF(frame.left(), frame.top() + 22), QPointF(frame.right(), frame.top() + 22));
  QPainterPath arrow;
  // The arrow is traced pointing down, tip at y 62 and tail at y 30.
  arrow.moveTo(58, 62);
  arrow.lineTo(74, 46);
  arrow.lineTo(66, 46);
  arrow.lineTo(66, 30);
  arrow.lineTo(50, 30);
  arrow.lineTo(50, 46);
  arrow.lineTo(42, 46);
  arrow.closeSubpath();
  QTransform up;
  // Mapping y to 92 - y flips the arrow so it points up (tip 62 becomes 30, tail 30 becomes 62).
  // It is then shifted 10 pixels right.
  up.translate(0, 92);
  up.scale(1, -1);
  p.setPen(QPen(QColor(0, 100, 0), 1.5));
  p.setBrush(QColor(40, 170, 40));
  p.drawPath(up.map(arrow).translated(10, 0));
  return pixmap;
}

QPlainTextEdit* MakeMemo(const char* name, QWidget* parent) {
  auto* memo = new QPlainTextEdit(parent);
  memo->setObjectName(name);
  memo->setReadOnly(true);
  memo->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  return memo;
}

QFrame* MakePanel(const char* name, QWidget* parent, int height) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  panel->setFrameShape(QFrame::NoFrame);
  panel->setFixedHeight(height);
  return panel;
}

QPushButton* MakeButton(const char* name, const QString& text, QWidget* parent, int x) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(name);
  button->setGeometry(x, 16, 75, 25);
  // Keeps a focused button from becoming the default button, so Enter does not press whichever
  // button has focus.
  button->setAutoDefault(false);
  return button;
}

void AppendLine(QPlainTextEdit* memo, std::string_view text) {
  memo->appendPlainText(QString::fromUtf8(text));
  // Lines arrive while the installation blocks the event loop, so the box is repainted at once
  // rather than on the next pass of the loop.
  memo->repaint();
}

}  // namespace

QString LicenceAgreementText() {
  return QString::fromUtf8(kLicenceAgreement);
}

TFormUpgrade1::TFormUpgrade1(QWidget* parent) : QWidget(parent) {
  BuildComponents();
  // Widgets are built before the window becomes the interface, so any message FormCreate shows can
  // already use them.
  previousUi_ = std::exchange(env().Ui, static_cast<platform::UserInterface*>(this));
  try {
    FormCreate();
  } catch (...) {
    env().Ui = previousUi_;
    throw;
  }
}

TFormUpgrade1::~TFormUpgrade1() {
  // The previous interface is put back only if this window is still the current one; a later
  // replacement is left in place.
  if (env().Ui == this) env().Ui = previousUi_;
}

void TFormUpgrade1::BuildComponents() {
  setObjectName("FormUpgrade1");
  setWindowTitle(QStringLiteral("Модернизация"));
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kClientWidth, kClientHeight);
  setFont(PixelFont(kArial, 12));

  Panel1 = new QLabel(QStringLiteral("   Модернизация программы \"Тамбрис\""), this);
  Panel1->setObjectName("Panel1");
  // Pages get 466-81-55 = 330 pixels between the header and the button bar, which starts at y =
  // 411.
  Panel1->setGeometry(0, 0, kClientWidth, kHeaderHeight);
  Panel1->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  Panel1->setFont(PixelFont(kArialNarrow, 19, true));
  Panel1->setAutoFillBackground(true);

  Image1 = new QLabel(Panel1);
  Image1->setObjectName("Image1");
  Image1->setGeometry(kClientWidth - 94, 0, 94, kHeaderHeight);
  Image1->setAlignment(Qt::AlignCenter);
  Image1->setPixmap(Emblem());
  Image1->setAttribute(Qt::WA_TranslucentBackground);

  Panel2 = new QFrame(this);
  Panel2->setObjectName("Panel2");
  Panel2->setGeometry(0, kClientHeight - kButtonBarHeight, kClientWidth, kButtonBarHeight);
  Button3 = MakeButton("Button3", QStringLiteral("Новости"), Panel2, 8);
  Button3->setFont(PixelFont(kArial, 12));
  QPalette black = Button3->palette();
  black.setColor(QPalette::ButtonText, Qt::black);
  Button3->setPalette(black);
  Button1 = MakeButton("Button1", QStringLiteral("Далее >"), Panel2, 328);
  Button2 = MakeButton("Button2", QStringLiteral("Выход"), Panel2, 470);

  PageControl1 = new QStackedWidget(this);
  PageControl1->setObjectName("PageControl1");
  PageControl1->setGeometry(0, kHeaderHeight, kClientWidth,
                            kClientHeight - kHeaderHeight - kButtonBarHeight);

  // The sheets are created without a parent; addWidget on the stack reparents them.
  TabSheet1 = new QWidget;
  TabSheet1->setObjectName("TabSheet1");
  TabSheet1->setWindowTitle(QStringLiteral("Начало"));
  auto* page1 = new QVBoxLayout(TabSheet1);
  page1->setContentsMargins(4, 4, 4, 4);
  Memo1 = MakeMemo("Memo1", TabSheet1);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  page1->addWidget(Memo1);

  TabSheet2 = new QWidget;
  TabSheet2->setObjectName("TabSheet2");
  TabSheet2->setWindowTitle(QStringLiteral("Лиц. соглашение"));
  auto* page2 = new QVBoxLayout(TabSheet2);
  page2->setContentsMargins(4, 4, 4, 0);
  page2->setSpacing(0);
  Memo2 = new QTextEdit(TabSheet2);
  Memo2->setObjectName("Memo2");
  Memo2->setReadOnly(true);
  Memo2->setFont(PixelFont(kMsSansSerif, 13));
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo2->setPlainText(LicenceAgreementText());
  {
    // The heading (its first two lines) stands centred and bold.
    QTextCursor cursor(Memo2->document());
    // Each pass centres the current block, selects it to its end, makes the first line bold and
    // the second normal, then moves to the next block. Moving the cursor without an anchor clears
    // the selection before the next pass.
    for (int line = 0; line < 2; ++line) {
      QTextBlockFormat block;
      block.setAlignment(Qt::AlignHCenter);
      cursor.setBlockFormat(block);
      cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
      QTextCharFormat chars;
      chars.setFontWeight(line == 0 ? QFont::Bold : QFont::Normal);
      cursor.mergeCharFormat(chars);
      cursor.movePosition(QTextCursor::NextBlock);
    }
  }
  page2->addWidget(Memo2, 1);
  Panel5 = MakePanel("Panel5", TabSheet2, 41);
  CheckBox1 = new QCheckBox(QStringLiteral("Я принимаю условия лицензионного соглашения"), Panel5);
  CheckBox1->setObjectName("CheckBox1");
  CheckBox1->move(8, 12);
  CheckBox1->adjustSize();
  page2->addWidget(Panel5);

  TabSheet3 = new QWidget;
  TabSheet3->setObjectName("TabSheet3");
  TabSheet3->setWindowTitle(QStringLiteral("Установка"));
  auto* page3 = new QVBoxLayout(TabSheet3);
  page3->setContentsMargins(4, 4, 4, 0);
  page3->setSpacing(0);
  Memo3 = MakeMemo("Memo3", TabSheet3);
  Memo3->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  page3->addWidget(Memo3, 1);
  Panel6 = MakePanel("Panel6", TabSheet3, 75);
  Label2 = new QLabel(QStringLiteral("............"), Panel6);
  Label2->setObjectName("Label2");
  Label2->setGeometry(8, 32, 465, 16);
  Gauge1 = new TGauge(Panel6);
  // The gauge sits at y = 75-20-4 = 51, below the step label, which spans y 32..48.
  Gauge1->setGeometry(8, 75 - 20 - 4, 465, 20);
  Gauge1->SetMaxValue(100);
  page3->addWidget(Panel6);

  // The insertion order sets the stack indices 0..2 that Draw selects from the flow's page value,
  // so this order must match that value's order.
  PageControl1->addWidget(TabSheet1);
  PageControl1->addWidget(TabSheet2);
  PageControl1->addWidget(TabSheet3);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(500);

  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });

  // A stop asked for while the wizard waits for the operator closes it; the
  // run takes one itself, between its steps.
  stopWatch_ = new QTimer(this);
  stopWatch_->setInterval(250);
  connect(stopWatch_, &QTimer::timeout, this, [this] {
    // StopRequested is optional and is tested before the call. close() still goes through
    // closeEvent, so the flow may refuse.
    if (env().StopRequested && env().StopRequested()) close();
  });
  stopWatch_->start();

  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect area(QPoint(), size());
    area.moveCenter(screen->availableGeometry().center());
    move(area.topLeft());
  }
}

void TFormUpgrade1::FormCreate() {
  // The window shows the flow's initial view before the first page is built, and the view after
  // Start once it is built.
  Draw();

  FirstPage page = BuildFirstPage();
  updateVersion_ = page.UpdateVersion;
  for (const std::string& line : page.Lines) ZapisMemo1(line);
  flow_.Start(page);
  Draw();
  // When no installation is offered, Timer1Tag stays at 0.
  if (!page.OfferInstall) return;

  Timer1Tag = page.NewsMark ? 1 : 0;
  env().Clock->Sleep(std::chrono::milliseconds(50));
}

void TFormUpgrade1::Draw() {
  const WizardView& v = flow_.View();
  const auto text = [](std::string_view utf8) {
    // The size is passed explicitly, so the view's string_view need not end in a null character.
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  };
  setWindowTitle(text(v.caption));
  Panel1->setText(text(v.header));
  Button1->setText(text(v.forwardText));
  Button1->setEnabled(v.forwardEnabled);
  Button1->setVisible(v.forwardShown);
  Gauge1->setVisible(v.progressShown);
  Label2->setVisible(v.stepTextShown);
  PageControl1->setCurrentIndex(static_cast<int>(v.page));
}

void TFormUpgrade1::FormActivate() {
  // Runs on every activation of the window and does nothing unless the flow asks for the news
  // button to stand out. The button's width then doubles, 75 to 150, and the blinking timer
  // starts.
  if (!flow_.EmphasiseNews()) return;
  QFont font = Button3->font();
  font.setPixelSize(16);  // 12 points
  Button3->setFont(font);
  Button3->setText(Button3->text() + QStringLiteral(" !!!"));
  Button3->resize(Button3->width() * 2, Button3->height());
  Timer1->start();
}

void TFormUpgrade1::Timer1Timer() {
  // The timer is stopped during the change and restarted after the repaint, so each 500 ms
  // interval counts from the end of the redraw.
  Timer1->stop();
  QFont font = Button3->font();
  font.setBold(!font.bold());
  Button3->setFont(font);
  Button3->repaint();
  Timer1->start();
}

void TFormUpgrade1::Button1Click() {
  const WizardEffect effect = PressForward(flow_, *this);
  // The new view is drawn before the run starts, so the installation page is on screen while the
  // synchronous run blocks the loop.
  Draw();
  if (effect == WizardEffect::StartRun) RunInstallationPage();
}

void TFormUpgrade1::RunInstallationPage() {
  const RunOutcome outcome = RunInstallation(updateVersion_.Release, updateVersion_.Build);
  // The outcome goes to the flow, which decides whether the window closes.
  if (flow_.RunEnded(outcome)) close();
}

void TFormUpgrade1::Button2Click() {
  close();
}

void TFormUpgrade1::Button3Click() {
  ShowNews(this);
}

void TFormUpgrade1::CheckBox1Click() {
  flow_.AgreementTicked(CheckBox1->isChecked());
  Draw();
}

void TFormUpgrade1::ZapisLabel(std::string_view text) {
  Label2->setText(QString::fromUtf8(text));
  Label2->repaint();
}

void TFormUpgrade1::ZapisMemo1(std::string_view text) {
  AppendLine(Memo1, text);
}

void TFormUpgrade1::ZapisMemo3(std::string_view text) {
  AppendLine(Memo3, text);
}

void TFormUpgrade1::ShowProgress(int progress, int max) {
  // The maximum is set before the progress. Otherwise a value above the old maximum, such as 150
  // of a new 200 with an old maximum of 100, would be clamped to 100.
  Gauge1->SetMaxValue(max);
  Gauge1->SetProgress(progress);
}

bool TFormUpgrade1::event(QEvent* e) {
  // Activation is caught here and then passed on, so normal event handling continues.
  if (e->type() == QEvent::WindowActivate) FormActivate();
  return QWidget::event(e);
}

void TFormUpgrade1::closeEvent(QCloseEvent* e) {
  if (!AnswerClose(flow_)) {
    // A refused close leaves the window open, and the stop watch keeps polling.
    e->ignore();
    return;
  }
  // After an accepted close the stop watch must not call close again.
  stopWatch_->stop();
  e->accept();
}

}  // namespace tb
