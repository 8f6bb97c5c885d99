// The start-up checks against real X11 windows. Needs an X server (DISPLAY),
// as the project's test command provides with Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "installation/installation_all.h"
#include "platform/posix/x11_window_system.h"
#include "support/test_env.h"
#include "support/x_client.h"

namespace tb {
namespace {

using test::XClient;

// Runs the start-up checks against a live X server. SetUp skips the test when DISPLAY is unset or
// empty, or when XClient cannot connect. Otherwise it installs a suite and points env().Windows at
// an X11WindowSystem that waits 300 ms for windows to close.
class X11ChecksTest : public testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (DISPLAY is not set)";
    if (!client.Ok()) GTEST_SKIP() << "cannot connect to the X display " << display;
    t = std::make_unique<test::TestEnv>();
    // ASSERT in SetUp stops the test if the suite cannot be installed.
    ASSERT_TRUE(t->InstallSuite());
    windows = std::make_unique<platform::X11WindowSystem>();
    windows->closeWaitMs = 300;
    env().Windows = windows.get();
  }
  void TearDown() override {
    // Released in the reverse order of creation: the window system, which env().Windows points at,
    // goes before the test environment.
    windows.reset();
    t.reset();
  }
  // A check that writes nothing leaves no file, and then this gives an empty string instead of a
  // read failure.
  std::string Log() {
    const std::string& f = env().Setting.File.LogFile;
    return t->Files.FileExists(f) ? test::TestEnv::ReadFile(f) : "";
  }

  XClient client;
  std::unique_ptr<test::TestEnv> t;
  std::unique_ptr<platform::X11WindowSystem> windows;
};

TEST_F(X11ChecksTest, WindowsAreListedTopmostFirstWithOwnerTitleAndClass) {
  const xcb_window_t lower = client.Create({"Нижнее окно", "TLower"});
  // The fourth field makes lower the owner of upper. The title is Latin-1 and has no _NET_WM_NAME.
  const xcb_window_t upper = client.Create({"Latin-1 \xE9", "TUpper", lower, true});
  std::vector<platform::TopWindow> list = windows->TopLevelWindows();
  auto find = [&](xcb_window_t id) {
    return std::find_if(list.begin(), list.end(), [id](auto& w) { return w.id == id; });
  };
  ASSERT_NE(find(lower), list.end());
  ASSERT_NE(find(upper), list.end());
  // The iterators come from one list, so less means earlier, that is higher in the stacking order.
  EXPECT_LT(find(upper), find(lower)) << "the window made last lies on top";
  EXPECT_EQ(find(lower)->title, "Нижнее окно");
  EXPECT_EQ(find(lower)->className, "TLower");
  EXPECT_EQ(find(lower)->owner, 0u);
  EXPECT_EQ(find(upper)->title, "Latin-1 é") << "WM_NAME when there is no _NET_WM_NAME";
  EXPECT_EQ(find(upper)->owner, lower);
  client.Destroy(upper);
  client.Destroy(lower);
}

TEST_F(X11ChecksTest, OnlyUnownedForeignProgramWindowsCount) {
  struct Case {
    XClient::Props props;
    bool refuses;
  };
  const xcb_window_t owner = client.Create({"", "TApplication"});
  // Each case is judged by title, class and owner. An owned program window is passed over, but the
  // class and title of the TFormTB case refuse it even when owned.
  const Case cases[] = {
      {{"tb700_h", "TFormMain", owner}, false},
      {{"tb700_h", "TFormMain", 0, false, true}, false},  // the updater's own window
      {{"tb700_h", "TApplication"}, true},
      {{"Тамбрис 7.00", "TFormOther"}, false},
      {{"Тамбрис 7.00", "TFormTB", owner}, true},  // found by class and title, owned or not
      {{"setup 7.12 h", "TFormSetup7"}, true},
  };
  for (const Case& c : cases) {
    // Cleared each time, so that each refusal is seen to give exactly one message.
    t->Ui.messages.clear();
    const xcb_window_t w = client.Create(c.props);
    EXPECT_EQ(CheckRunningPrograms(), !c.refuses) << c.props.title << " " << c.props.className;
    EXPECT_EQ(t->Ui.messages.size(), c.refuses ? 1u : 0u) << c.props.title;
    client.Destroy(w);
  }
  client.Destroy(owner);
}

TEST_F(X11ChecksTest, ARepairToolThatClosesWhenAskedLetsTheCheckGoOn) {
  // A second connection to the X server, so that the close request reaches a different client from
  // the one the test holds.
  XClient zelar;  // another program, answering its window manager messages
  const xcb_window_t w = zelar.Create({"Зелар 7.00", "TFormZelar"});
  std::thread answer = zelar.CloseOnRequest();
  const bool ok = CheckRunningPrograms();
  // Joined before the checks, so the answering thread is done and its window gone.
  answer.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(t->Ui.messages.empty());
  // Code 012 is logged even though the window then closes.
  EXPECT_NE(Log().find("*012 upgrade 7.10 h"), std::string::npos);
  for (const auto& top : windows->TopLevelWindows()) EXPECT_NE(top.id, w);
}

// Nobody answers the close request, so the window stays and the check refuses with the name in
// capitals.
TEST_F(X11ChecksTest, ARepairToolThatIgnoresTheRequestRefuses) {
  const xcb_window_t w = client.Create({"Зелар 7.00", "TFormZelar"});
  EXPECT_FALSE(CheckRunningPrograms());
  EXPECT_EQ(t->Ui.messages, std::vector<std::string>{"Закройте программу: 'ЗЕЛАР'"});
  EXPECT_NE(Log().find("*012 upgrade 7.10 h"), std::string::npos);
  // Waited for through the clock, a few seconds in all.
  EXPECT_EQ(t->Clock.TotalSlept(), std::chrono::milliseconds(3000));
  client.Destroy(w);
}

TEST_F(X11ChecksTest, AnInstallerWindowRefuses) {
  const xcb_window_t w = client.Create({"setup 7.00 d", "TApplication"});
  EXPECT_FALSE(CheckRunningPrograms());
  // The window is titled "setup 7.00 d", but the message names "setup 7.12", and code 011 is
  // logged.
  EXPECT_EQ(t->Ui.messages, std::vector<std::string>{"Закройте программу: setup 7.12"});
  EXPECT_NE(Log().find("*011 upgrade 7.10 h"), std::string::npos);
  client.Destroy(w);
}

}  // namespace
}  // namespace tb
