// What keeps a run from losing data or claiming a state it did not reach:
// data fixes against a user's uncommitted change, half-made changes that a
// killed run leaves and the next run completes, and the verification of the
// catalogue after the chain.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <thread>

#include "fbclient/firebird.h"
#include "installation/run_report.h"
#include "migration/data_module.h"
#include "migration/step_frame.h"
#include "migration/verification.h"
#include "support/db_module.h"
#include "test_migration_steps_fixture.h"

namespace tb::sptest {
namespace {

using namespace std::chrono_literals;
using Rows = std::vector<std::string>;
using Level = std::pair<std::int64_t, std::int64_t>;

int At(SpDb db) {
  return static_cast<int>(db);
}

Rows Lines(Db& db, const std::string& sql) {
  Rows out;
  for (const auto& row : db.Query(sql)) {
    std::string line;
    for (const auto& v : row) {
      std::string cell = "null";
      if (const auto* i = std::get_if<std::int64_t>(&v)) cell = std::to_string(*i);
      if (const auto* s = std::get_if<std::string>(&v)) cell = *s;
      line += (line.empty() ? "" : " ") + cell;
    }
    out.push_back(line);
  }
  return out;
}

class Safety : public testing::Test {
 protected:
  void Before(const char* step) {
    paths_ = CopyBefore(step, w.t.Path("inst/"));
    UseDatabases(paths_);
  }
  const std::string& Path(SpDb db) const { return paths_[At(db)]; }

