#pragma once

#include <cstdint>

namespace tb {

// The operation counter of the current service-pack step. The installation
// run resets it before each step; only step_Progress raises it.
extern std::int32_t KolvoOperation;

// Raises KolvoOperation by n and advances the progress by n; when it reaches
// its maximum it pauses 100 ms and starts again from 0.
void step_Progress(int n);

}  // namespace tb
