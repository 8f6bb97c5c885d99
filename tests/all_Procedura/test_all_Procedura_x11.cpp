// The start-up checks against real X11 windows. Needs an X server (DISPLAY),
// as the project's test command provides with Xvfb.
#include <gtest/gtest.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "all_Procedura/all_Procedura.h"
#include "platform/posix/x11_window_system.h"
#include "support/test_env.h"

namespace tb {
namespace {

// A client of the X server with windows of its own, as another program would have.
class XClient {
 public:
  // The constructor connects to the display named by DISPLAY and interns the atoms once for Create
  // and CloseOnRequest. If all five attempts fail, c_ and screen_ stay null, so Ok() returns false
  // and the fixture skips the test.
  XClient() {
    // Retried as the updater does: the server may reset a connection made
    // right after another one closed.
    for (int attempt = 0; attempt < 5; ++attempt) {
      c_ = xcb_connect(nullptr, nullptr);
      if (!xcb_connection_has_error(c_)) break;
      // A failed connection still returns an object, which has to be released before the next
      // attempt.
      xcb_disconnect(c_);
      c_ = nullptr;
    }
    if (!c_) return;
    // The first screen is used, and its root is the parent of every window this client makes.
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    netWmName_ = Atom("_NET_WM_NAME");
    utf8_ = Atom("UTF8_STRING");
    protocols_ = Atom("WM_PROTOCOLS");
    deleteWindow_ = Atom("WM_DELETE_WINDOW");
    pid_ = Atom("_NET_WM_PID");
  }
  ~XClient() {
    if (c_) xcb_disconnect(c_);
  }
  bool Ok() const { return screen_ != nullptr; }

  // Tests fill this struct by aggregate order, as {title, className, owner, legacyName,
  // thisProcess}. For example, {"tb700_h", "TFormMain", 0, false, true} marks a window as this
  // process's own.
  struct Props {
    std::string title;
    std::string className;
    xcb_window_t owner = 0;
    bool legacyName = false;   // WM_NAME only, no _NET_WM_NAME
    bool thisProcess = false;  // _NET_WM_PID of this process
  };

  // Makes a 100x100 child of the root, which makes it a top-level window. It then sets its names,
  // class, optional owner, protocols and pid, and maps it.
  xcb_window_t Create(const Props& s) {
    xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 0, 0, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen_->root_visual, 0, nullptr);
    if (s.legacyName) {
      Set(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, s.title);
    } else {
      Set(w, netWmName_, utf8_, s.title);
      // WM_NAME gets a different text here, so a reader that shows "legacy name" instead of the
      // title has taken the wrong property.
      Set(w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, "legacy name");
    }
    // WM_CLASS holds two NUL-terminated strings, the instance and then the class. The class that
    // the checks compare comes second.
    Set(w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING,
        "instance" + std::string(1, '\0') + s.className + '\0');
    if (s.owner) {
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW,
                          32, 1, &s.owner);
    }
    // Advertising WM_DELETE_WINDOW lets the check ask the window to close; CloseOnRequest is what
    // answers that request.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, protocols_, XCB_ATOM_ATOM, 32, 1,
                        &deleteWindow_);
    if (s.thisProcess) {
      std::uint32_t pid = static_cast<std::uint32_t>(getpid());
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, pid_, XCB_ATOM_CARDINAL, 32, 1, &pid);
    }
    xcb_map_window(c_, w);
    // The window must exist on the server before the caller lists the windows.
    Sync();
    return w;
  }

  void Destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    Sync();
  }

  // Answers the first WM_DELETE_WINDOW by destroying that window (in a thread).
  std::thread CloseOnRequest() {
    // The thread captures this, so the XClient must outlive the join.
    return std::thread([this] {
      while (xcb_generic_event_t* e = xcb_wait_for_event(c_)) {
        bool done = false;
        // The high bit of response_type marks events sent through SendEvent. Masking it off lets a
        // close request sent by another client match.
        if ((e->response_type & 0x7F) == XCB_CLIENT_MESSAGE) {
          auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
          if (m->type == protocols_ && m->data.data32[0] == deleteWindow_) {
            xcb_destroy_window(c_, m->window);
            xcb_flush(c_);
            done = true;
          }
        }
        std::free(e);
        // The thread stops after the first close request. It also stops when the connection
        // breaks, because xcb_wait_for_event then returns null.
        if (done) return;
      }
    });
  }

 private:
  xcb_atom_t Atom(const char* name) {
    auto r = xcb_intern_atom_reply(
        c_, xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
    // A failed reply yields XCB_ATOM_NONE, so the properties that use that atom are written under
    // NONE.
    xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(r);
    return a;
  }
  void Set(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type, const std::string& v) {
    // With format 8 the length counts bytes. Only the NULs already inside v are written, and no
    // terminator is added.
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, prop, type, 8,
                        static_cast<std::uint32_t>(v.size()), v.data());
  }
  // The GetInputFocus round trip returns only after the server has handled every earlier request.
  // Its reply is discarded.
  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  xcb_atom_t netWmName_{}, utf8_{}, protocols_{}, deleteWindow_{}, pid_{};
};