  test::ModuleWorld w;
  DbPaths paths_;
};

// --- a user's uncommitted change while a data fix runs

struct UserChange {
  const char* name;
  const char* step;
  int installation;
  std::vector<std::string> change;  // made in the orders database, committed late
  const char* reached;              // the step's statement after which the user commits
  const char* query;
  Rows rows;  // what the query shows after the step: the user's change carried
  Level level;
};

void PrintTo(const UserChange& c, std::ostream* os) {
  *os << c.name;
}

class UserChanges : public Safety, public testing::WithParamInterface<UserChange> {};

// The user commits a second after the step reached its fix. A fix whose
// snapshot were older than that commit would carry the rows as they stood
// before it (and drop or keep the user's rows unread).
TEST_P(UserChanges, AreCommittedBeforeTheFixReadsAndNeverLost) {
  const UserChange& c = GetParam();
  Before(c.step);
  env().InstallationNumber = c.installation;
  fb::Attachment user =
      fb::Attachment::Open(fb::ConnectionString("", Path(SpDb::Orders)), {kUser, kPassword});
  fb::Transaction tr(user, fb::TransactionOptions{});
  for (const std::string& sql : c.change) user.Execute(tr, sql);

  std::atomic<bool> reached = false;
  const auto watch = env().OnSqlSent;
  env().OnSqlSent = [&](const SqlLines& lines) {
    if (watch) watch(lines);
    for (const std::string& line : lines)
      if (line.find(c.reached) != std::string::npos) reached = true;
  };
  Outcome out{false, 0};
  std::thread step([&] { out = RunSp(c.step); });
  for (int i = 0; i < 600 && !reached; ++i) std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(reached);
  std::this_thread::sleep_for(1s);
  tr.Commit();
  user.Detach();
  step.join();
  env().OnSqlSent = watch;

  EXPECT_TRUE(out.ok);
  Db orders(Path(SpDb::Orders));
  EXPECT_EQ(Lines(orders, c.query), c.rows);
  EXPECT_EQ(orders.Level(), c.level);
}

INSTANTIATE_TEST_SUITE_P(
    Fixes, UserChanges,
    testing::Values(
        UserChange{"KPrice",
                   "z_SP_08_1",
                   7,
                   {"UPDATE k_Price SET CostCapital = 1.25 WHERE Nom = 5 AND NumberProduct = 2",
                    "INSERT INTO k_Price VALUES (8, 1, 1, 4, 7.00)"},
                   "CREATE TABLE K_TONIROVKA",
                   "SELECT Nom, NumberProduct, CAST(CostCapital * 100 AS INTEGER) "
                   "FROM k_Tonirovka ORDER BY 1, 2",
                   {"5 1 12050", "5 2 125", "6 1 1", "8 1 700"},
                   {8, 1}},
        UserChange{"PRazmerForProduct",
                   "z_SP_02",
                   7,
                   {"INSERT INTO p_Razmer VALUES (7, 1, 9, 'A')"},
                   "ADD pOtkos",
                   "SELECT NOM, NumberProduct, pOtkos FROM Product "
                   "WHERE pOtkos IS NOT NULL ORDER BY 1, 2",
                   {"5 2 300", "6 1 1500", "7 1 900"},
                   {2, 0}},
        UserChange{"OK",
                   "z_SP_12_2",
                   8,
                   {"UPDATE O_K SET NORMHOUR = 7 WHERE NumberMain = 2"},
                   "ADD NormHourX100",
                   "SELECT NumberMain, NORMHOUR FROM O_K ORDER BY 1",
                   {"1 0", "2 700", "3 99900", "4 1000"},
                   {12, 0}}),
    [](const auto& c) { return std::string(c.param.name); });

// A user who keeps an uncommitted change on a table a fix reserves (one the
// attachment check cannot see, such as another owner's): the fix waits as long
// as the run waits for any lock, says on what, and then ends the step with
// nothing copied, dropped or recorded.
TEST_F(Safety, AReservationAUserNeverReleasesEndsTheWaitWithNothingDone) {
  Before("z_SP_08_1");
  env().InstallationNumber = 7;
  env().WaitSeconds = 2;
  fb::Attachment user =
      fb::Attachment::Open(fb::ConnectionString("", Path(SpDb::Orders)), {kUser, kPassword});
  fb::Transaction tr(user, fb::TransactionOptions{});
  user.Execute(tr, "UPDATE k_Price SET CostCapital = 1.25 WHERE Nom = 5 AND NumberProduct = 2");

  ASSERT_TRUE(w.t.Files.ForceDirectories(w.t.Path("info/")));
  const std::string reportPath = report::Open(w.t.Path("info/"));
  try {
    RunSp("z_SP_08_1");
    ADD_FAILURE() << "the step did not end its wait";
  } catch (const WaitEnded& e) {
    EXPECT_NE(e.message.find("K_PRICE"), std::string::npos) << e.message;
    EXPECT_FALSE(e.stopRequested);
  }
  report::Close();
  EXPECT_NE(w.t.Ui.stepText.find("Ожидание"), std::string::npos) << w.t.Ui.stepText;
  // The run report says what the step waited on and that the wait ended it.
  const std::string written = test::TestEnv::ReadFile(reportPath);
  const std::string lastLine = written.substr(written.rfind('\n', written.size() - 2) + 1);
  EXPECT_NE(lastLine.find(R"("event":"reserve")"), std::string::npos) << lastLine;
  EXPECT_NE(lastLine.find(R"("outcome":"waited")"), std::string::npos) << lastLine;
  EXPECT_NE(lastLine.find("K_PRICE"), std::string::npos) << lastLine;
  tr.Rollback();
  user.Detach();
  Db orders(Path(SpDb::Orders));
  EXPECT_TRUE(orders.HasTable("K_PRICE"));
  EXPECT_EQ(orders.Scalar("SELECT COUNT(*) FROM k_Tonirovka"), 0);
  EXPECT_EQ(orders.Level(), (Level{8, 0}));
}

// A schema operation that fails in one database (a lock, a full disk) leaves
// that database at its level: the next run redoes the step there instead of
// passing over a database that no later step would complete.
TEST_F(Safety, AFailedOperationLeavesItsDatabaseForTheNextRun) {
  Before("z_SP_05");
  bool failed = false;
  const auto watch = env().OnSqlSent;
  env().OnSqlSent = [&](const SqlLines& lines) {
    if (watch) watch(lines);
    if (!failed && lines.size() > 1 && lines[1].rfind("ADD kodTemp", 0) == 0) {
      failed = true;
      throw fb::Error("lock conflict on no wait transaction");
    }
  };
  EXPECT_FALSE(RunSp("z_SP_05").ok);
  env().OnSqlSent = watch;
  ASSERT_TRUE(failed);
  EXPECT_EQ(Db(Path(SpDb::Orders)).Level(), (Level{4, 0}));
  EXPECT_EQ(Db(Path(SpDb::Base)).Level(), (Level{5, 0}));

  EXPECT_TRUE(RunSp("z_SP_05").ok);
  Db orders(Path(SpDb::Orders));
  EXPECT_EQ(orders.Level(), (Level{5, 0}));
  EXPECT_EQ(orders.Scalar("SELECT COUNT(*) FROM RDB$RELATION_FIELDS "
                          "WHERE RDB$RELATION_NAME = 'DE' AND RDB$FIELD_NAME = 'KODTEMP'"),
            1);
}

// Another updater on the same installation copies k_Price into the
// k_Tonirovka this run has just made: the copy is not made a second time.
TEST_F(Safety, TintingRowsCopiedByAnotherRunMeanwhileAreNotCopiedAgain) {
  Before("z_SP_08_1");
  bool created = false, copied = false;
  const auto watch = env().OnSqlSent;
  env().OnSqlSent = [&](const SqlLines& lines) {
    if (watch) watch(lines);
    if (created && !copied) {
      copied = true;
      Db(Path(SpDb::Orders)).Execute("INSERT INTO k_Tonirovka SELECT * FROM k_Price");
    }
    if (!lines.empty() && lines.front().rfind("CREATE TABLE K_TONIROVKA", 0) == 0) created = true;
  };
  const Outcome out = RunSp("z_SP_08_1");
  env().OnSqlSent = watch;
  ASSERT_TRUE(copied);
  EXPECT_TRUE(out.ok);
  Db orders(Path(SpDb::Orders));
  EXPECT_EQ(orders.Scalar("SELECT COUNT(*) FROM k_Tonirovka"), 3);
  EXPECT_FALSE(orders.HasTable("K_PRICE"));
}

// --- half-made changes, as a run killed between two commits leaves them

struct HalfMade {
  const char* name;
  const char* step;
  const char* next;  // the step after it: the databases after an uninterrupted run
  SpDb db;
  // What the killed run had committed of the step: the first of a
  // primitive's transactions.
  std::function<void(TDM1&)> left;
};

void PrintTo(const HalfMade& c, std::ostream* os) {
  *os << c.name;
}

class HalfMadeStates : public Safety, public testing::WithParamInterface<HalfMade> {};

TEST_P(HalfMadeStates, ResumeToTheStateOfAnUninterruptedRun) {
  const HalfMade& c = GetParam();
  Before(c.step);
  {
    TDM1 dm;
    ASSERT_TRUE(dm.OpenDataBase(Path(c.db)));
    c.left(dm);
    dm.CloseDataBase();
  }
  EXPECT_TRUE(RunSp(c.step).ok);
  const DbPaths whole = CopyBefore(c.next, w.t.Path("whole/"));
  EXPECT_EQ(Db(Path(c.db)).Snapshot(), Db(whole[At(c.db)]).Snapshot());
}

INSTANTIATE_TEST_SUITE_P(
    Kills, HalfMadeStates,
    testing::Values(
        HalfMade{"ColumnAddedNotPlaced", "z_SP_01", "z_SP_02", SpDb::Orders,
                 [](TDM1& dm) { dm.aaColumnAdd("k_Razdel", "NumberElement20", "s", 0); }},
        HalfMade{"TableWithoutGeneratorAndTrigger", "z_SP_12_2", "end", SpDb::Base,
                 [](TDM1& dm) {
                   dm.aaTableAdd("set_Limit", "KodLimit INT, nameLimit VARCHAR(255)", "", 0);
                 }},
        HalfMade{"SetWorkshopWithoutItsRows", "z_SP_12_1", "z_SP_12_2", SpDb::Base,
                 [](TDM1& dm) {
                   ASSERT_TRUE(sp::MarkRowsPending(dm));
                   dm.aaTableDelete("set_workshop");
                   dm.aaTableAdd("set_workshop", "NumberMain INT, type_work VARCHAR(2), kolvo INT",
                                 "NumberMain", 0);
                 }},
        // The rows were sent, their commit never came: their keys were
        // taken from the generator all the same.
        HalfMade{"WorkUnitsRolledBackAfterTakingTheirKeys", "z_SP_12_1", "z_SP_12_2", SpDb::Base,
                 [](TDM1& dm) {
                   ASSERT_TRUE(sp::MarkRowsPending(dm));
                   dm.aaTableDelete("set_workshop");
                   dm.aaTableAdd("set_workshop", "NumberMain INT, type_work VARCHAR(2), kolvo INT",
                                 "NumberMain", 0);
                   for (const char* type : {"A", "B", "C"}) {
                     dm.ExecWrite({"INSERT INTO set_workshop (type_work, kolvo) VALUES (:p0, 1)"},
                                  {std::string(type)});
                   }
                   dm.RollbackWrite();
                 }},
        HalfMade{"TintingTableWithoutItsCopy", "z_SP_08_1", "z_SP_08_2", SpDb::Orders,
                 [](TDM1& dm) {
                   dm.aaTableAdd("k_Tonirovka",
                                 "Nom INT, NumberProduct SmallInt, NumberElement SmallInt, "
                                 "KodCapital SmallInt, CostCapital NUMERIC(8,2)",
                                 "", 0);
                 }}),
    [](const auto& c) { return std::string(c.param.name); });

// --- the verification after the chain

CatalogueFindings Verify(const std::string& path, SpDb db) {
  TDM1 dm;
  EXPECT_TRUE(dm.OpenDataBase(path));
  auto found = VerifyCatalogue(dm, db);
  dm.CloseDataBase();
  return found;
}

// What the pre-flight reads of a database at `level` before the chain.
CatalogueFindings Predict(const std::string& path, SpDb db, int level) {
  TDM1 dm;
  EXPECT_TRUE(dm.OpenDataBase(path));
  auto found = PredictCatalogue(dm, db, level);
  dm.CloseDataBase();
  return found;
}

// A table the chain creates, there already at level 0 with columns of its
// own: its creation finds it and counts it done. The pre-flight names what
// the chain will take as it is, the chain goes through, and the check after
// it names the same as warnings and finds no difference.
TEST_F(Safety, ATableThereBeforeTheChainIsAWarningBeforeAndAfter) {
  Before("z_SP_01");
  Db(Path(SpDb::Base)).Execute("CREATE TABLE stanok_mission (NumberMain INT, Station VARCHAR(20))");
  const Rows taken = {"таблица STANOK_MISSION была до обновления без столбца FILENAME",
                      "таблица STANOK_MISSION была до обновления без столбца MISSION",
                      "таблица STANOK_MISSION была до обновления без столбца SETTINGS"};
  const CatalogueFindings before = Predict(Path(SpDb::Base), SpDb::Base, 0);
  EXPECT_EQ(before.differences, Rows{});
  EXPECT_EQ(before.warnings, taken);
  for (const auto& [step, out] : RunChain()) EXPECT_TRUE(out.ok) << step;
  const CatalogueFindings after = Verify(Path(SpDb::Base), SpDb::Base);
  EXPECT_EQ(after.differences, Rows{});
  EXPECT_EQ(after.warnings, taken);
}

// What the chain cannot take and would fail on, or what it leaves as it is
// and its check would reject, is found before the chain: a table there
// already without the key the chain numbers, and (at level 12) a table
// made by an earlier step and dropped since.
TEST_F(Safety, WhatTheCheckWouldRejectIsFoundBeforeTheChain) {
  Before("z_SP_01");
  Db(Path(SpDb::Config)).Execute("CREATE TABLE stanok_mission (Station VARCHAR(20))");
  EXPECT_EQ(Predict(Path(SpDb::Config), SpDb::Config, 0).differences,
            (Rows{"таблица STANOK_MISSION уже есть, но без столбца NUMBERMAIN, который обновление "
                  "нумерует генератором GEN_STANOK_MISSION"}));
  EXPECT_EQ(Predict(Path(SpDb::Base), SpDb::Base, 0).differences, Rows{});
}

// A finished rebuild leaves the work units to the customer: a run at 12/0
// neither brings back a deleted unit nor moves the generator, and the check
// after the chain does not ask for the nine.
TEST_F(Safety, ACustomersWorkUnitsStayAsTheyAreOnEveryLaterRun) {
  const struct {
    const char* name;
    std::vector<std::string> change;
  } cases[] = {
      {"last unit deleted", {"DELETE FROM set_workshop WHERE type_work = 'Z2'"}},
      {"one deleted, one of their own added",
       {"DELETE FROM set_workshop WHERE type_work = 'C'",
        "INSERT INTO set_workshop (type_work, kolvo) VALUES ('X', 5)"}},
      {"all deleted", {"DELETE FROM set_workshop"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const DbPaths paths = CopyBefore("end", w.t.Path(std::string(c.name) + "/"));
    UseDatabases(paths);
    std::string before[2];
    for (SpDb db : {SpDb::Base, SpDb::Config}) {
      Db d(paths[At(db)]);
      for (const std::string& sql : c.change) d.Execute(sql);
      before[db == SpDb::Config] = d.Snapshot();
    }
    for (int run = 0; run < 2; ++run) {
      const Outcome out = RunSp("z_SP_12_1");
      EXPECT_TRUE(out.ok);
      EXPECT_EQ(out.count, 17);
    }
    for (SpDb db : {SpDb::Base, SpDb::Config}) {
      EXPECT_EQ(Db(paths[At(db)]).Snapshot(), before[db == SpDb::Config]);
      const CatalogueFindings found = Verify(paths[At(db)], db);
      EXPECT_EQ(found.differences, Rows{});
      EXPECT_EQ(found.warnings, Rows{});
    }
  }
}

TEST_F(Safety, EveryDatabaseAfterTheChainIsAsItsStepsPromise) {
  Before("end");
  for (SpDb db : kSpDbOrder) {
    if (Path(db).empty()) continue;
    SCOPED_TRACE(std::string(SpDbName(db)));
    const CatalogueFindings found = Verify(Path(db), db);
    EXPECT_EQ(found.differences, Rows{});
    EXPECT_EQ(found.warnings, Rows{});
  }
}

// A change made by hand after the chain: what the chain's guards would take
// as they find it is a warning, what they promise is a difference.
struct Tampering {
  const char* name;
  SpDb db;
  std::vector<std::string> change;
  Rows differences;
  Rows warnings = {};
  bool redone = false;  // a step of level 12, run again by every run, makes it right
};

void PrintTo(const Tampering& c, std::ostream* os) {
  *os << c.name;
}

class Tamperings : public Safety, public testing::WithParamInterface<Tampering> {};

TEST_P(Tamperings, AreNamed) {
  const Tampering& c = GetParam();
  Before("end");
  {
    Db db(Path(c.db));
    for (const std::string& sql : c.change) db.Execute(sql);
  }
  const CatalogueFindings found = Verify(Path(c.db), c.db);
  EXPECT_EQ(found.differences, c.differences);
  EXPECT_EQ(found.warnings, c.warnings);
  // The next run's pre-flight, at level 12, sees the same before any change.
  const CatalogueFindings before = Predict(Path(c.db), c.db, 12);
  EXPECT_EQ(before.differences, c.redone ? Rows{} : c.differences);
  EXPECT_EQ(before.warnings, c.redone ? Rows{} : c.warnings);
}

INSTANTIATE_TEST_SUITE_P(
    Verification, Tamperings,
    testing::Values(Tampering{"ColumnMovedByHand",
                              SpDb::Orders,
                              {"ALTER TABLE k_Razdel ALTER COLUMN NumberElement20 POSITION 1"},
                              {},
                              {"столбец K_RAZDEL.NUMBERELEMENT20 не на своём месте"}},
                    Tampering{"ColumnLeftLast",
                              SpDb::Base,
                              {"ALTER TABLE acc ALTER COLUMN kodLimit POSITION 99"},
                              {},
                              {"столбец ACC.KODLIMIT не на своём месте"},
                              true},
                    Tampering{"AddedColumnRetypedByHand",
                              SpDb::Orders,
                              {"ALTER TABLE k_Razdel ALTER COLUMN Otstup2In TYPE BIGINT"},
                              {},
                              {"столбец K_RAZDEL.OTSTUP2IN типа BIGINT вместо INTEGER"}},
                    Tampering{"TriggerDropped",
                              SpDb::Cutvel,
                              {"DROP TRIGGER BI_CUTVEL_REQUEST"},
                              {"нет триггера BI_CUTVEL_REQUEST"},
                              {},
                              true},
                    Tampering{"IndexDropped",
                              SpDb::Price,
                              {"DROP INDEX PRICE_KODMATERIAL"},
                              {"нет индекса PRICE_KODMATERIAL"},
                              {},
                              true},
                    Tampering{"DroppedColumnBack",
                              SpDb::Zapro,
                              {"ALTER TABLE Zapro ADD Quantity INTEGER"},
                              {"столбец ZAPRO.QUANTITY не удалён"}},
                    Tampering{
                        "WorkshopRowMissingWhileItsStepIsCutShort",
                        SpDb::Config,
                        {"UPDATE tb_Setting SET Build = " + std::to_string(sp::kRowsPendingBuild),
                         "DELETE FROM set_workshop WHERE type_work = 'Z2'"},
                        {"в таблице SET_WORKSHOP нет строки TYPE_WORK = 'Z2'"},
                        {},
                        true},
                    Tampering{"NewTableGone",
                              SpDb::System,
                              {"DROP TABLE o_MessageRead"},
                              {"нет таблицы O_MESSAGEREAD"}}),
    [](const auto& c) { return std::string(c.param.name); });

}  // namespace
}  // namespace tb::sptest
