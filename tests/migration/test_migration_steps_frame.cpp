// The frame every step shares: a failing operation, the count message, the
// server-side orders database left out, a database a level behind, and the
// connection after a failure inside a block.
#include <gtest/gtest.h>

#include <stdexcept>

#include "migration/step_frame.h"
#include "support/db_module.h"
#include "test_migration_steps_fixture.h"

namespace tb::sptest {
namespace {

using Level = std::pair<std::int64_t, std::int64_t>;

int At(SpDb db) {
  return static_cast<int>(db);
}

// A generator left over from an earlier table of that name: the table is
// made, its key numbering is not, and the operation does not count.
void BlockStanokMission(const std::string& path) {
  Db(path).Execute("CREATE GENERATOR GEN_STANOK_MISSION");
}

// The failed table leaves Base at its level (its record is not written, so
// the count is two short) for the next run to redo the step there; the other
// databases are recorded.
TEST(StepFrame, AFailingOperationLetsTheGroupGoOnAndTheStepFail) {
  for (const bool diagnostic : {false, true}) {
    SCOPED_TRACE(diagnostic ? "DiagnosticMode" : "quiet");
    test::ModuleWorld w;
    const DbPaths paths = CopyBefore("z_SP_01", w.t.Path("inst/"));
    UseDatabases(paths);
    env().Setting.DiagnosticMode = diagnostic;
    BlockStanokMission(paths[At(SpDb::Base)]);

    const Outcome out = RunSp("z_SP_01");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.count, 31);

    Db base(paths[At(SpDb::Base)]);
    EXPECT_TRUE(base.HasTable("stanok_work"));
    EXPECT_TRUE(base.HasTable("stanok_operation"));
    EXPECT_FALSE(base.HasTable("w_Stanok"));
    EXPECT_EQ(base.Level(), (Level{0, 0}));
    EXPECT_EQ(Db(paths[At(SpDb::System)]).Level(), (Level{1, 0}));

    if (diagnostic) {
      ASSERT_FALSE(w.t.Ui.messages.empty());
      EXPECT_EQ(w.t.Ui.messages.back(), "KolvoOperation=31\r\rKolvo_SP_01 = 33");
    } else {
      EXPECT_TRUE(w.t.Ui.messages.empty());
    }
  }
}

TEST(StepFrame, ServerOrdersNotConfiguredIsCountedWithoutAConnection) {
  test::ModuleWorld w;
  const DbPaths paths = CopyBefore("z_SP_06_1", w.t.Path("inst/"));
  UseDatabases(paths);
  env().Setting.File.ServerOrdersDb.clear();
  const std::string server = Db(paths[At(SpDb::ServerOrders)]).Snapshot();

  const Outcome out = RunSp("z_SP_06_1");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 45);
  EXPECT_EQ(Db(paths[At(SpDb::ServerOrders)]).Snapshot(), server);
  EXPECT_EQ(Db(paths[At(SpDb::Orders)]).ColumnType("o_Info", "Massa"), "INTEGER");
}

TEST(StepFrame, BlocksCountingNothingDoNotOpenTheirDatabase) {
  test::ModuleWorld w;
  DbPaths paths = CopyBefore("z_SP_06_1", w.t.Path("inst/"));
  for (SpDb db : kSpDbOrder)
    if (StepOf("z_SP_06_1").Count(db) != 0) paths[At(db)] = w.t.Path("none.fdb");
  UseDatabases(paths);
  const Outcome out = RunSp("z_SP_06_1");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 45);
  EXPECT_TRUE(w.sql.sent.empty());  // not even the version record was read
}

TEST(StepFrame, OnlyTheDatabaseAtTheRequiredLevelIsChanged) {
  test::ModuleWorld w;
  DbPaths paths = CopyBefore("z_SP_02", w.t.Path("inst/"));
  // Orders one level behind the others.
  const DbPaths behind = CopyBefore("z_SP_01", w.t.Path("behind/"));
  paths[At(SpDb::Orders)] = behind[At(SpDb::Orders)];
  UseDatabases(paths);
  const std::string orders = Db(paths[At(SpDb::Orders)]).Snapshot();

  const Outcome second = RunSp("z_SP_02");
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.count, 16);
  EXPECT_EQ(Db(paths[At(SpDb::Orders)]).Snapshot(), orders);
  EXPECT_EQ(Db(paths[At(SpDb::ServerOrders)]).Level(), (Level{2, 0}));

  // The next run of the first step brings Orders alone forward.
  const Outcome first = RunSp("z_SP_01");
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.count, 33);
  EXPECT_EQ(Db(paths[At(SpDb::Orders)]).Level(), (Level{1, 0}));
  EXPECT_EQ(Db(paths[At(SpDb::Base)]).Level(), (Level{2, 0}));
}

TEST(StepFrame, TheConnectionIsClosedWhenABlockFails) {
  test::ModuleWorld w;
  const DbPaths paths = CopyBefore("z_SP_03", w.t.Path("inst/"));
  UseDatabases(paths);
  KolvoOperation = 0;
  TDM1 dm;
  bool wasOpen = false;
  EXPECT_THROW(sp::RunStep(dm, StepOf("z_SP_03"),
                           [&](SpDb) -> sp::BlockEnd {
                             wasOpen = dm.ConnectionLive();
                             throw std::runtime_error("unexpected");
                           }),
               std::runtime_error);
  EXPECT_TRUE(wasOpen);
  EXPECT_FALSE(dm.ConnectionLive());
  EXPECT_EQ(Db(paths[At(SpDb::Base)]).Level(), (Level{2, 0}));
}

// A group that ends early: the aLevel update refused by the database ends
// group C there, the record-less step misses 8 and says so.
TEST(StepFrame, AFailedALevelUpdateEndsGroupC) {
  test::ModuleWorld w;
  const DbPaths paths = CopyBefore("z_SP_06_1", w.t.Path("inst/"));
  UseDatabases(paths);
  env().Setting.DiagnosticMode = true;
  {
    Db base(paths[At(SpDb::Base)]);
    base.Execute("CREATE EXCEPTION E_REFUSED 'refused'");
    base.Execute(
        "CREATE TRIGGER T_REFUSED FOR set_Config BEFORE UPDATE AS BEGIN EXCEPTION E_REFUSED; END");
  }
  const Outcome out = RunSp("z_SP_06_1");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.count, 37);
  Db base(paths[At(SpDb::Base)]);
  EXPECT_EQ(base.ColumnType("set_Config", "aLevel"), "INTEGER");
  EXPECT_FALSE(base.HasTable("set_WWW"));
  EXPECT_TRUE(Db(paths[At(SpDb::Config)]).HasTable("set_WWW"));
  ASSERT_GE(w.t.Ui.messages.size(), 2u);
  EXPECT_NE(w.t.Ui.messages[w.t.Ui.messages.size() - 2].find("UPDATE set_Config\r\nSET aLevel=:p0"),
            std::string::npos);
  EXPECT_EQ(w.t.Ui.messages.back(), "KolvoOperation=37\r\rKolvo_SP_6_1=45");
}

}  // namespace
}  // namespace tb::sptest
