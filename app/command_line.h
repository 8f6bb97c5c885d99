// The start-up values and modes as the command line gives them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tb {

struct StartOptions {
  std::int32_t InstallationNumber = 0;
  bool DiagnosticMode = false;
  bool DispekMode = false;
  bool SkipRegistration = false;
  bool Unattended = false;
  bool Answer = true;        // to questions in the unattended mode
  std::string FirebirdHost;  // "HOST" or "HOST/PORT"; empty: embedded engine
};

struct ParsedCommandLine {
  std::optional<StartOptions> Options;  // empty: end at once with ExitCode
  int ExitCode = 0;
  std::string Output;  // --help text (stdout) or the error (stderr)
};

// Parses the program's arguments (without the program name). A missing or
// malformed installation number and every other error give exit code 2.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args);

}  // namespace tb
