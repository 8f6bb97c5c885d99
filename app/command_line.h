// The start-up values and modes as the command line gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tb {

struct StartOptions {
  std::int32_t InstallationNumber = 0;
  bool DiagnosticMode = false;
  bool DispekMode = false;
  bool SkipRegistration = false;
  bool Unattended = false;
  bool Verify = false;             // only check the databases against the update
  bool Answer = true;              // to questions in the unattended mode
  std::string FirebirdHost;        // "HOST" or "HOST/PORT"; empty: embedded engine
  std::optional<int> WaitSeconds;  // for users to leave, for locks they hold
  bool NoBackup = false;           // no backup before the first change
  std::string BackupFolder;        // where backup sets go; empty: the Info folder's backup/
  std::optional<int> KeptBackups;  // newest sets kept after a run that succeeded
  // --restore-backup: the set to put back ("" for the latest); unset: a run.
  std::optional<std::string> RestoreBackup;
  bool Plan = false;  // only say what a run would do
  bool Json = false;  // the plan as JSON
};

struct ParsedCommandLine {
  std::optional<StartOptions> Options;  // empty: end at once with ExitCode
  int ExitCode = 0;
  std::string Output;        // --help text (stdout) or the error (stderr)
  bool ShowVersion = false;  // --version: print the program's own version, end
};

// Parses the program's arguments (without the program name). A missing or
// malformed installation number and every other error give exit code 2;
// --help and --version need no installation number.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

// An installation number as the command line takes it: decimal digits only,
// 1 to 2147483647 ("010" is ten); anything else is empty.
std::optional<std::int32_t> ParseInstallationNumber(std::string_view text);

// The line --version prints: the program's name and the version of its own
// file ("upgrade_7_12_h 7.3.12.0"), marked when the embedded programs are
// stand-ins; empty when the file carries none.
std::string VersionLine(const std::string& programPath);

}  // namespace tb
