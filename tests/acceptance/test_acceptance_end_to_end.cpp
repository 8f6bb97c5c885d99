// The whole update as an administrator runs it: the unattended program on a
// demo installation, embedded and through the Firebird server, and on an
// installation whose databases stand at different levels. The result is read
// from outside after the program ended and compared with the committed
// reference catalogue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "acceptance_support.h"
#include "installation/installation_all.h"
#include "program_files/remove_file.h"
#include "run/installation_run.h"
#include "support/test_env.h"

namespace tb::acceptance {
namespace {

using ::testing::HasSubstr;

void ExpectUpdated(const test::DemoInstallation& demo, const Access& access) {
  for (const auto& db : ChainDatabases(demo)) {
    EXPECT_EQ(Level(access, db.Path), "12/0") << db.Name;
  }
  for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_h.exe"}) {
    EXPECT_TRUE(test::TestEnv::ReadFile(demo.DirProgram + f) == EmbeddedProgram(f)) << f;
  }
  EXPECT_FALSE(std::filesystem::exists(demo.DirProgram + "tb700_d.exe"));
  EXPECT_THAT(test::TestEnv::ReadFile(demo.RegistryDir + "user.reg"),
              HasSubstr("\"ServicePack\"=dword:0000000c"));
}

class Acceptance : public ::testing::Test {
 protected:
  test::DemoInstallation Demo(const std::string& name) {
    test::DemoOptions options;
    options.ServerOrders = true;
    auto demo = test::MakeDemoInstallation(t.Path(name), options);
    WriteAsync(demo);
    return demo;
  }

  test::TestEnv t;
};

// Embedded and through the server, with the server-side orders database that
// aliases.conf names: both give the same catalogue and the same rows, and
// both are the committed ones.
TEST_F(Acceptance, BothWaysFromLevelZeroGiveTheReferenceCatalogue) {
  const std::string host = ServerHost();
  if (host.empty()) GTEST_SKIP() << "no Firebird server (TB_TEST_FB_HOST unset; see scripts/test)";

  const auto embedded = Demo("embedded");
  const Access local{embedded.User, "", ""};
  const Finished e = RunUpdater(embedded, {});
  ASSERT_EQ(e.exitCode, 0) << e.out << e.terminal;
  EXPECT_THAT(e.out, HasSubstr("549-549"));
  ExpectUpdated(embedded, local);

  const auto served = Demo("served");
  const Access remote{served.User, host, PasswordOf(served.Number)};
  const Finished s = RunUpdater(served, {"--firebird-host", host});
  ASSERT_EQ(s.exitCode, 0) << s.out << s.terminal;
  EXPECT_THAT(s.out, HasSubstr("549-549"));
  ExpectUpdated(served, remote);

  for (const auto& db : ChainDatabases(embedded)) {
    SCOPED_TRACE(db.Name);
    const std::string servedPath = served.Root + db.Path.substr(embedded.Root.size());
    const auto mine = CatalogueDump(local, db.Path);
    const auto theirs = CatalogueDump(remote, servedPath);
    EXPECT_TRUE(mine == theirs) << Difference(mine, theirs);
    const auto myRows = DataDump(local, db.Path);
    const auto theirRows = DataDump(remote, servedPath);
    EXPECT_TRUE(myRows == theirRows) << Difference(myRows, theirRows);
  }
  ExpectReferenceState(embedded, local, true);
}

// Brings a copy of the installation to `level` through the run's own rows,
// in this process, and leaves every database closed.
void RunChainTo(int level) {
  env().Progress.SetMaximum(RunProgressMaximum());
  int current = ReadMiniServicePack();
  for (const RunRow& row : RunRows()) {
    if (current >= level) break;
    if (row.guard != current) continue;
    if (row.deletes) RemoveFile(env().Setting.File.OrdersTMPDb);
    for (const RunStep& step : row.steps) ASSERT_TRUE(RunSP(step.method)) << step.label;
    if (row.reread) current = ReadMiniServicePack();
  }
  ASSERT_EQ(current, level);
}

// Databases at 0, 4, 6, 8 and 11 in one installation reach 12/0 in one run,
// with the same catalogue as a run from level 0.
TEST_F(Acceptance, MixedLevelsReachTwelveInOneRun) {
  const auto mixed = Demo("mixed");
  const auto source = Demo("source");
  const std::map<int, std::vector<std::string>> levels = {
      {0, {"OrdersDb", "CutvelDb"}}, {4, {"ServerOrdersDb", "PriceDb"}}, {6, {"VedanDb"}},
      {8, {"SystemDb", "ZaproDb"}},  {11, {"BaseDb", "ConfigDb"}},
  };

  // The source installation is taken through the chain in this process; at
  // each level the chosen databases are copied into the mixed one.
  std::filesystem::copy_file(source.RegistryDir + "machine.reg",
                             t.Registry->FileOf(platform::Hive::LocalMachine),
                             std::filesystem::copy_options::overwrite_existing);
  env().InstallationNumber = source.Number;
  env().Setting.StartYear = 2024;
  ASSERT_TRUE(ReadInstallRegistry(kVariant));
  ASSERT_TRUE(t.Files.ForceDirectories(env().Setting.Dir.DirInfo));
  ASSERT_TRUE(BuildCatalogue());
  env().Setting.File.ServerOrdersDb = source.ServerOrdersDb;

  std::map<std::string, std::string> sourcePaths, mixedPaths;
  for (const auto& db : source.Databases()) sourcePaths[db.Name] = db.Path;
  for (const auto& db : mixed.Databases()) mixedPaths[db.Name] = db.Path;
  const Access access{mixed.User, "", ""};
  for (const auto& [level, names] : levels) {
    RunChainTo(level);
    if (HasFatalFailure()) return;
    for (const auto& name : names) {
      std::filesystem::copy_file(sourcePaths.at(name), mixedPaths.at(name),
                                 std::filesystem::copy_options::overwrite_existing);
      if (level > 0) {
        EXPECT_EQ(Level(access, mixedPaths.at(name)), std::to_string(level) + "/0") << name;
      }
    }
  }

  const Finished f = RunUpdater(mixed, {});
  ASSERT_EQ(f.exitCode, 0) << f.out << f.terminal;
  EXPECT_THAT(f.out, HasSubstr("549-549"));
  ExpectUpdated(mixed, access);
  if (!UpdatingReference()) ExpectReferenceState(mixed, access, false);
}

}  // namespace
}  // namespace tb::acceptance
