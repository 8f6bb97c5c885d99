#pragma once

#include <chrono>

namespace tb::platform {

struct LocalDateTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Every pause of the updater goes through here so that tests can assert the
// requested waits instead of spending them.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual void Sleep(std::chrono::milliseconds ms) = 0;
  // A pause that waits for something outside the program (another user to
  // leave): unlike a pause for a repaint, it must really pass also where no
  // one watches a window.
  virtual void Wait(std::chrono::milliseconds ms) { Sleep(ms); }
  virtual LocalDateTime Now() = 0;
};

}  // namespace tb::platform
