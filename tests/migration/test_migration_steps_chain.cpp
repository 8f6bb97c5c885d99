// The whole chain on a demo installation, twice.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/db_module.h"
#include "test_migration_steps_fixture.h"

namespace tb::sptest {
namespace {

// Each test copies the installation's databases as they stand before z_SP_01 into a fresh folder,
// points the steps at those copies, and runs the whole chain, checking each step's outcome and
// count against its expected value. The first test checks that every database reaches level {12,
// 0}. It then snapshots each one and requires a second pass to leave every snapshot unchanged and
// show no message. The second test removes or spoils the module databases and expects the chain to
// go through without recreating or overwriting them.
TEST(ServicePackChain, BringsEveryDatabaseTo12AndASecondPassChangesNothing) {
  test::ModuleWorld w;
  const DbPaths paths = CopyBefore("z_SP_01", w.t.Path("inst/"));
  UseDatabases(paths);

  for (const auto& [name, out] : RunChain()) {
    EXPECT_TRUE(out.ok) << name << " counted " << out.count;
    EXPECT_EQ(out.count, StepOf(name).expected) << name;
  }
  std::vector<std::string> before;
  for (const std::string& path : paths) {
    Db db(path);
    EXPECT_EQ(db.Level(), (std::pair<std::int64_t, std::int64_t>{12, 0})) << path;
    // The snapshots are taken only after the first pass, so the comparison below covers only the
    // second pass.
    before.push_back(db.Snapshot());
  }

  for (const auto& [name, out] : RunChain()) {
    EXPECT_TRUE(out.ok) << name << " counted " << out.count;
    EXPECT_EQ(out.count, StepOf(name).expected) << name;
  }
  for (size_t i = 0; i < paths.size(); ++i)
    EXPECT_EQ(Db(paths[i]).Snapshot(), before[i]) << paths[i];
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

TEST(ServicePackChain, AnInstallationWithoutTheModuleDatabasesStillGoesThrough) {
  test::ModuleWorld w;
  DbPaths paths = CopyBefore("z_SP_01", w.t.Path("inst/"));
  for (SpDb db : {SpDb::Vedan, SpDb::Price, SpDb::Zapro, SpDb::Cutvel}) {
    const std::string path = paths[static_cast<int>(db)];
    // Removing a file that is already gone only returns false, so every listed database is removed
    // first.
    std::filesystem::remove(path);
    // A file that is not a database cannot be opened either.
    if (db == SpDb::Price) w.t.WriteFile(path, "not a database");
  }
  UseDatabases(paths);
  for (const auto& [name, out] : RunChain()) {
    EXPECT_TRUE(out.ok) << name << " counted " << out.count;
    EXPECT_EQ(out.count, StepOf(name).expected) << name;
  }
  // The chain must not recreate a database it finds missing.
  for (SpDb db : {SpDb::Vedan, SpDb::Zapro, SpDb::Cutvel})
    EXPECT_FALSE(std::filesystem::exists(paths[static_cast<int>(db)])) << SpDbName(db);
  // The spoiled Price file keeps its exact content, so no step wrote to it.
  EXPECT_EQ(test::TestEnv::ReadFile(paths[static_cast<int>(SpDb::Price)]), "not a database");
  EXPECT_EQ(Db(paths[static_cast<int>(SpDb::System)]).Level(),
            (std::pair<std::int64_t, std::int64_t>{12, 0}));
}

}  // namespace
}  // namespace tb::sptest
