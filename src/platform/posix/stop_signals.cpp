/*
 * Turns SIGINT, SIGTERM and SIGHUP into a stop request. The constructor blocks them in the calling
 * thread, and the waiter thread inherits that mask and takes them with sigwait. The destructor
 * sets ending_ before sending the waiter its own SIGHUP, so that wake-up is not counted as a
 * request.
 */
#include "platform/posix/stop_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <string_view>

namespace tb::platform {
namespace {

void Say(std::string_view text) {
  // Whatever the terminal does with it, the program goes on.
  [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

}  // namespace

StopSignals::StopSignals() {
  sigemptyset(&set_);
  sigaddset(&set_, SIGINT);
  sigaddset(&set_, SIGTERM);
  sigaddset(&set_, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &set_, &previous_);
  waiter_ = std::thread([this] { Wait(); });
}

StopSignals::~StopSignals() {
  ending_ = true;
  pthread_kill(waiter_.native_handle(), SIGHUP);
  waiter_.join();
  pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
}

void StopSignals::Wait() {
  for (;;) {
    int signal = 0;
    if (sigwait(&set_, &signal) != 0) continue;
    if (ending_) return;
    if (!requested_.exchange(true)) {
      Say("\nПрерывание: программа остановится, как только это безопасно; "
          "повторное прерывание завершит её сразу\n");
    } else {
      // SIGINT (2) gives exit status 130. _exit skips stdio flushing, which is why Say writes to
      // the descriptor directly.
      Say("\nПрограмма прервана\n");
      ::_exit(128 + signal);
    }
  }
}

}  // namespace tb::platform
