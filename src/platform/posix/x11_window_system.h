#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include "platform/window_system.h"

namespace tb::platform {

// The top-level windows of an X11 display. Topmost first by
// _NET_CLIENT_LIST_STACKING when a window manager keeps it, else by the
// stacking order of the root window's children. Owner = WM_TRANSIENT_FOR,
// title = _NET_WM_NAME else WM_NAME, class = the class part of WM_CLASS.
// The updater's own windows are those whose _NET_WM_PID is this process,
// and any registered with AddOwnWindow.
class X11WindowSystem : public WindowSystem {
 public:
  // display: nullptr for $DISPLAY. Without a display there are no windows.
  explicit X11WindowSystem(const char* display = nullptr);
  ~X11WindowSystem() override;

  bool Connected() const;

  std::vector<TopWindow> TopLevelWindows() override;
  // Sends WM_DELETE_WINDOW and waits (at most `closeWaitMs`) until the
  // window has been destroyed or unmapped.
  void CloseWindow(std::uint32_t id) override;
  bool IsOwnWindow(std::uint32_t id) override;

  void AddOwnWindow(std::uint32_t id) { registeredOwn_.insert(id); }
  int closeWaitMs = 2000;

 private:
  struct Impl;
  std::unique_ptr<Impl> d_;
  std::set<std::uint32_t> registeredOwn_;
};

}  // namespace tb::platform
