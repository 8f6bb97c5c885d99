#include "safe_run.h"

#include <fmt/format.h>

#include <algorithm>

#include "fb_probe.h"
#include "installation/env.h"
#include "installation/run_lock.h"
#include "migration/exclusive_access.h"
#include "migration/steps/step_table.h"
#include "migration/verification.h"
#include "platform/posix/posix_file_locks.h"

// The re-check before each step is called from inside the steps: the driver
// links with -Wl,--wrap for it (CMakeLists.txt) and adds up its time here.
#define TB_RECHECK "_ZN2tb19WaitUntilAloneInRunERNS_4TDM1E"

namespace tb::bench {

namespace {
double recheckSeconds = 0;
}  // namespace

// Linked by their assembler names: not of this file only.
void RealRecheck(TDM1& dm) asm("__real_" TB_RECHECK);
void WrapRecheck(TDM1& dm) asm("__wrap_" TB_RECHECK);
void WrapRecheck(TDM1& dm) {
  const auto start = Clock::now();
  try {
    RealRecheck(dm);
  } catch (...) {
    recheckSeconds += Seconds(Clock::now() - start);
    throw;
  }
  recheckSeconds += Seconds(Clock::now() - start);
}

namespace {

// The level the chain ends at: what the run secures the databases below.
int Release() {
  int release = 0;
  for (const StepRow& row : AllSteps()) {
    if (row.record == SpRecord::ServicePack) release = std::max(release, row.recordValue);
  }
  return release;
}

template <class F>
double Timed(F&& f) {
  const auto start = Clock::now();
  f();
  return Seconds(Clock::now() - start);
}

}  // namespace

bool TimedSafeRun(const std::function<bool()>& chain, SafeRunSeconds& out) {
  // The program's own lock files, as the updater takes them.
  static platform::PosixFileLocks locks;
  if (!env().Locks) env().Locks = &locks;
  bool locked = false;
  out.lock = Timed([&] { locked = TakeRunLock(); });
  if (!locked) return false;
  try {
    out.secure = Timed([] { SecureDatabases(Release()); });
  } catch (const WaitEnded&) {
    ReleaseRunLock();
    return false;
  }
  recheckSeconds = 0;
  bool ok = false;
  const double chainWhole = Timed([&] { ok = chain(); });
  out.recheck = recheckSeconds;
  out.chain = chainWhole - out.recheck;
  if (ok) {
    out.verify = Timed([&] { out.verified = AllVerified(VerifyDatabases()); });
  }
  out.secure += Timed([] { ReleaseKeptDatabases(); });
  out.lock += Timed([] { ReleaseRunLock(); });
  return ok;
}

void PrintSafeRun(const SafeRunSeconds& s) {
  const double stages = s.lock + s.secure + s.recheck + s.verify;
  fmt::print("safe_chain_seconds {:.4f}\n", s.chain);
  fmt::print("safe_lock_seconds {:.4f}\n", s.lock);
  fmt::print("safe_secure_seconds {:.4f}\n", s.secure);
  fmt::print("safe_recheck_seconds {:.4f}\n", s.recheck);
  fmt::print("safe_verify_seconds {:.4f}\n", s.verify);
  fmt::print("safe_stages_seconds {:.4f}\n", stages);
  fmt::print("safe_stages_share {:.4f}\n", s.chain > 0 ? stages / s.chain : 0.0);
  fmt::print("safe_verified {}\n", s.verified ? 1 : 0);
}

}  // namespace tb::bench
