#include <gtest/gtest.h>

#include "platform/win32/process_launcher.h"
#include "platform/win32/stop_signals.h"
#include "win32_test_util.h"

#include <shellapi.h>  // after windows.h, which it needs

#include <atomic>
#include <thread>

namespace tb::platform {
namespace {

TEST(Win32Process, EveryArgumentReachesTheProgramAsItIs) {
  const std::vector<std::string> args = {"--installation-number",
                                         "7",
                                         "",
                                         "two words",
                                         "C:\\Тамбрис\\",
                                         "trailing\\",
                                         "say \"hi\"",
                                         "a\\\\\"b",
                                         "\t"};
  const std::wstring line = QuoteCommandLine("C:\\Program Files\\up.exe", args);
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(argv, nullptr);
  ASSERT_EQ(count, static_cast<int>(args.size()) + 1) << win32::Utf8(line);
  EXPECT_EQ(win32::Utf8(argv[0]), "C:\\Program Files\\up.exe");
  for (std::size_t i = 0; i < args.size(); ++i) {
    EXPECT_EQ(win32::Utf8(argv[i + 1]), args[i]) << i << ": " << win32::Utf8(line);
  }
  LocalFree(argv);
}

TEST(Win32Process, StartsARealProgramAndRefusesAMissingOne) {
  test::ScratchFolder dir;
  wchar_t system[MAX_PATH];
  ASSERT_GT(GetSystemDirectoryW(system, MAX_PATH), 0u);
  const std::string cmd = win32::Utf8(system) + "\\cmd.exe";
  const std::string marker = dir.Path() + "запущен";
  Win32ProcessLauncher launcher;
  ASSERT_TRUE(launcher.Start(cmd, {"/c", "mkdir", marker}));
  // The started program runs on its own; wait for its trace.
  for (int i = 0;
       i < 200 && GetFileAttributesW(win32::Wide(marker).c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
    Sleep(50);
  }
  EXPECT_NE(GetFileAttributesW(win32::Wide(marker).c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(launcher.Start(dir.Path() + "нет.exe", {}));
}

TEST(Win32StopSignals, TheFirstCtrlCIsOnlyARequest) {
  StopSignals stop;
  EXPECT_FALSE(stop.Requested());
  EXPECT_FALSE(stop.Handle(12345));  // not ours: the next handler's
  EXPECT_FALSE(stop.Requested());
  EXPECT_TRUE(stop.Handle(CTRL_C_EVENT));
  EXPECT_TRUE(stop.Requested());
}

TEST(Win32StopSignals, TheSecondCtrlCEndsTheProgramAt130) {
  EXPECT_EXIT(
      {
        StopSignals stop;
        stop.Handle(CTRL_BREAK_EVENT);
        stop.Handle(CTRL_C_EVENT);
        std::exit(0);
      },
      ::testing::ExitedWithCode(130), "");
}

// What a logoff or a restart sends every top-level window, to the stop
// signals' hidden one as Windows sends it (from another thread).
TEST(Win32StopSignals, TheSessionsEndWaitsForTheRunAndStopsIt) {
  StopSignals stop;
  HWND window = static_cast<HWND>(stop.SessionWindow());
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(GetWindow(window, GW_OWNER), nullptr);
  EXPECT_FALSE(IsWindowVisible(window));
  auto ask = [&](UINT message, WPARAM w) {
    DWORD_PTR reply = 12345;
    EXPECT_TRUE(
        SendMessageTimeoutW(window, message, w, ENDSESSION_LOGOFF, SMTO_NORMAL, 30000, &reply));
    return reply;
  };

  // No run under way: nothing to wait for, nothing to stop.
  EXPECT_EQ(ask(WM_QUERYENDSESSION, 0), static_cast<DWORD_PTR>(TRUE));
  EXPECT_FALSE(stop.Requested());

  stop.SetRunUnderWay(true);
  EXPECT_EQ(ask(WM_QUERYENDSESSION, 0), static_cast<DWORD_PTR>(FALSE));
  EXPECT_TRUE(stop.Requested());

  // Windows ends the session anyway: the reply waits until the run has
  // reached its safe point.
  std::atomic<bool> runEnded{false};
  std::thread run([&] {
    Sleep(300);
    runEnded = true;
    stop.SetRunUnderWay(false);
  });
  ask(WM_ENDSESSION, TRUE);
  EXPECT_TRUE(runEnded);
  run.join();
  EXPECT_EQ(ask(WM_QUERYENDSESSION, 0), static_cast<DWORD_PTR>(TRUE));
}

}  // namespace
}  // namespace tb::platform
