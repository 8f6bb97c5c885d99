// The stop signals, in a child process of their own: what they do to a
// process is the point.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/posix/stop_signals.h"

namespace tb::platform {
namespace {

// Waits for `requested` to turn true, a few seconds at most.
template <typename F>
bool Eventually(F requested) {
  for (int i = 0; i < 500; ++i) {
    if (requested()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Runs `body` in a child process; its exit code, or 1000 + the signal that
// killed it.
template <typename F>
int InChild(F body) {
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
}

TEST(StopSignals, TheFirstSignalIsARequestTheSecondEndsTheProgram) {
  for (int first : {SIGINT, SIGTERM, SIGHUP}) {
    const int code = InChild([first] {
      StopSignals stop;
      if (stop.Requested()) return 10;
      kill(getpid(), first);
      if (!Eventually([&] { return stop.Requested(); })) return 11;
      kill(getpid(), SIGINT);
      Eventually([] { return false; });
      return 12;  // still alive after the second signal
    });
    // Ended by the program itself, as a shell reports an interrupted one.
    EXPECT_EQ(code, 128 + SIGINT) << "first signal " << first;
  }
}

TEST(StopSignals, TheProcessTakesSignalsAsBeforeOnceItIsGone) {
  const int code = InChild([] {
    { StopSignals stop; }
    sigset_t blocked;
    pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    if (sigismember(&blocked, SIGTERM)) return 10;
    kill(getpid(), SIGTERM);
    Eventually([] { return false; });
    return 11;
  });
  EXPECT_EQ(code, 1000 + SIGTERM);
}

}  // namespace
}  // namespace tb::platform
