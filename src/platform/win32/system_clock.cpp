/*
 * Sleeps the calling thread and reads the local date and time to the second; a zero or negative
 * sleep returns at once.
 */
#include "platform/system_clock.h"

#include <thread>

#include "platform/win32/windows_api.h"

namespace tb::platform {

void SystemClock::Sleep(std::chrono::milliseconds ms) {
  if (ms.count() > 0) std::this_thread::sleep_for(ms);
}

LocalDateTime SystemClock::Now() {
  SYSTEMTIME t{};
  GetLocalTime(&t);
  return {t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

}  // namespace tb::platform
