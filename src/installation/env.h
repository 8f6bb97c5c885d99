// The process-wide state of the updater: the settings record, the start-up
// values and the platform services. main() wires the real services; tests
// install fakes through ScopedEnv.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "installation/settings.h"
#include "platform/clock.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/service_manager.h"
#include "platform/user_interface.h"
#include "platform/version_info.h"
#include "platform/window_system.h"

namespace tb {

inline constexpr const char* kAppTitle = "upgrade 7.10 h";
inline constexpr const char* kVariant = "h";
inline constexpr int kDefaultWaitSeconds = 10;
// How many of an installation's newest backup sets a run that succeeded
// keeps, besides the first one (--keep-backups).
inline constexpr int kDefaultKeptBackups = 3;

// The run's progress as the core keeps it: a position between 0 and a
// maximum; every change is shown through the user interface at once.
class ProgressIndicator {
 public:
  int Position() const { return position_; }
  int Maximum() const { return maximum_; }
  void SetMaximum(int maximum);
  void SetPosition(int position);  // stores the nearest bound when outside [0, maximum]
  void Advance(int n) { SetPosition(position_ + n); }

 private:
  int position_ = 0;
  int maximum_ = 100;
};

struct Env {
  TtbSetting Setting;

  // Start-up values.
  std::int32_t InstallationNumber = 0;
  bool SkipRegistration = false;
  // Empty: embedded engine. Otherwise "HOST" or "HOST/PORT" of a Firebird server.
  std::string FirebirdHost;
  // The full path of the running program file.
  std::string ProgramPath;
  // The start-up values as the command line gave them (for the run report).
  std::vector<std::string> StartArgs;

  ProgressIndicator Progress;

  // Every service is set before any of the updater's work runs (main()
  // wires this machine's, a test's TestEnv its fakes), so no caller asks
  // whether one is there. Only StopRequested and the test seams below may
  // be unset.
  platform::Registry* Registry = nullptr;
  platform::ServiceManager* Services = nullptr;
  platform::WindowSystem* Windows = nullptr;
  platform::FileSystem* Files = nullptr;
  platform::Clock* Clock = nullptr;
  platform::ProcessLauncher* Processes = nullptr;
  platform::FileLocks* Locks = nullptr;
  // The run lock while this process holds it (run_lock.h).
  std::shared_ptr<platform::HeldLock> RunLock;
  platform::UserInterface* Ui = nullptr;

  // How long the run waits for others: users to leave a database it is about
  // to change, a lock another attachment holds on what it changes.
  int WaitSeconds = kDefaultWaitSeconds;
  // The run backs up every database it is about to change unless told not
  // to (--no-backup), into BackupFolder (empty: the Info folder's backup/).
  bool NoBackup = false;
  std::string BackupFolder;
  // The sets kept after a run that succeeded: the newest KeptBackups and the
  // installation's first.
  int KeptBackups = kDefaultKeptBackups;

  // True once the operator has asked the program to stop (Ctrl-C, a
  // signal); the run asks between its steps. Unset: never.
  std::function<bool()> StopRequested;
  // Told true as the installation run begins and false once it has ended,
  // however: the end of the operator's session (a logoff, a restart) waits
  // meanwhile and asks the run to stop at its next safe point. Unset: no
  // one is told.
  std::function<void(bool underWay)> RunUnderWay;

  // Seams for the tests. The program leaves every one of them unset, and a
  // ScopedEnv takes a test's settings away with the rest.

  // Called with every statement the data module sends, just before it goes
  // to the server (also when it then fails). An exception thrown from it
  // fails that statement as a server error would.
  std::function<void(const std::vector<std::string>& sql)> OnSqlSent;
  // Where the server-version text comes from, given the user and password of
  // the connection lines. Unset: the service manager of the server (or of
  // the embedded engine). A test plays another server or a refusal (throw).
  std::function<std::string(const std::string& user, const std::string& password)>
      ServerVersionSource;
  // How the updater's own file version is read. Unset: from ProgramPath.
  std::function<platform::FileVersion(const std::string& path)> UpdateVersionReader;
  // Payloads standing in for the embedded ones, by (type, name) folded to
  // lower case: the bytes, or nullopt to hide the embedded payload.
  std::map<std::pair<std::string, std::string>, std::optional<std::string>> TestPayloads;
};

Env& env();

// Replaces the process-wide state for the lifetime of the object (tests).
class ScopedEnv {
 public:
  explicit ScopedEnv(Env replacement);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  Env saved_;
};

}  // namespace tb
