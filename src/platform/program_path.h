#pragma once

#include <string>

namespace tb::platform {

// The full path of the running program's file (any length, Cyrillic folders
// intact); "" when it cannot be told.
std::string RunningProgramPath();

}  // namespace tb::platform
