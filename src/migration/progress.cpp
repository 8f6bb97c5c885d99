/*
 * Advances the step's operation counter and the shared progress gauge together; the gauge is
 * clamped at INT_MAX and, once full, held for 100 ms and restarted from 0.
 */
#include "migration/progress.h"

#include <chrono>
#include <climits>

#include "installation/env.h"

namespace tb {

std::int32_t KolvoOperation = 0;

void step_Progress(int n) {
  // Wraps like the 32-bit counter it stands for instead of overflowing.
  KolvoOperation = static_cast<std::int32_t>(static_cast<std::uint32_t>(KolvoOperation) +
                                             static_cast<std::uint32_t>(n));
  ProgressIndicator& gauge = env().Progress;
  // Summed as long long so a large n cannot overflow int before the clamp.
  const long long target = static_cast<long long>(gauge.Position()) + n;
  gauge.SetPosition(target > INT_MAX ? INT_MAX : static_cast<int>(target));
  if (gauge.Position() >= gauge.Maximum()) {
    env().Clock->Sleep(std::chrono::milliseconds(100));
    gauge.SetPosition(0);
  }
}

}  // namespace tb
