// What a benchmark driver wires in place of main()'s services: this machine's
// registry files (TAMBRIS_REGISTRY_DIR), file system and clock, and a user
// interface that keeps what a run would show a person.
#pragma once

#include "installation/env.h"
#include "platform/fakes/fakes.h"
#include "platform/file_registry.h"
#include "platform/posix/posix_file_system.h"
#include "platform/system_clock.h"

namespace tb::bench {

struct BenchEnv {
  explicit BenchEnv(int installationNumber) {
    Env& e = env();
    e.InstallationNumber = installationNumber;
    e.Registry = &registry;
    e.Files = &files;
    e.Clock = &clock;
    e.Ui = &ui;
  }
  BenchEnv(const BenchEnv&) = delete;
  BenchEnv& operator=(const BenchEnv&) = delete;

  platform::FileRegistry registry = platform::FileRegistry::FromEnvironment();
  platform::PosixFileSystem files;
  platform::SystemClock clock;
  platform::FakeUi ui;
};

}  // namespace tb::bench
