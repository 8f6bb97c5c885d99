#pragma once

#include <string>
#include <vector>

#include "platform/process.h"

namespace tb::platform {

// Starts programs with CreateProcessW; each argument reaches the new
// program's argv as it is here, spaces and quotes included.
class Win32ProcessLauncher : public ProcessLauncher {
 public:
  bool Start(const std::string& program, const std::vector<std::string>& args) override;
};

// The command line that CommandLineToArgvW and the C runtime split back
// into exactly these arguments.
std::wstring QuoteCommandLine(const std::string& program, const std::vector<std::string>& args);

}  // namespace tb::platform