class X11ChecksTest : public testing::Test {
 protected:
  // The test is skipped when there is no display or no connection. Pointing env().Windows at a
  // real X11WindowSystem makes CheckRunningPrograms inspect real windows.
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (DISPLAY is not set)";
    if (!client.Ok()) GTEST_SKIP() << "cannot connect to the X display " << display;
    t = std::make_unique<test::TestEnv>();
    ASSERT_TRUE(t->InstallSuite());
    windows = std::make_unique<platform::X11WindowSystem>();
    windows->closeWaitMs = 300;
    env().Windows = windows.get();
  }
  // The window system is released before the test environment, which is the reverse of the order
  // in which they were created.
  void TearDown() override {
    windows.reset();
    t.reset();
  }
  // Returns an empty string when no log file has been written.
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
  // The title is a Latin-1 byte in WM_NAME, and the expected text is UTF-8 "é". The listing
  // therefore has to convert the legacy STRING type.
  const xcb_window_t upper = client.Create({"Latin-1 \xE9", "TUpper", lower, true});
  std::vector<platform::TopWindow> list = windows->TopLevelWindows();
  auto find = [&](xcb_window_t id) {
    return std::find_if(list.begin(), list.end(), [id](auto& w) { return w.id == id; });
  };
  ASSERT_NE(find(lower), list.end());
  ASSERT_NE(find(upper), list.end());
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
  // An unnamed TApplication window serves as the owner for the rows that need one.
  const xcb_window_t owner = client.Create({"", "TApplication"});
  const Case cases[] = {
      {{"tb700_h", "TFormMain", owner}, false},
      {{"tb700_h", "TFormMain", 0, false, true}, false},  // the updater's own window
      {{"tb700_h", "TApplication"}, true},
      {{"Тамбрис 7.00", "TFormOther"}, false},
      {{"Тамбрис 7.00", "TFormTB", owner}, true},  // found by class and title, owned or not
      {{"setup 7.12 h", "TFormSetup7"}, true},
  };
  for (const Case& c : cases) {
    t->Ui.messages.clear();
    const xcb_window_t w = client.Create(c.props);
    // A row that refuses makes the check return false and show exactly one message. Any other row
    // returns true and shows none.
    EXPECT_EQ(CheckRunningPrograms(), !c.refuses) << c.props.title << " " << c.props.className;
    EXPECT_EQ(t->Ui.messages.size(), c.refuses ? 1u : 0u) << c.props.title;
    client.Destroy(w);
  }
  client.Destroy(owner);
}

TEST_F(X11ChecksTest, ARepairToolThatClosesWhenAskedLetsTheCheckGoOn) {
  // A separate connection, so its event thread reads only its own events and never competes with
  // the fixture's client.
  XClient zelar;  // another program, answering its window manager messages
  const xcb_window_t w = zelar.Create({"Зелар 7.00", "TFormZelar"});
  std::thread answer = zelar.CloseOnRequest();
  const bool ok = CheckRunningPrograms();
  answer.join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(t->Ui.messages.empty());
  EXPECT_NE(Log().find("*012 upgrade 7.10 h"), std::string::npos);
  for (const auto& top : windows->TopLevelWindows()) EXPECT_NE(top.id, w);
}

TEST_F(X11ChecksTest, ARepairToolThatIgnoresTheRequestRefuses) {
  const xcb_window_t w = client.Create({"Зелар 7.00", "TFormZelar"});
  EXPECT_FALSE(CheckRunningPrograms());
  EXPECT_EQ(t->Ui.messages, std::vector<std::string>{"Закройте программу: 'ЗЕЛАР'"});
  EXPECT_NE(Log().find("*012 upgrade 7.10 h"), std::string::npos);
  // The test clock records no sleeps here.
  EXPECT_TRUE(t->Clock.sleeps.empty());
  client.Destroy(w);
}

TEST_F(X11ChecksTest, AnInstallerWindowRefuses) {
  const xcb_window_t w = client.Create({"setup 7.00 d", "TApplication"});
  EXPECT_FALSE(CheckRunningPrograms());
  EXPECT_EQ(t->Ui.messages, std::vector<std::string>{"Закройте программу: setup 7.12"});
  EXPECT_NE(Log().find("*011 upgrade 7.10 h"), std::string::npos);
  client.Destroy(w);
}

}  // namespace
}  // namespace tb
