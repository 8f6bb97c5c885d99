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
  virtual LocalDateTime Now() = 0;
};

}  // namespace tb::platform
