#include "installation/env.h"

#include <algorithm>
#include <utility>

namespace tb {

void Gauge::SetMaxValue(int max) {
  max_ = std::max(0, max);
  progress_ = std::clamp(progress_, 0, max_);
  if (env().Ui) env().Ui->ShowGauge(progress_, max_);
}

void Gauge::SetProgress(int progress) {
  progress_ = std::clamp(progress, 0, max_);
  if (env().Ui) env().Ui->ShowGauge(progress_, max_);
}

Env& env() {
  static Env instance;
  return instance;
}

ScopedEnv::ScopedEnv(Env replacement) : saved_(std::exchange(env(), std::move(replacement))) {}

ScopedEnv::~ScopedEnv() {
  env() = std::move(saved_);
}

}  // namespace tb
