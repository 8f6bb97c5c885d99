// The whole update as an administrator runs it: the unattended program on a
// demo installation, embedded and through the Firebird server, and on an
// installation whose databases stand at different levels. The result is read
// from outside after the program ended and compared with the committed
// reference catalogue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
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
using ::testing::Not;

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
    return DemoWithServerOrders(t.Path(name));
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
  EXPECT_THAT(e.out, HasSubstr("Выполнено операций: 549 из 549"));
  ExpectUpdated(embedded, local);

  const auto served = Demo("served");
  const Access remote{served.User, host, PasswordOf(served.Number)};
  const Finished s = RunUpdater(served, ServerArgs(served));
  ASSERT_EQ(s.exitCode, 0) << s.out << s.terminal;
  EXPECT_THAT(s.out, HasSubstr("Выполнено операций: 549 из 549"));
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
  EXPECT_THAT(f.out, HasSubstr("Выполнено операций: 549 из 549"));
  ExpectUpdated(mixed, access);
  if (!UpdatingReference()) ExpectReferenceState(mixed, access, false);
}

// --verify only reads and says what differs; a run ends in success only when
// every database is as the chain's operations promise, and completes what a
// guard can complete (a dropped trigger); a column moved by hand, which the
// guard of its addition leaves where it finds it, is a warning.
TEST_F(Acceptance, VerifyOnlyReadsAndTheRunSucceedsOnlyWhenVerified) {
  const auto demo = Demo("verify");
  const Access access{demo.User, "", ""};
  const auto state = [&] {
    std::vector<std::string> all;
    for (const auto& db : ChainDatabases(demo)) {
      for (auto& line : CatalogueDump(access, db.Path)) all.push_back(db.Name + " " + line);
      for (auto& line : DataDump(access, db.Path)) all.push_back(db.Name + " " + line);
    }
    return all;
  };
  const auto databasesBefore = state();
  const auto filesBefore = InstallationFiles(t.Path("verify"));
  const Finished level0 = RunUpdater(demo, {"--verify"});
  EXPECT_EQ(level0.exitCode, 1) << level0.out << level0.terminal;
  EXPECT_THAT(level0.out, HasSubstr("нет таблицы STANOK_MISSION"));
  EXPECT_EQ(state(), databasesBefore);
  EXPECT_EQ(InstallationFiles(t.Path("verify")), filesBefore);
  for (const auto& db : demo.Databases()) {
    EXPECT_TRUE(std::filesystem::exists(db.Path)) << db.Name << " is gone";
  }

  ASSERT_EQ(RunUpdater(demo, {}).exitCode, 0);
  const Finished updated = RunUpdater(demo, {"--verify"});
  EXPECT_EQ(updated.exitCode, 0) << updated.out << updated.terminal;
  EXPECT_THAT(updated.out, HasSubstr("CutvelDb (" + demo.CutvelDb + "): OK"));

  Isql(access, demo.CutvelDb, "DROP TRIGGER BI_CUTVEL_REQUEST;");
  Isql(access, demo.BaseDb, "ALTER TABLE acc ALTER COLUMN kodLimit POSITION 1;");
  const Finished tampered = RunUpdater(demo, {"--verify"});
  EXPECT_EQ(tampered.exitCode, 1);
  EXPECT_THAT(tampered.out, HasSubstr("нет триггера BI_CUTVEL_REQUEST"));
  EXPECT_THAT(tampered.out, HasSubstr("столбец ACC.KODLIMIT не на своём месте"));

  EXPECT_THAT(tampered.out, HasSubstr("BaseDb (" + demo.BaseDb +
                                      "): предупреждение: столбец ACC.KODLIMIT не на своём месте"));

  const Finished run = RunUpdater(demo, {});
  EXPECT_EQ(run.exitCode, 0) << run.out << run.terminal;
  EXPECT_THAT(run.out, HasSubstr("успешно завершено"));
  EXPECT_THAT(run.out,
              HasSubstr("BaseDb (" + demo.BaseDb + "): столбец ACC.KODLIMIT не на своём месте"));
  EXPECT_THAT(run.terminal, Not(HasSubstr("BI_CUTVEL_REQUEST")));  // made again by 12.2
  EXPECT_EQ(RunUpdater(demo, {"--verify"}).exitCode, 0);
}

}  // namespace
}  // namespace tb::acceptance
