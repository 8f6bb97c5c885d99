#pragma once

#include "platform/clock.h"

namespace tb::platform {

// Real pauses and the local time of this machine (posix/ and win32/ each
// implement it).
class SystemClock : public Clock {
 public:
  void Sleep(std::chrono::milliseconds ms) override;
  LocalDateTime Now() override;
};

}  // namespace tb::platform
