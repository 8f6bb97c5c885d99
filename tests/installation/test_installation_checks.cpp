/*
 * Tests for CheckRunningPrograms, using the fake service manager, window system and clock of
 * TestEnv. The check waits out the maintenance service, asks the repair tool to close and waits
 * for it within a time bound. It refuses while a program of the suite or its setup is open,
 * showing one message and logging an event. Also tested: the 127-character title buffer of
 * TopWindowTitled, and GetServiceState's call to the service manager.
 */
#include <gtest/gtest.h>

#include "installation/installation_all.h"
#include "support/test_env.h"

namespace tb {
namespace {

using namespace std::chrono_literals;
using Sleeps = std::vector<std::chrono::milliseconds>;

class RunningProgramsTest : public testing::Test {
 protected:
  RunningProgramsTest() { EXPECT_TRUE(t.InstallSuite()); }
  std::string Log() {
    std::string path = env().Setting.File.LogFile;
    return t.Files.FileExists(path) ? test::TestEnv::ReadFile(path) : "";
  }
  test::TestEnv t;
};

TEST_F(RunningProgramsTest, MaintenanceServiceIsWaitedOut) {
  struct Case {
    // Queued service states are answered in order, then "otherwise" is answered for every later
    // question. State 1 is "running".
    std::deque<int> answers;
    int otherwise;
    bool passes;
    std::size_t questions;
  } cases[] = {
      {{}, 0, true, 1},                                  // not installed
      {{9}, 0, true, 1},                                 // stopped
      {{8}, 0, true, 1},                                 // paused
      {{-1}, 0, true, 1},                                // pending counts as not running
      {{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 9}, 0, true, 11},  // stops after about a second
      {{}, 1, false, 30},                                // running all the time
  };
  for (const Case& c : cases) {
    // All cases share one fixture, so the fakes' queues and records are reset before each case.
    t.Services.answers = c.answers;
    t.Services.otherwise = c.otherwise;
    t.Services.asked.clear();
    t.Clock.sleeps.clear();
    t.Ui.messages.clear();
    EXPECT_EQ(CheckRunningPrograms(), c.passes);
    EXPECT_EQ(t.Services.asked.size(), c.questions);
    // The first question always names the maintenance service.
    EXPECT_EQ(t.Services.asked.front(), "TBBRSrv");
    // A pause after every "running", also after the 30th.
    const std::size_t pauses = c.passes ? c.questions - 1 : 30;
    EXPECT_EQ(t.Clock.sleeps, Sleeps(pauses, 100ms));
    if (!c.passes) {
      EXPECT_EQ(t.Ui.messages,
                std::vector<std::string>{
                    "Выполняется обслуживание.\rПопробуйте запустить программу позже"});
    }
  }
  EXPECT_EQ(Log(), "") << "the service step logs nothing";
}

TEST_F(RunningProgramsTest, OpenProgramsOfTheSuiteRefuse) {
  // Two different refusal texts, depending on whether a suite window or a setup window was found.
  const std::string suite = "Закройте программу: 'ТАМБРИС'";
  const std::string setup = "Закройте программу: setup 7.12";
  struct Win {
    std::string title, cls;
    bool owned = false, own = false;
  };
  struct Case {
    std::vector<Win> windows;
    std::string message;  // empty: passes
  } cases[] = {
      {{}, ""},
      {{{"Тамбрис 7.00", "TFormTB"}}, suite},
      {{{"Тамбрис 7.00", "TForm1"}}, ""},
      {{{"Тамбрис 7.00 ", "TFormTB"}}, ""},
      {{{"tb700_d", "TApplication"}}, suite},
      {{{"tb700_h", "TApplication", true}}, ""},
      {{{"tb700_h", "TApplication", false, true}}, ""},
      {{{"tb700_free", "X"}}, suite},
      {{{"Тамбрис 7", "X"}}, suite},
      {{{"tb700_H", "X"}}, ""},
      {{{"setup 7.12 h", "TFormSetup7"}}, setup},
      {{{"setup 7.12 d", "TFormSetup7"}}, setup},
      {{{"setup 7.12 h", "TForm1"}}, ""},
      {{{"setup 7.00 d", "X"}}, setup},
      {{{"setup 7.00 h", "X", true}}, ""},
      {{{std::string(200, 'x'), "X"}}, ""},
  };
  for (const Case& c : cases) {
    // A fresh environment per case, because windows added to the fake cannot be removed.
    test::TestEnv t2;
    ASSERT_TRUE(t2.InstallSuite());
    for (const Win& w : c.windows) {
      // An owned window gets an extra owner window, with an empty title and class "Owner", added
      // before it.
      std::uint32_t owner = w.owned ? t2.Windows.Add("", "Owner") : 0;
      std::uint32_t id = t2.Windows.Add(w.title, w.cls, owner);
      if (w.own) t2.Windows.own.insert(id);
    }
    const std::string title = c.windows.empty() ? "" : c.windows[0].title;
    EXPECT_EQ(CheckRunningPrograms(), c.message.empty()) << title;
    if (c.message.empty()) {
      EXPECT_TRUE(t2.Ui.messages.empty()) << title;
      EXPECT_FALSE(t2.Files.FileExists(env().Setting.File.LogFile)) << title;
    } else {
      EXPECT_EQ(t2.Ui.messages, std::vector<std::string>{c.message}) << title;
      // A refusal also logs event 011 with the "upgrade 7.10 h" text.
      EXPECT_NE(test::TestEnv::ReadFile(env().Setting.File.LogFile).find("*011 upgrade 7.10 h"),
                std::string::npos);
    }
  }
}

TEST_F(RunningProgramsTest, TitlesAreReadAsABufferOf127Characters) {
  // A title longer than the buffer is cut, so the 127 first characters match.
  std::string t127;
  // Each "ж" takes two bytes in UTF-8, so this is 127 characters but 254 bytes: the buffer counts
  // characters.
  for (int i = 0; i < 127; ++i) t127 += "ж";
  t.Windows.Add(t127 + "ЖЖЖ");
  EXPECT_TRUE(TopWindowTitled(t127));
  // The comparison is against the cut title, so one character past the buffer no longer matches.
  EXPECT_FALSE(TopWindowTitled(t127 + "Ж"));
}

TEST_F(RunningProgramsTest, TheRepairToolIsClosed) {
  const std::uint32_t zelar = t.Windows.Add("Зелар 7.00", "TFormZelar");
  t.Windows.Add("zelar700", "TApplication");
  // The Zelar form disappears from the fake as soon as it is asked to close.
  t.Windows.closesWhenAsked.insert(zelar);
  t.Windows.Add("setup 7.00 h", "X");  // step 4 is reached and refuses
  EXPECT_FALSE(CheckRunningPrograms());
  EXPECT_EQ(t.Windows.closeRequests, std::vector<std::uint32_t>{zelar});
  // The bare "zelar700" title is shown first, then step 4's refusal.
  EXPECT_EQ(t.Ui.messages,
            (std::vector<std::string>{"zelar700", "Закройте программу: setup 7.12"}));
  const std::string log = Log();
  const auto at12 = log.find("*012 upgrade 7.10 h");
  ASSERT_NE(at12, std::string::npos);
  // Event 012 from the repair-tool step must come before event 011 from the refusal.
  EXPECT_NE(log.find("*011 upgrade 7.10 h", at12), std::string::npos);
}

// The tool's window goes away after a number of looks (never: it ignores the
// request).
class ClosingLate : public platform::FakeWindowSystem {
 public:
  std::vector<platform::TopWindow> TopLevelWindows() override {
    // Each walk after a close request counts looksLeft down, and the walk that finds it at 0
    // removes the first window added. With 10, the window survives ten looks, which gives 1000 ms
    // at 100 ms per pause. With -1 the count never reaches 0.
    if (!closeRequests.empty() && looksLeft-- == 0) windows.erase(windows.begin());
    return FakeWindowSystem::TopLevelWindows();
  }
  int looksLeft = -1;
};

// The wait for the tool to close is bounded by time, paused through the
// clock: a few seconds in all, whatever the number of windows; the event and
// the message stay as they were.
TEST(RepairToolWait, IsBoundedByTimeThroughTheClock) {
  using std::chrono::milliseconds;
  const struct {
    const char* name;
    int closesAfterLooks;  // -1: never
    bool passes;
    milliseconds slept;
  } cases[] = {
      {"closes at once", 0, true, milliseconds(0)},
      {"closes after a second", 10, true, milliseconds(1000)},
      {"ignores the request", -1, false, milliseconds(3000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestEnv t;
    ASSERT_TRUE(t.InstallSuite());
    ClosingLate windows;
    env().Windows = &windows;
    // Added first, so it is the window ClosingLate removes. It is the window the close request
    // must go to, not the one titled Zelar.
    const std::uint32_t form = windows.Add("что угодно", "TForm301");
    windows.Add("Зелар 7.00", "TApplication");
    // Twenty extra windows check that the bound is in time, not in looks per window.
    for (int i = 0; i < 20; ++i) windows.Add("окно " + std::to_string(i), "TForm");
    windows.looksLeft = c.closesAfterLooks;
    const int walksBefore = windows.walks;

    EXPECT_EQ(CheckRunningPrograms(), c.passes);
    EXPECT_EQ(windows.closeRequests, std::vector<std::uint32_t>{form});
    EXPECT_EQ(t.Ui.messages, c.passes ? std::vector<std::string>{}
                                      : std::vector<std::string>{"Закройте программу: 'ЗЕЛАР'"});
    EXPECT_EQ(test::LoggedCodes(), std::vector<int>{12});
    // A tool that never closes costs 3000 ms, thirty pauses of 100 ms.
    EXPECT_EQ(t.Clock.TotalSlept(), c.slept);
    for (const auto pause : t.Clock.sleeps) EXPECT_EQ(pause, milliseconds(100));
    // One walk per look after the request (and the few of the later steps).
    EXPECT_LE(windows.walks - walksBefore, 31 + 10);
  }
}

TEST_F(RunningProgramsTest, AZelarTitleWithoutItsWindowIsOnlyReported) {
  // A Zelar title without its form still passes the check. It gets only a message and event 012,
  // and no close request.
  t.Windows.Add("zelar700", "TApplication");
  EXPECT_TRUE(CheckRunningPrograms());
  EXPECT_EQ(t.Ui.messages, std::vector<std::string>{"zelar700"});
  EXPECT_TRUE(t.Windows.closeRequests.empty());
  EXPECT_NE(Log().find("*012 upgrade 7.10 h"), std::string::npos);
}

TEST(ServiceState, GoesToTheServiceManager) {
  test::TestEnv t;
  t.Services.answers = {8};
  EXPECT_EQ(GetServiceState("", "TBBRSrv"), 8);
  // The queued answer is used once, and the second call gets 0.
  EXPECT_EQ(GetServiceState("", "TBBRSrv"), 0);
}

}  // namespace
}  // namespace tb
