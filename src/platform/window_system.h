#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tb::platform {

struct TopWindow {
  std::uint32_t id = 0;
  std::uint32_t owner = 0;  // 0: no owner window
  std::string title;        // UTF-8
  std::string className;
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Top-level windows, topmost first. Empty when there is no display.
  virtual std::vector<TopWindow> TopLevelWindows() = 0;
  // Asks the window to close and waits until the request has been handled.
  virtual void CloseWindow(std::uint32_t id) = 0;
  // Windows of the updater itself, skipped by the title walk.
  virtual bool IsOwnWindow(std::uint32_t id) = 0;
};

}  // namespace tb::platform
