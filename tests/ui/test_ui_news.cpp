/*
 * Drives the news window through its tab bar and memo, found by object name. The tests check that
 * it opens on the second tab with its listing, that a tab click replaces the memo text entirely,
 * and that typed keys leave it unchanged. They also check that each ShowNews call builds a fresh
 * modal window that is gone once closed.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include "ui/qt/news_window.h"

namespace tb {
namespace {

// findChild returns null when no child has that name, so the first test asserts both lookups
// before using them.
QTabBar* Tabs(QWidget& w) {
  return w.findChild<QTabBar*>("TabControl1");
}
QPlainTextEdit* Memo(QWidget& w) {
  return w.findChild<QPlainTextEdit*>("Memo1");
}

TEST(NewsWindow, OpensOnSp5WithItsHeadingAndEmptyLines) {
  TFormUpgrade2 form;
  ASSERT_TRUE(Tabs(form) && Memo(form));
  EXPECT_EQ(form.windowTitle(), QString("Новости"));
  ASSERT_EQ(Tabs(form)->count(), 2);
  EXPECT_EQ(Tabs(form)->tabText(0), QString("SP 0"));
  EXPECT_EQ(Tabs(form)->tabText(1), QString("SP 5"));
  EXPECT_EQ(Tabs(form)->currentIndex(), 1);
  EXPECT_EQ(Memo(form)->toPlainText(), QString("20.05.2013. Сборка 0\n\n\n"));
  EXPECT_TRUE(Memo(form)->isReadOnly());
  EXPECT_TRUE(Memo(form)->textInteractionFlags() & Qt::TextSelectableByMouse);
  EXPECT_FALSE(form.windowFlags() & Qt::WindowMinimizeButtonHint);
}

TEST(NewsWindow, SwitchingTabsReplacesTheListingWithNothingLeftOver) {
  TFormUpgrade2 form;
  form.show();
  QTest::mouseClick(Tabs(form), Qt::LeftButton, {}, Tabs(form)->tabRect(0).center());
  EXPECT_EQ(Tabs(form)->currentIndex(), 0);
  // This listing ends in one line break against three for the second tab, so lines left over from
  // SP 5 would show up here.
  EXPECT_EQ(Memo(form)->toPlainText(), QString("22.01.2013. Сборка 0\n"));
  QTest::mouseClick(Tabs(form), Qt::LeftButton, {}, Tabs(form)->tabRect(1).center());
  EXPECT_EQ(Memo(form)->toPlainText(), QString("20.05.2013. Сборка 0\n\n\n"));
}

TEST(NewsWindow, TypingDoesNotChangeTheText) {
  TFormUpgrade2 form;
  form.show();
  Memo(form)->setFocus();
  QTest::keyClicks(Memo(form), "abc");
  QTest::keyClick(Memo(form), Qt::Key_Backspace);
  EXPECT_EQ(Memo(form)->toPlainText(), QString("20.05.2013. Сборка 0\n\n\n"));
}

// ShowNews is modal and builds a fresh window per call: each showing opens on
// "SP 5" again, and the window is gone once closed.
TEST(NewsWindow, ShowNewsBuildsANewModalWindowEachTime) {
  for (int call = 0; call < 2; ++call) {
    int seenIndex = -1;
    bool wasModal = false;
    bool memoHasFocus = false;
    // ShowNews blocks in the modal window's loop, so the checks are queued as a zero-delay timer
    // that fires inside that loop, once the form is the active modal widget.
    QTimer::singleShot(0, [&] {
      auto* form = qobject_cast<TFormUpgrade2*>(QApplication::activeModalWidget());
      ASSERT_NE(form, nullptr);
      wasModal = form->isModal();
      memoHasFocus = form->focusWidget() == Memo(*form);
      seenIndex = Tabs(*form)->currentIndex();
      // With tab 0 left selected, the next call's seenIndex of 1 shows that the window was built
      // again rather than reused.
      Tabs(*form)->setCurrentIndex(0);  // must not carry over to the next showing
      form->close();
    });
    ShowNews();
    EXPECT_TRUE(wasModal);
    EXPECT_TRUE(memoHasFocus);
    EXPECT_EQ(seenIndex, 1) << "call " << call;
    // Pending events run first, so a closed window whose deletion waits on the event loop is gone
    // before the scan.
    QApplication::processEvents();
    for (QWidget* w : QApplication::topLevelWidgets()) {
      EXPECT_EQ(qobject_cast<TFormUpgrade2*>(w), nullptr) << "a news window outlived its showing";
    }
  }
}

}  // namespace
}  // namespace tb
