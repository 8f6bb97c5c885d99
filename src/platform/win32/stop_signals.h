#pragma once

#include <atomic>

namespace tb::platform {

// Ctrl-C, Ctrl-Break and the console window's close as the operator's request
// to stop: the first is only noted (Requested()), for the run to stop at its
// next safe point; a second Ctrl-C or Ctrl-Break ends the program at once
// with 130, which a run survives as it survives a crash. Closing the console
// gives the program a few seconds before Windows ends it: they are spent
// letting the run reach its safe point.
//
// One object at a time, constructed first thing in main().
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool Requested() const { return requested_.load(); }

  // What the console handler does with one event (CTRL_C_EVENT …); true
  // when the event has been dealt with. Reachable for the tests.
  bool Handle(unsigned long event);

 private:
  std::atomic<bool> requested_{false};
};

}  // namespace tb::platform
