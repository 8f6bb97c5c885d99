/*
 * Builds a modal news dialog with a tab bar above a read-only plain-text box. FormCreate fills one
 * tab per entry of UpgradeNewTabs and selects the last one. Each tab change clears the box and
 * reloads it with the NewsLines for that tab's caption, so a caption is both what the user sees
 * and the key of its news. ShowNews builds a new dialog on the stack, centres it and runs it
 * modally, and the dialog is destroyed when ShowNews returns.
 */
#include "ui/qt/news_window.h"

#include <QFrame>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTabBar>
#include <QVBoxLayout>

#include "run/news_table.h"

namespace tb {

namespace {

// The window is 569 x 560 with its frame; the frame is the window manager's,
// so the client area leaves room for a usual border and title bar.
constexpr int kOuterWidth = 569;
// The frame allowances are subtracted from the outer size, so the client area is 569-8 = 561 by
// 560-31 = 529.
constexpr int kOuterHeight = 560;
constexpr int kFrameWidth = 8;
constexpr int kFrameHeight = 31;

}  // namespace

TFormUpgrade2::TFormUpgrade2(QWidget* parent) : QDialog(parent) {
  setObjectName("FormUpgrade2");
  setWindowTitle(QStringLiteral("Новости"));
  setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  setSizeGripEnabled(true);
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(11);  // 8 points at 96 dpi
  setFont(font);
  resize(kOuterWidth - kFrameWidth, kOuterHeight - kFrameHeight);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* control = new QWidget(this);
  control->setObjectName("TabControl1Frame");
  layout->addWidget(control);
  auto* controlLayout = new QVBoxLayout(control);
  controlLayout->setContentsMargins(2, 2, 2, 2);
  controlLayout->setSpacing(0);

  TabControl1 = new QTabBar(control);
  TabControl1->setObjectName("TabControl1");
  TabControl1->setExpanding(false);
  TabControl1->setDrawBase(true);
  controlLayout->addWidget(TabControl1);

  auto* page = new QFrame(control);
  page->setFrameShape(QFrame::StyledPanel);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(4, 4, 4, 4);
  controlLayout->addWidget(page, 1);

  Memo1 = new QPlainTextEdit(page);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The text box takes the window colour, not the usual white of an edit field.
  QPalette palette = Memo1->palette();
  // Base is the background role of the text area, so copying Window into it paints the box in the
  // dialog colour.
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  Memo1->setPalette(palette);
  pageLayout->addWidget(Memo1);

  // FormCreate runs before the signal is connected, so filling the tabs cannot trigger
  // TabControl1Change on its own; FormCreate calls it directly.
  FormCreate();
  connect(TabControl1, &QTabBar::currentChanged, this, [this] { TabControl1Change(); });
  Memo1->setFocus();
}

void TFormUpgrade2::FormCreate() {
  // The blocker keeps currentChanged silent while the tabs are removed and added again, so the
  // text is loaded only once, by the explicit call at the end.
  const QSignalBlocker blocker(TabControl1);
  while (TabControl1->count() > 0) TabControl1->removeTab(0);
  for (const auto& tab : UpgradeNewTabs()) TabControl1->addTab(QString::fromUtf8(tab.Caption));
  // With no tabs this sets index -1, and TabControl1Change then only clears the box.
  TabControl1->setCurrentIndex(TabControl1->count() - 1);  // "SP 5"
  TabControl1Change();
}

void TFormUpgrade2::TabControl1Change() {
  Memo1->clear();
  const int index = TabControl1->currentIndex();
  if (index < 0) return;
  // The caption is converted back to UTF-8 to use as the lookup key. The QByteArray stays alive
  // for the whole loop because the string_view points into it.
  const QByteArray caption = TabControl1->tabText(index).toUtf8();
  QStringList lines;
  for (const auto& line : NewsLines(std::string_view(caption.constData(), caption.size()))) {
    lines << QString::fromStdString(line);
  }
  // One block per line, so the text box holds exactly the listing's lines.
  Memo1->setPlainText(lines.join('\n'));
}

void ShowNews(QWidget* parent) {
  TFormUpgrade2 form(parent);
  // The dialog is centred in the available area, which excludes task bars, of the parent's screen,
  // or of its own screen when there is no parent. If neither screen is known it stays where Qt
  // puts it.
  if (QScreen* screen = parent ? parent->screen() : form.screen()) {
    QRect frame = form.frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    form.move(frame.topLeft());
  }
  form.exec();
}

}  // namespace tb
