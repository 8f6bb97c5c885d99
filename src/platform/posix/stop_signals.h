#pragma once

#include <atomic>
#include <csignal>
#include <thread>

namespace tb::platform {

// Ctrl-C, SIGTERM and SIGHUP as the operator's request to stop. Left to
// themselves they reach the embedded database engine, which shuts down on
// them while the program goes on: every later step fails against a closed
// engine and the run ends blaming a database. Here the first signal is only
// noted (Requested()), for the run to stop at its next safe point; a second
// one ends the program at once with 128 + its number, which a run survives as
// it survives a crash.
//
// Construct it first thing in main(), before any thread exists: the signals
// are blocked in this thread and so in every thread started after it, and one
// thread of its own waits for them.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool Requested() const { return requested_.load(); }

 private:
  void Wait();

  sigset_t set_{};
  sigset_t previous_{};
  std::atomic<bool> requested_{false};
  std::atomic<bool> ending_{false};
  std::thread waiter_;
};

}  // namespace tb::platform
