// The platform services of this machine, for main() to wire into env():
//
//   tb::RealPlatform platform;
//   platform.InstallInto(tb::env());   // everything but the user interface
//   tb::env().Ui = &myWindowsOrTerminal;
#pragma once

#include <string>

#include "installation/env.h"
#include "platform/system_clock.h"
#ifdef _WIN32
#include "platform/win32/process_launcher.h"
#include "platform/win32/scm_service_manager.h"
#include "platform/win32/win32_file_locks.h"
#include "platform/win32/win32_file_system.h"
#include "platform/win32/win32_registry.h"
#include "platform/win32/win32_window_system.h"
#else
#include "platform/file_registry.h"
#include "platform/posix/posix_file_locks.h"
#include "platform/posix/posix_file_system.h"
#include "platform/posix/spawn_launcher.h"
#include "platform/posix/systemd_service_manager.h"
#include "platform/posix/x11_window_system.h"
#endif

namespace tb {

class RealPlatform {
 public:
  RealPlatform();

  // Sets the services and ProgramPath of `e`; leaves e.Ui alone.
  void InstallInto(Env& e);

#ifdef _WIN32
  platform::Win32Registry Registry;  // HKLM and HKCU, the 32-bit view
  platform::ScmServiceManager Services;
  platform::Win32WindowSystem Windows;
  platform::Win32FileSystem Files;
  platform::SystemClock Clock;
  platform::Win32ProcessLauncher Processes;
  platform::Win32FileLocks Locks;
#else
  platform::FileRegistry Registry;  // $TAMBRIS_REGISTRY_DIR, else /etc and ~/.config
  platform::SystemdServiceManager Services;
  platform::X11WindowSystem Windows;  // $DISPLAY; none without a display
  platform::PosixFileSystem Files;
  platform::SystemClock Clock;
  platform::SpawnLauncher Processes;
  platform::PosixFileLocks Locks;
#endif
};

}  // namespace tb
