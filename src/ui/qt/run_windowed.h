#pragma once

#include <string>
#include <vector>

namespace tb {

// The windowed start-up sequence: environment check, self-relocation, splash
// with its three steps, then the wizard's message loop. env() already holds
// the start-up values and the real platform services. startArgs are the
// program's own arguments, handed on to a relocated copy. Returns the exit code.
int RunWindowed(int& argc, char** argv, const std::vector<std::string>& startArgs);

}  // namespace tb
