#pragma once

#include <cstdint>

#include "platform/window_system.h"

namespace tb::platform {

// The top-level windows of this desktop, in the order EnumWindows gives them
// (the Z order, topmost first). Owner = GW_OWNER, title = the window text,
// class = the window class. The updater's own windows are those of this
// process. Window handles are 32-bit values on 64-bit Windows too, so they
// fit TopWindow::id.
class Win32WindowSystem : public WindowSystem {
 public:
  std::vector<TopWindow> TopLevelWindows() override;
  // Sends WM_CLOSE and waits (at most `closeWaitMs`) until the window has
  // handled it and is gone or hidden.
  void CloseWindow(std::uint32_t id) override;
  bool IsOwnWindow(std::uint32_t id) override;

  int closeWaitMs = 2000;
};

}  // namespace tb::platform
