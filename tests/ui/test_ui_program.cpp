// The windowed program itself on a real X server (the one of $DISPLAY, which
// the test command starts): it opens its wizard on a demo installation and
// ends when the window manager asks the wizard to close.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/x11_window_system.h"
#include "support/demo_fixture.h"
#include "support/test_env.h"
#include "support/x_client.h"

extern char** environ;

namespace tb {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The program is driven from outside, so this waits for it; the limit is
// generous and only bounds a hang.
constexpr auto kPatience = std::chrono::seconds(90);

class Program {
 public:
  Program(const std::string& path, const std::vector<std::string>& args,
          const std::vector<std::string>& extraEnv) {
    std::vector<std::string> envs = extraEnv;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      if (entry.rfind("QT_QPA_PLATFORM=", 0) == 0) continue;  // the tests' offscreen
      envs.push_back(entry);
    }
    std::vector<std::string> argv = {path};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<char*> a, e;
    for (auto& s : argv) a.push_back(s.data());
    a.push_back(nullptr);
    for (auto& s : envs) e.push_back(s.data());
    e.push_back(nullptr);
    if (posix_spawn(&pid_, path.c_str(), nullptr, nullptr, a.data(), e.data()) != 0) pid_ = -1;
  }
  ~Program() {
    if (pid_ > 0 && !exitCode_) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool Started() const { return pid_ > 0; }
  void Signal(int signal) { ::kill(pid_, signal); }
  // The exit code once the program has ended, polling until `deadline`.
  std::optional<int> WaitExit(Clock::time_point deadline) {
    while (!exitCode_ && Clock::now() < deadline) {
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      }
    }
    return exitCode_;
  }

 private:
  pid_t pid_ = -1;
  std::optional<int> exitCode_;
};

std::optional<platform::TopWindow> WaitForWindow(platform::X11WindowSystem& x,
                                                 const std::string& title, Program& program,
                                                 Clock::time_point deadline) {
  while (Clock::now() < deadline) {
    for (const auto& w : x.TopLevelWindows()) {
      if (w.title == title) return w;
    }
    if (program.WaitExit(Clock::now())) return std::nullopt;  // it ended instead
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return std::nullopt;
}

std::string ReadLogs(const std::string& infoDir) {
  std::string log;
  if (!fs::exists(infoDir)) return log;
  for (const auto& f : fs::directory_iterator(infoDir)) {
    log += test::TestEnv::ReadFile(f.path().string());
  }
  return log;
}

// A demo installation with the program in its version folder, where the
// start-up would otherwise move it first.
class WindowedProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!x.Connected() || !other.Ok()) GTEST_SKIP() << "no X display";
    demo = test::MakeDemoInstallation(t.Path("inst"));
    versionDir = demo.DirBase + "Версия/700/";
    fs::create_directories(versionDir);
    fs::copy_file(TB_UPDATER_PROGRAM, versionDir + "upgrade_7_12_h");
  }

  std::unique_ptr<Program> Start() {
    auto run = std::make_unique<Program>(
        versionDir + "upgrade_7_12_h",
        std::vector<std::string>{"--installation-number", std::to_string(demo.Number)},
        std::vector<std::string>{"TAMBRIS_REGISTRY_DIR=" + demo.RegistryDir,
                                 "QT_QPA_PLATFORM=xcb"});
    EXPECT_TRUE(run->Started());
    return run;
  }
  std::string Logs() const { return ReadLogs(versionDir + "Info/"); }

  // The wizard was created (event 0) and closed (event 9).
  void ExpectWizardOpenedAndClosed() const {
    const std::string log = Logs();
    const auto start = log.find("*000");
    ASSERT_NE(start, std::string::npos) << log;
    EXPECT_NE(log.find("*009", start), std::string::npos) << log;
  }

  platform::X11WindowSystem x;
  test::XClient other;  // windows of another program
  test::TestEnv t;      // only for its temporary folder
  test::DemoInstallation demo;
  std::string versionDir;
  const Clock::time_point deadline = Clock::now() + kPatience;
};

TEST_F(WindowedProgram, OpensTheWizardAndEndsWhenItIsClosed) {
  auto run = Start();
  auto wizard = WaitForWindow(x, "Тамбрис. Обновление версии 7.12", *run, deadline);
  ASSERT_TRUE(wizard.has_value()) << "no wizard window";
  EXPECT_EQ(wizard->className, "upgrade 7.10 h");

  x.CloseWindow(wizard->id);
  EXPECT_EQ(run->WaitExit(deadline), std::optional<int>(0));
  ExpectWizardOpenedAndClosed();
}

// SIGTERM (a logout, an administrator) while the wizard waits for the
// operator: the wizard closes as if its window were closed.
TEST_F(WindowedProgram, ASignalClosesTheWaitingWizard) {
  auto run = Start();
  ASSERT_TRUE(WaitForWindow(x, "Тамбрис. Обновление версии 7.12", *run, deadline).has_value());

  run->Signal(SIGTERM);
  EXPECT_EQ(run->WaitExit(deadline), std::optional<int>(0));
  ExpectWizardOpenedAndClosed();
}

TEST_F(WindowedProgram, RefusesWhileAProgramOfTheSuiteIsOpen) {
  const xcb_window_t suite = other.Create({"tb700_h", "TApplication"});
  auto run = Start();
  // The refusal is logged before its message box is shown.
  while (Logs().find("*011") == std::string::npos && !run->WaitExit(Clock::now()) &&
         Clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Its message box ("Закройте программу: 'ТАМБРИС'") carries the application
  // title, as the splash does, and so does a window Qt keeps unmapped; only the
  // box is a shown dialog. Closing it answers it, and the program ends without
  // a wizard.
  std::optional<platform::TopWindow> box;
  while (!box && Clock::now() < deadline && !run->WaitExit(Clock::now())) {
    for (const auto& w : x.TopLevelWindows()) {
      if (w.title == "upgrade 7.10 h" && other.Viewable(w.id) && other.IsDialog(w.id)) box = w;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(box.has_value()) << "no message box";
  x.CloseWindow(box->id);
  EXPECT_EQ(run->WaitExit(deadline), std::optional<int>(1));

  const std::string log = Logs();
  EXPECT_NE(log.find("*011"), std::string::npos) << log;
  EXPECT_EQ(log.find("*000"), std::string::npos) << "the wizard was created: " << log;
  other.Destroy(suite);
}

}  // namespace
}  // namespace tb
