// The windowed program on Windows: the same start-up sequence as on Linux
// with the native splash, then the wizard's message loop.
#pragma once

#include <string>
#include <vector>

namespace tb {

// env() already holds the start-up values and the real platform services.
// startArgs are the program's own arguments, handed on to a relocated copy.
// Returns the exit code.
int RunWindowed(const std::vector<std::string>& startArgs);

}  // namespace tb
