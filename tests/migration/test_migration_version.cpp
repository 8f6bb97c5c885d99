// The version record: the guard control_Version, the readers and writers,
// the record-only body install_SP and the lowest level f_miniServicePack.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>

#include "migration/data_module.h"
#include "migration/progress.h"
#include "support/db_module.h"
#include "support/failing_files.h"

namespace tb {
namespace {

using Statements = std::vector<std::string>;

// A settings table holding only Version 700, with no ServicePack or Build column.
const Statements kNoServicePackColumn = {"CREATE TABLE tb_Setting (Version INTEGER)",
                                         "INSERT INTO tb_Setting (Version) VALUES (700)"};

// One shape of the version record, and what the guard and the reader make of it.
struct RecordCase {
  const char* name;
  Statements setup;
  int level;      // control_Version
  bool readable;  // aaRead_ServicePack
  // Test lists show the case by its name rather than its bytes.
  friend void PrintTo(const RecordCase& c, std::ostream* os) { *os << c.name; }
};

class Record : public ::testing::TestWithParam<RecordCase> {
 protected:
  test::ModuleWorld w;
};

TEST_P(Record, GuardAndReaderSeeTheRecord) {
  const RecordCase& c = GetParam();
  // Diagnostic mode is off, so a failed read shows nothing.
  env().Setting.DiagnosticMode = false;
  test::ScratchDatabase db(w.t.Path("r.fdb"), c.setup);
  TDM1 dm;
  ASSERT_TRUE(dm.OpenDataBase(db.Path()));
  EXPECT_EQ(dm.control_Version(), c.level);
  // Sentinel values: a failed read must leave all three outputs untouched.
  int version = 99, level = 99, build = 99;
  EXPECT_EQ(dm.aaRead_ServicePack(db.Path(), version, level, build), c.readable);
  EXPECT_FALSE(dm.ConnectionLive());  // the reader closes what it opened
  if (!c.readable) {
    EXPECT_EQ(std::tie(version, level, build), std::make_tuple(99, 99, 99));
  }
  EXPECT_EQ(KolvoOperation, 0);
  EXPECT_TRUE(w.sql.Changes().empty());
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

// A NULL level reads as 0 and still counts as readable. Version 600, an empty table and a missing
// table all give -1. A table lacking the ServicePack column gives 0 but cannot be read.
INSTANTIATE_TEST_SUITE_P(
    Cases, Record,
    ::testing::Values(RecordCase{"LiveLevel", test::VersionRecord(8, 3), 8, true},
                      RecordCase{"NoServicePackColumn", kNoServicePackColumn, 0, false},
                      RecordCase{"NullLevel",
                                 {"CREATE TABLE tb_Setting (Version INTEGER, ServicePack "
                                  "INTEGER, Build INTEGER)",
                                  "INSERT INTO tb_Setting (Version) VALUES (700)"},
                                 0,
                                 true},
                      RecordCase{"Version600", test::VersionRecord(5, 0, 600), -1, true},
                      RecordCase{"EmptyTable", {test::VersionRecord(4)[0]}, -1, true},
                      RecordCase{"NoTable", {}, -1, false}),
    [](const auto& c) { return std::string(c.param.name); });

TEST(RecordReader, ValuesAndFailures) {
  test::ModuleWorld w;
  test::ScratchDatabase db(w.t.Path("r.fdb"), test::VersionRecord(6, 3));
  TDM1 dm;
  EXPECT_EQ(dm.control_Version(), -1);  // nothing open
  int version = 0, level = 0, build = 0;
  ASSERT_TRUE(dm.aaRead_ServicePack(db.Path(), version, level, build));
  // VersionRecord(6, 3) gives Version 700, level 6, build 3.
  EXPECT_EQ(std::tie(version, level, build), std::make_tuple(700, 6, 3));
  // A missing file reads as false.
  EXPECT_FALSE(dm.aaRead_ServicePack(w.t.Path("missing.fdb"), version, level, build));

  test::ScratchDatabase old(w.t.Path("old.fdb"), kNoServicePackColumn);
  env().Setting.DiagnosticMode = true;
  // The table lacks ServicePack, so the SELECT fails, and in diagnostic mode it is shown after the
  // path.
  EXPECT_FALSE(dm.aaRead_ServicePack(old.Path(), version, level, build));
  EXPECT_EQ(w.t.Ui.messages,
            std::vector<std::string>{old.Path() + "\r\rSELECT Version, ServicePack, Build\r\n"
                                                  "FROM tb_Setting\r\n"});
}

TEST(RecordWriter, WritesLevelWithBuildZeroAndCountsOnlyOnSuccess) {
  test::ModuleWorld w;
  test::ScratchDatabase db(w.t.Path("w.fdb"), test::VersionRecord(4, 3));
  TDM1 dm;
  ASSERT_TRUE(dm.OpenDataBase(db.Path()));
  // Writing the level also resets Build to 0, in the same UPDATE.
  dm.aaWrite_ServicePack(5);
  EXPECT_EQ(w.sql.Changes(),
            (std::vector<SqlLines>{{"UPDATE tb_Setting", "SET ServicePack = :p0, Build = :p1"}}));
  EXPECT_EQ(db.Query("SELECT ServicePack, Build FROM tb_Setting")[0],
            (fb::Row{std::int64_t{5}, std::int64_t{0}}));
  dm.aaWrite_Build(4);
  EXPECT_EQ(db.Scalar("SELECT Build FROM tb_Setting"), 4);
  // One for each successful write.
  EXPECT_EQ(KolvoOperation, 2);
  EXPECT_EQ(dm.control_Version(), 5);
  // control_Build agrees with the record 700/5/4. It answers false when only the build (3) or only
  // the version (600) differs.
  EXPECT_TRUE(dm.control_Build(700, 5, 4));
  EXPECT_FALSE(dm.control_Build(700, 5, 3));
  EXPECT_FALSE(dm.control_Build(600, 5, 4));

  test::ScratchDatabase none(w.t.Path("none.fdb"));
  ASSERT_TRUE(dm.OpenDataBase(none.Path()));
  env().Setting.DiagnosticMode = true;
  // The new file has no record, so the update fails: the count stays 2 and the write transaction
  // is not left open.
  dm.aaWrite_Build(1);
  EXPECT_EQ(KolvoOperation, 2);
  EXPECT_EQ(w.t.Ui.messages,
            std::vector<std::string>{none.Path() + "\r\rUPDATE tb_Setting\r\nSET Build = :p0\r\n"});
  EXPECT_FALSE(dm.WriteActive());
}

// A database at level 0 without the ServicePack and Build columns gets them
// from its first record write, committed before the record itself.
TEST(RecordWriter, AddsTheMissingColumnsBeforeTheFirstWrite) {
  test::ModuleWorld w;
  test::ScratchDatabase db(w.t.Path("w.fdb"), kNoServicePackColumn);
  TDM1 dm;
  ASSERT_TRUE(dm.OpenDataBase(db.Path()));
  ASSERT_EQ(dm.control_Version(), 0);
  dm.aaWrite_ServicePack(1);
  // Two ALTER TABLE statements add the missing columns before the UPDATE, and the whole call
  // counts as one.
  EXPECT_EQ(w.sql.ChangeHeads(),
            (std::vector<std::string>{"ALTER TABLE tb_Setting", "ALTER TABLE tb_Setting",
                                      "UPDATE tb_Setting"}));
  EXPECT_EQ(KolvoOperation, 1);
  EXPECT_EQ(dm.control_Version(), 1);
  int version = 0, level = 0, build = 9;
  EXPECT_TRUE(dm.aaRead_ServicePack(db.Path(), version, level, build));
  // The build sentinel 9 comes back as 0, because the level write resets Build.
  EXPECT_EQ(std::tie(version, level, build), std::make_tuple(700, 1, 0));

  // Build alone missing: only Build is added.
  test::ScratchDatabase noBuild(w.t.Path("nb.fdb"),
                                {"CREATE TABLE tb_Setting (Version INTEGER, ServicePack INTEGER)",
                                 "INSERT INTO tb_Setting VALUES (700, 2)"});
  ASSERT_TRUE(dm.OpenDataBase(noBuild.Path()));
  w.sql.Clear();
  dm.aaWrite_Build(3);
  // Only ADD Build is sent ahead of the update, and the existing ServicePack 2 stays.
  EXPECT_EQ(w.sql.Changes().front(), (SqlLines{"ALTER TABLE tb_Setting", "ADD Build INTEGER"}));
  EXPECT_EQ(noBuild.Query("SELECT ServicePack, Build FROM tb_Setting")[0],
            (fb::Row{std::int64_t{2}, std::int64_t{3}}));
  // Counted once more, bringing the total to 2.
  EXPECT_EQ(KolvoOperation, 2);
}

// ------------------------------------------------ the walks over the databases

class Walks : public ::testing::Test {
 protected:
  // Every catalogue path in the test folder; no file exists yet.
  Walks() {
    // The paths go into the settings that install_SP and f_miniServicePack walk. Clearing one
    // leaves its entry without a file.
    f.BaseDb = w.t.Path("Base/Base.fdb");
    f.ConfigDb = w.t.Path("Base/Config.fdb");
    f.OrdersDb = w.t.Path("Orders/Orders.fdb");
    f.ServerOrdersDb = w.t.Path("Server/Orders.fdb");
    f.VedanDb = w.t.Path("Vedan/Vedan.fdb");
    f.PriceDb = w.t.Path("Vedan/Price.fdb");
    f.ZaproDb = w.t.Path("Zapro/Zapro.fdb");
    f.CutvelDb = w.t.Path("Base/Cutvel.fdb");
    f.SystemDb = w.t.Path("Base/System.fdb");
  }
  void Make(std::string* path, const Statements& setup) {
    // Keyed by the address of the settings field, so each path has one scratch database.
    dbs[path] = std::make_unique<test::ScratchDatabase>(*path, setup);
  }
  int Level(std::string* path) {
    // Reads ServicePack straight from the file, not through the module.
    return static_cast<int>(dbs.at(path)->Scalar("SELECT ServicePack FROM tb_Setting"));
  }
  void SetLevel(std::string* path, int level) {
    dbs.at(path)->Exec({"UPDATE tb_Setting SET ServicePack = " + std::to_string(level)});
  }

  test::ModuleWorld w;
  // A reference, so clearing a path here changes the settings the module reads.
  TTBFile& f = env().Setting.File;
  std::map<std::string*, std::unique_ptr<test::ScratchDatabase>> dbs;
};

TEST_F(Walks, InstallSpCountsNineWhateverTheLevels) {
  // Five databases at level 4, which the call moves to 5.
  for (std::string* p : {&f.BaseDb, &f.ConfigDb, &f.ServerOrdersDb, &f.CutvelDb, &f.SystemDb})
    Make(p, test::VersionRecord(4, 2));
  Make(&f.OrdersDb, test::VersionRecord(3));
  Make(&f.VedanDb, test::VersionRecord(4, 0, 600));
  Make(&f.ZaproDb, {});  // no record at all; PriceDb: no file

  {
    TDM1 dm;
    // Scoped so that the module is destroyed before the files are read.
    dm.install_SP(5, 4);
  }
  // The count is nine whatever each database's state, but only those at level 4 are raised. Orders
  // at 3, Vedan with Version 600, Zapro without a record and the missing Price file are left
  // alone, and Price is not created.
  EXPECT_EQ(KolvoOperation, 9);
  for (std::string* p : {&f.BaseDb, &f.ConfigDb, &f.ServerOrdersDb, &f.CutvelDb, &f.SystemDb})
    EXPECT_EQ(Level(p), 5) << *p;
  // The level write reset Build from 2 to 0.
  EXPECT_EQ(dbs.at(&f.BaseDb)->Scalar("SELECT Build FROM tb_Setting"), 0);
  EXPECT_EQ(Level(&f.OrdersDb), 3);
  EXPECT_EQ(Level(&f.VedanDb), 4);
  EXPECT_FALSE(w.t.Files.FileExists(f.PriceDb));

  // Without the server-side orders database its entry still counts one.
  SetLevel(&f.ServerOrdersDb, 4);
  f.ServerOrdersDb.clear();
  KolvoOperation = 0;
  {
    TDM1 dm;
    dm.install_SP(6, 5);
  }
  // Base, Config, Cutvel and System move from 5 to 6. The cleared entry sends nothing but still
  // counts.
  EXPECT_EQ(KolvoOperation, 9);
  EXPECT_EQ(Level(&f.BaseDb), 6);
  EXPECT_EQ(w.sql.ChangeHeads().size(), 5u + 4u);  // five writes before, four now
}

TEST_F(Walks, InstallSpWithoutAnyDatabaseCountsNineAndWritesNothing) {
  TDM1 dm;
  // No file exists, so each of the nine entries only counts.
  dm.install_SP(1, 0);
  EXPECT_EQ(KolvoOperation, 9);
  EXPECT_TRUE(w.sql.sent.empty());
}

// Config counts like every other database: one that a run could not bring
// up lowers the level, so that the next run brings it up.
TEST_F(Walks, LowestLevelTakesConfigInAndServerOrdersWhenUsed) {
  TDM1 dm;
  // With no database file at all, the result is kNoDatabaseLevel.
  EXPECT_EQ(dm.f_miniServicePack(), kNoDatabaseLevel);

  for (std::string* p :
       {&f.BaseDb, &f.OrdersDb, &f.VedanDb, &f.PriceDb, &f.ZaproDb, &f.CutvelDb, &f.SystemDb})
    Make(p, test::VersionRecord(4));
  Make(&f.ConfigDb, test::VersionRecord(3));
  Make(&f.ServerOrdersDb, test::VersionRecord(1));
  // The minimum over every file is ServerOrders at 1.
  EXPECT_EQ(dm.f_miniServicePack(), 1);
  EXPECT_FALSE(dm.ConnectionLive());
  const std::string server = f.ServerOrdersDb;
  f.ServerOrdersDb.clear();
  // With its path cleared, ServerOrders drops out and Config's 3 is the lowest. Raising Config to
  // 12 then leaves 4.
  EXPECT_EQ(dm.f_miniServicePack(), 3);
  SetLevel(&f.ConfigDb, 12);
  EXPECT_EQ(dm.f_miniServicePack(), 4);

  SetLevel(&f.PriceDb, 2);
  // Price at 2 becomes the lowest. A Version 600 record in Zapro then pulls the result to -1, the
  // value control_Version gives for such a record.
  EXPECT_EQ(dm.f_miniServicePack(), 2);
  dbs.at(&f.ZaproDb)->Exec({"UPDATE tb_Setting SET Version = 600"});
  EXPECT_EQ(dm.f_miniServicePack(), -1);
  // Reading the levels neither counts nor sends anything.
  EXPECT_EQ(KolvoOperation, 0);
  EXPECT_TRUE(w.sql.Changes().empty());
}

// An unexpected error of one database is not swallowed: the walk stops there
// and it passes to the caller (the run logs event 98), with the connection
// closed; the databases after it are not touched.
TEST_F(Walks, AnUnexpectedErrorOfOneDatabasePassesToTheCaller) {
  for (std::string* p : {&f.BaseDb, &f.ConfigDb, &f.OrdersDb, &f.VedanDb, &f.PriceDb, &f.ZaproDb,
                         &f.CutvelDb, &f.SystemDb})
    Make(p, test::VersionRecord(4));
  f.ServerOrdersDb.clear();
  // Access to Config's file throws, while Base, walked before it, has already been raised.
  test::FailingAt failing(w.t.RealFiles, f.ConfigDb);
  env().Files = &failing;

  TDM1 dm;
  EXPECT_THROW(dm.install_SP(5, 4), platform::FileError);
  EXPECT_FALSE(dm.ConnectionLive());
  EXPECT_EQ(Level(&f.BaseDb), 5);
  for (std::string* p : {&f.ConfigDb, &f.OrdersDb, &f.VedanDb, &f.SystemDb})
    EXPECT_EQ(Level(p), 4) << *p;
  // Only Base's entry was counted before the throw.
  EXPECT_EQ(KolvoOperation, 1);

  // The lowest-level walk lets the same error through and also closes the connection.
  EXPECT_THROW(dm.f_miniServicePack(), platform::FileError);
  EXPECT_FALSE(dm.ConnectionLive());
}

TEST_F(Walks, LowestLevelOfADatabaseWithoutTheColumnIsZero) {
  Make(&f.SystemDb, test::VersionRecord(4));
  Make(&f.CutvelDb, kNoServicePackColumn);
  TDM1 dm;
  // Cutvel lacks the ServicePack column and reads as 0, below System's 4. Paths with no file do
  // not lower the result.
  EXPECT_EQ(dm.f_miniServicePack(), 0);
}

}  // namespace
}  // namespace tb
