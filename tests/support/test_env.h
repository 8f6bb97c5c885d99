// TestEnv: one test's world. Construct it at the top of a test (or as a
// fixture member) and the process-wide env() is replaced until it is
// destroyed:
//
//   tb::test::TestEnv t;                 // fresh temp folder t.Dir()
//   t.WriteMachineReg(...);              // registry files live in t.Dir() + "registry/"
//   t.Ui.answers.push_back(false);       // the next Yes/No question gets No
//   RunSomething();
//   EXPECT_EQ(t.Ui.messages, ...);       // what was shown
//   EXPECT_EQ(t.Clock.sleeps, ...);      // pauses asked for, none spent
//
// Real parts: the file system (through t.Files, a FaultyFileSystem that is
// transparent until told to fail) and the registry (FileRegistry over
// t.Dir() + "registry/machine.reg" and "user.reg"; TAMBRIS_REGISTRY_DIR is
// pointed there too, for child processes). Fakes: clock, user interface,
// service manager, window list, process launcher, file locks (see
// platform/fakes/fakes.h).
// The fake clock starts at 25.12.2024 14:03:07 and moves only by the pauses
// asked for; the fake screen is 1280 x 1024; questions are answered Yes.
// env().Setting starts empty, InstallationNumber at 7, ProgramPath at
// t.Dir() + "bin/upgrade_7_12_h" (no file there).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "installation/env.h"
#include "platform/fakes/fakes.h"
#include "platform/file_registry.h"
#ifdef _WIN32
#include "platform/win32/win32_file_system.h"
#else
#include "platform/posix/posix_file_system.h"
#endif

namespace tb::test {

// Stands in a payload of the test's own (a damaged stream; nullopt: a missing
// one) for the lifetime of the object, in the env() of the moment.
class ScopedTestPayload {
 public:
  ScopedTestPayload(std::string_view type, std::string_view name, std::optional<std::string> bytes);
  ~ScopedTestPayload();
  ScopedTestPayload(const ScopedTestPayload&) = delete;
  ScopedTestPayload& operator=(const ScopedTestPayload&) = delete;

 private:
  std::pair<std::string, std::string> key_;
};

class TestEnv {
 public:
  TestEnv();
  ~TestEnv();
  TestEnv(const TestEnv&) = delete;
  TestEnv& operator=(const TestEnv&) = delete;

  // The temporary folder of this test, ending with the system's separator;
  // removed afterwards. Path() writes relative with "/" and returns it in
  // the system's separators, as the updater makes its own paths.
  const std::string& Dir() const { return dir_; }
  std::string Path(std::string_view relative) const;

  // Writes a file (creating its folders) / reads a whole file, bytes as they are.
  void WriteFile(const std::string& path, std::string_view content) const;
  static std::string ReadFile(const std::string& path);

  // machine.reg / user.reg with the header line followed by `body` (UTF-8).
  void WriteMachineReg(std::string_view body) const;
  void WriteUserReg(std::string_view body) const;

  // A complete installation in Dir(): machine.reg names DirProgram
  // Dir()+"prog/" and DirBase Dir()+"data/" with typeInstall "h", both
  // folders exist, and env().Setting is filled as the start-up would fill it
  // (settings, log file name for StartYear, database catalogue for
  // InstallationNumber). DirInfo is created. Returns false when the
  // installation code refused it.
  bool InstallSuite();

  platform::FakeClock Clock;
  platform::FakeUi Ui;
  platform::FakeServiceManager Services;
  platform::FakeWindowSystem Windows;
  platform::FakeProcessLauncher Processes;
  platform::FakeFileLocks Locks;
#ifdef _WIN32
  platform::Win32FileSystem RealFiles;
#else
  platform::PosixFileSystem RealFiles;
#endif
  platform::FaultyFileSystem Files{RealFiles};
  std::optional<platform::FileRegistry> Registry;

 private:
  std::string dir_;
  std::optional<std::string> savedRegistryDir_;
  std::optional<ScopedEnv> scope_;
};

// A path of the updater's (UTF-8) for std::filesystem: on Windows a narrow
// string there is in the ANSI code page, not UTF-8.
std::filesystem::path Fs(std::string_view utf8);

// path, written with "/", in this system's separators: what the updater makes
// of the same folder names.
std::string Native(std::string_view path);

// A path of this Linux machine as Wine's drive Z: shows it to a Windows
// program: "/tmp/x/" is "Z:\tmp\x\".
std::string WindowsPath(std::string_view path);

// Sets (value) or removes (nullopt) a variable of this process's environment.
void SetEnvironmentVariable(const std::string& name, const std::optional<std::string>& value);

// The event codes written to env().Setting.File.LogFile, in order (none when
// there is no log).
std::vector<int> LoggedCodes();

}  // namespace tb::test
