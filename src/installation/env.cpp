/*
 * Keeps the run's progress inside [0, maximum] and shows each change at once; also holds the one
 * process-wide Env, which ScopedEnv swaps out and later restores.
 */
#include "installation/env.h"

#include <algorithm>
#include <utility>

namespace tb {

void ProgressIndicator::SetMaximum(int maximum) {
  maximum_ = std::max(0, maximum);
  position_ = std::clamp(position_, 0, maximum_);
  env().Ui->ShowProgress(position_, maximum_);
}

void ProgressIndicator::SetPosition(int position) {
  position_ = std::clamp(position, 0, maximum_);
  env().Ui->ShowProgress(position_, maximum_);
}

Env& env() {
  static Env instance;
  return instance;
}

// The previous state is kept by value and moved back on destruction, so nested ScopedEnvs restore
// in reverse order.
ScopedEnv::ScopedEnv(Env replacement) : saved_(std::exchange(env(), std::move(replacement))) {}

ScopedEnv::~ScopedEnv() {
  env() = std::move(saved_);
}

}  // namespace tb
