// A demo installation that the test's process sees as its own, as the
// start-up leaves it for a run: the demo's registry, the settings and the
// catalogue read from it, the Info folder made.
// (Header only: the helpers library does not link the installation code.)
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "installation/installation_all.h"
#include "support/demo_fixture.h"
#include "support/test_env.h"

namespace tb::test {

inline void AdoptDemoInstallation(TestEnv& t, const DemoInstallation& demo,
                                  platform::UserInterface& ui) {
  std::filesystem::copy_file(demo.RegistryDir + "machine.reg",
                             t.Registry->FileOf(platform::Hive::LocalMachine),
                             std::filesystem::copy_options::overwrite_existing);
  env().Ui = &ui;
  env().InstallationNumber = demo.Number;
  env().Setting.StartYear = 2024;
  ASSERT_TRUE(ReadInstallRegistry(kVariant));
  ASSERT_TRUE(t.Files.ForceDirectories(env().Setting.Dir.DirInfo));
  ASSERT_TRUE(BuildCatalogue());
}

}  // namespace tb::test
