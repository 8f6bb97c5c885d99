#pragma once

#include <atomic>
#include <thread>

namespace tb::platform {

// Ctrl-C, Ctrl-Break and the console window's close as the operator's request
// to stop: the first is only noted (Requested()), for the run to stop at its
// next safe point; a second Ctrl-C or Ctrl-Break ends the program at once
// with 130, which a run survives as it survives a crash. Closing the console
// gives the program a few seconds before Windows ends it: they are spent
// letting the run reach its safe point.
//
// The end of the operator's session (a logoff, a restart, a shutdown) reaches
// a hidden window of its own thread, since the unattended mode has none and
// the windowed mode's thread may be busy: while the run is under way the end
// is asked to wait (with the reason Windows shows) and the run to stop at its
// next safe point; when Windows ends the session anyway, the run is given
// the time Windows allows to get there.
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

  // Told by the run as it begins (true) and ends (false).
  void SetRunUnderWay(bool underWay);

  // The hidden window that receives the session's end (an HWND); reachable
  // for the tests.
  void* SessionWindow() const { return window_.load(); }

  // What the session window answers to one message of the session's end
  // (WM_QUERYENDSESSION, WM_ENDSESSION), on its own thread.
  long long SessionEnding(unsigned message, unsigned long long wParam);

 private:
  void RunSessionWindow(void* ready);

  std::atomic<bool> requested_{false};
  std::atomic<bool> underWay_{false};
  std::atomic<void*> window_{nullptr};
  std::thread sessionThread_;
};

}  // namespace tb::platform
