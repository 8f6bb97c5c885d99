// The stages that make a run safe, timed next to the chain they guard: the
// run lock, the check that no one else is attached (before the first change,
// and again before each step), the verification after the chain.
#pragma once

#include <functional>

namespace tb::bench {

struct SafeRunSeconds {
  double lock = 0;     // TakeRunLock and ReleaseRunLock
  double secure = 0;   // SecureDatabases and ReleaseKeptDatabases
  double recheck = 0;  // every WaitUntilAloneInRun of the chain
  double verify = 0;   // VerifyDatabases
  double chain = 0;    // the chain without its re-checks
  bool verified = false;
};

// Runs `chain` as the installation run does: lock, secure, chain, verify,
// release. False when a stage refused or the chain failed.
bool TimedSafeRun(const std::function<bool()>& chain, SafeRunSeconds& out);

// "safe_* seconds" lines, with the stages' share of the chain.
void PrintSafeRun(const SafeRunSeconds& s);

}  // namespace tb::bench
