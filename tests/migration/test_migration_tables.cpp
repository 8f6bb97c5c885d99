// Catalogue tests and table operations on fresh embedded databases: what is
// sent, what the catalogue shows afterwards, and what is counted.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>

#include "migration/broken_tables.h"
#include "migration/data_module.h"
#include "migration/progress.h"
#include "support/db_module.h"

namespace tb {
namespace {

using Heads = std::vector<std::string>;

using Tables = test::ModuleOnScratch;

// Catalogue lookups match names without regard to letter case and treat a view as a table, but
// they need the whole name, so stanok_missio fails. None of them sends a change, counts, or shows
// a message.
TEST_F(Tables, CatalogueTestsIgnoreLetterCaseAndFindViews) {
  Open({"CREATE TABLE stanok_mission (KodMission INT)",
        "CREATE VIEW v_Mission AS SELECT KodMission FROM stanok_mission"});
  EXPECT_TRUE(dm->bbTableControl("stanok_mission"));
  EXPECT_TRUE(dm->bbTableControl("STANOK_Mission"));
  EXPECT_TRUE(dm->bbTableControl("v_mission"));
  EXPECT_FALSE(dm->bbTableControl("stanok_missio"));
  EXPECT_TRUE(dm->bbColumnControl("Stanok_Mission", "kodmission"));
  EXPECT_FALSE(dm->bbColumnControl("stanok_mission", "Kod"));
  EXPECT_FALSE(dm->bbColumnControl("no_table", "KodMission"));
  EXPECT_TRUE(w.sql.Changes().empty());
  EXPECT_EQ(KolvoOperation, 0);
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

// Without an open connection both lookups answer false. The diagnostic text then starts directly
// with \r\r, because there is no database path to put before it.
TEST_F(Tables, CatalogueTestWithoutConnectionAnswersFalseAndShowsOnlyInDiagnosticMode) {
  dm.emplace();
  EXPECT_FALSE(dm->bbTableControl("tb_Setting"));
  EXPECT_TRUE(w.t.Ui.messages.empty());
  env().Setting.DiagnosticMode = true;
  EXPECT_FALSE(dm->bbColumnControl("tb_Setting", "Build"));
  ASSERT_EQ(w.t.Ui.messages.size(), 1u);
  EXPECT_EQ(w.t.Ui.messages[0],
            "\r\rSELECT Count(*)\r\nFROM RDB$RELATION_FIELDS\r\n"
            "WHERE RDB$RELATION_NAME=:p0 AND RDB$FIELD_NAME=:p1\r\n");
}

TEST_F(Tables, RowDeletionCountsWhetherOrNotItWorks) {
  Open({"CREATE TABLE de_temp (A INT)", "INSERT INTO de_temp VALUES (1)"});
  dm->ccTableRowNULL("de_temp");
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM DE_TEMP"), 0);
  EXPECT_EQ(w.sql.Changes(), (std::vector<SqlLines>{{"DELETE", "FROM de_temp"}}));
  // A failed delete still adds one, so after one success and one failure the count is 2.
  dm->ccTableRowNULL("no_table");
  EXPECT_EQ(KolvoOperation, 2);
  EXPECT_TRUE(w.t.Ui.messages.empty());
  env().Setting.DiagnosticMode = true;
  dm->ccTableRowNULL("no_table");
  EXPECT_EQ(KolvoOperation, 3);
  // Diagnostic text is the database path, then \r\r, then each statement line ended by \r\n.
  EXPECT_EQ(w.t.Ui.messages, Heads{db->Path() + "\r\rDELETE\r\nFROM no_table\r\n"});
}

// A table without pages is left out of a backup by its name, which SIMILAR
// TO would otherwise read as a pattern: "_" stands for any character there.
TEST_F(Tables, ABackupLeavesOutTheRowsOfExactlyTheNamedTables) {
  Open({"CREATE TABLE K_PRICE (A INT)", "CREATE TABLE KAPRICE (A INT)",
        "CREATE TABLE K_PRICE2 (A INT)", "CREATE TABLE W_STANOK (A INT)",
        "INSERT INTO K_PRICE VALUES (1)", "INSERT INTO KAPRICE VALUES (2)",
        "INSERT INTO K_PRICE2 VALUES (3)", "INSERT INTO W_STANOK VALUES (4)"});
  const std::string file = w.t.Path("scratch.fbk");
  // K_PRICE and W_STANOK lose their rows. KAPRICE keeps its rows, although K_PRICE would match it
  // if the underscore were a wildcard. K_PRICE2 also keeps its rows, although it starts with a
  // skipped name.
  dm->BackupDatabase(db->Path(), file, {}, SkipDataPattern({"K_PRICE", "W_STANOK"}));
  dm->CloseDataBase();
  const std::string restored = w.t.Path("restored.fdb");
  dm->RestoreDatabase(file, restored, false, {});
  ASSERT_TRUE(dm->OpenDataBase(restored));
  // The skipped tables come back as empty tables with pages and a format, not as damaged ones.
  EXPECT_TRUE(TablesWithoutPages(*dm).empty());
  EXPECT_TRUE(TablesWithoutFormat(*dm).empty());
  const auto rows = dm->QueryRead(
      {"SELECT (SELECT COUNT(*) FROM K_PRICE), (SELECT COUNT(*) FROM KAPRICE),",
       "(SELECT COUNT(*) FROM K_PRICE2), (SELECT COUNT(*) FROM W_STANOK) FROM RDB$DATABASE"});
  dm->CommitRead();
  ASSERT_EQ(rows.size(), 1u);
  std::vector<std::int64_t> counts;
  for (const SqlValue& v : rows[0]) counts.push_back(AsInteger(v));
  // The counts follow the order of the SELECT: K_PRICE, KAPRICE, K_PRICE2, W_STANOK.
  EXPECT_EQ(counts, (std::vector<std::int64_t>{0, 1, 1, 0}));
  dm->CloseDataBase();
  std::filesystem::remove(restored);
}

// The tables a database's pending steps drop: those of steps at or above its
// level only.
TEST(TablesOfTheChain, AreThoseOfThePendingSteps) {
  // Level 0 includes W_STANOK and level 1 does not, so its drop belongs to a Base step at level 0
  // exactly. Likewise K_PRICE is dropped at Orders level 8, and STANOK_MISSION is created at Base
  // level 0.
  EXPECT_EQ(TablesDroppedFrom(SpDb::Base, 0).count("W_STANOK"), 1u);
  EXPECT_EQ(TablesDroppedFrom(SpDb::Base, 1).count("W_STANOK"), 0u);
  EXPECT_EQ(TablesDroppedFrom(SpDb::Orders, 8).count("K_PRICE"), 1u);
  EXPECT_EQ(TablesDroppedFrom(SpDb::Orders, 9).count("K_PRICE"), 0u);
  EXPECT_EQ(TablesCreatedIn(SpDb::Base, 0).count("STANOK_MISSION"), 1u);
  EXPECT_EQ(TablesCreatedIn(SpDb::Base, 1).count("STANOK_MISSION"), 0u);
}

TEST_F(Tables, AddSendsTheStatementsInOrderAndNumbersFromStartPlusOne) {
  Open();
  // Names and the column list are upper-cased. A non-blank key column adds a generator set to the
  // start value and a BEFORE INSERT trigger that fills a NULL key from it.
  dm->aaTableAdd("stanok_work", "KodWork INT, Vid SmallInt, NameWork VARCHAR(255)", "KodWork", 0);
  const std::vector<SqlLines> expected = {
      {"CREATE TABLE STANOK_WORK (KODWORK INT, VID SMALLINT, NAMEWORK VARCHAR(255))"},
      {"CREATE GENERATOR GEN_STANOK_WORK"},
      {"SET GENERATOR GEN_STANOK_WORK TO 0"},
      {"CREATE TRIGGER BI_STANOK_WORK FOR STANOK_WORK", "ACTIVE BEFORE INSERT POSITION 0", "AS",
       "BEGIN", "IF (NEW.KODWORK IS NULL) THEN NEW.KODWORK = GEN_ID(GEN_STANOK_WORK,1);", "END"}};
  EXPECT_EQ(w.sql.Changes(), expected);
  // All four statements together count as one operation.
  EXPECT_EQ(KolvoOperation, 1);
  EXPECT_EQ(db->Columns("STANOK_WORK"), (Heads{"KODWORK", "VID", "NAMEWORK"}));
  Insert("INSERT INTO stanok_work (Vid) VALUES (3)");
  // The generator starts at 0, so the first row inserted without a key gets GEN_ID(...,1) = 1.
  EXPECT_EQ(db->Scalar("SELECT KodWork FROM stanok_work"), 1);
}

TEST_F(Tables, AddUpperCasesTheWholeListAlsoInsideQuotes) {
  Open();
  // With a blank key column no generator or trigger is made.
  dm->aaTableAdd("de_temp_element", "Kod INT, Name VARCHAR(10) DEFAULT 'abc'", "", 0);
  EXPECT_EQ(w.sql.ChangeHeads(),
            Heads{"CREATE TABLE DE_TEMP_ELEMENT (KOD INT, NAME VARCHAR(10) DEFAULT 'ABC')"});
  EXPECT_EQ(KolvoOperation, 1);
  EXPECT_FALSE(db->HasGenerator("GEN_DE_TEMP_ELEMENT"));
  Insert("INSERT INTO de_temp_element (Kod) VALUES (1)");
  // Upper-casing reaches inside the quoted default too, so the stored default is ABC, not abc.
  EXPECT_EQ(db->Query("SELECT Name FROM de_temp_element")[0][0], fb::Value{std::string("ABC")});
}

TEST_F(Tables, AddOfAnExistingTableInAnyCaseSendsNothing) {
  Open({"CREATE TABLE Set_Workshop (A INT)"});
  // The existing Set_Workshop matches set_WORKSHOP, so nothing is sent and the column B is not
  // added, yet the call still counts.
  dm->aaTableAdd("set_WORKSHOP", "B INT", "", 0);
  EXPECT_TRUE(w.sql.Changes().empty());
  EXPECT_EQ(KolvoOperation, 1);
  EXPECT_EQ(db->Columns("SET_WORKSHOP"), Heads{"A"});
}

TEST_F(Tables, AddWithALeftoverGeneratorKeepsTheTableUncountedUntilTheNextRunCompletesIt) {
  Open({"CREATE GENERATOR GEN_SET_LIMIT"});
  // CREATE TABLE goes through, but CREATE GENERATOR fails on the leftover generator, so no trigger
  // is made and the call is not counted.
  dm->aaTableAdd("set_Limit", "KodLimit INT", "KodLimit", 0);
  EXPECT_TRUE(db->HasTable("SET_LIMIT"));
  EXPECT_FALSE(db->HasTrigger("BI_SET_LIMIT"));
  EXPECT_EQ(KolvoOperation, 0);
  // What the first call recorded is dropped, so only the second call's statements are compared.
  w.sql.Clear();
  dm->aaTableAdd("set_Limit", "KodLimit INT", "KodLimit", 0);
  // With the table and generator both present, only the missing trigger is sent, and now the call
  // counts.
  EXPECT_EQ(w.sql.ChangeHeads(), Heads{"CREATE TRIGGER BI_SET_LIMIT FOR SET_LIMIT"});
  EXPECT_TRUE(db->HasTrigger("BI_SET_LIMIT"));
  EXPECT_EQ(KolvoOperation, 1);
}

// A run that ended after CREATE TABLE left the table without its generator
// and trigger: the next run makes them, the generator above the keys there.
TEST_F(Tables, AnExistingTableGetsTheGeneratorAndTriggerItLacks) {
  Open({"CREATE TABLE set_Limit (KodLimit INT, nameLimit VARCHAR(255))",
        "INSERT INTO set_Limit (KodLimit) VALUES (41)"});
  dm->aaTableAdd("set_Limit", "KodLimit INT, nameLimit VARCHAR(255)", "KodLimit", 0);
  // The generator is set to the highest key found, 41, not to the start value 0, so the next row
  // gets 42.
  EXPECT_EQ(w.sql.ChangeHeads(),
            (Heads{"CREATE GENERATOR GEN_SET_LIMIT", "SET GENERATOR GEN_SET_LIMIT TO 41",
                   "CREATE TRIGGER BI_SET_LIMIT FOR SET_LIMIT"}));
  EXPECT_EQ(KolvoOperation, 1);
  Insert("INSERT INTO set_Limit (nameLimit) VALUES ('x')");
  EXPECT_EQ(db->Scalar("SELECT KodLimit FROM set_Limit WHERE nameLimit = 'x'"), 42);
}

TEST_F(Tables, AddWithAnInvalidListCreatesNothingAndShowsOnlyInDiagnosticMode) {
  Open();
  // The unknown type makes CREATE TABLE fail, so nothing is created or counted. Outside diagnostic
  // mode nothing is shown.
  dm->aaTableAdd("bad", "A NOTATYPE", "", 0);
  EXPECT_EQ(KolvoOperation, 0);
  EXPECT_TRUE(w.t.Ui.messages.empty());
  env().Setting.DiagnosticMode = true;
  dm->aaTableAdd("bad", "A NOTATYPE", "", 0);
  EXPECT_EQ(w.t.Ui.messages, Heads{db->Path() + "\r\rCREATE TABLE BAD (A NOTATYPE)\r\n"});
  EXPECT_FALSE(db->HasTable("BAD"));
}

// aaTableDelete over the states a table can be found in.
struct DeleteCase {
  const char* name;
  std::vector<std::string> setup;
  // Heads of the statements expected to be sent, in order.
  Heads sent;
  // The value KolvoOperation must reach after one call.
  int counted;
  // Whether the table, its generator and its trigger still exist afterwards.
  bool tableLeft, generatorLeft, triggerLeft;
  // Test lists show the case by its name rather than its bytes.
  friend void PrintTo(const DeleteCase& c, std::ostream* os) { *os << c.name; }
};

class TableDelete : public Tables, public ::testing::WithParamInterface<DeleteCase> {};

// A keyed table whose generator and trigger are named the way aaTableAdd names them.
const std::vector<std::string> kKeyed = {
    "CREATE TABLE stock_Furnitura (Kod INT, Name VARCHAR(10))",
    "CREATE GENERATOR GEN_STOCK_FURNITURA",
    "CREATE TRIGGER BI_STOCK_FURNITURA FOR STOCK_FURNITURA ACTIVE BEFORE INSERT POSITION 0 AS "
    "BEGIN IF (NEW.KOD IS NULL) THEN NEW.KOD = GEN_ID(GEN_STOCK_FURNITURA,1); END"};

// Returns a copy of a with b's statements appended, so each case can extend kKeyed.
std::vector<std::string> With(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST_P(TableDelete, DropsWhatThereIs) {
  const DeleteCase& c = GetParam();
  Open(c.setup);
  dm->aaTableDelete("stock_Furnitura");
  EXPECT_EQ(w.sql.ChangeHeads(), c.sent);
  EXPECT_EQ(KolvoOperation, c.counted);
  EXPECT_EQ(db->HasTable("STOCK_FURNITURA"), c.tableLeft);
  EXPECT_EQ(db->HasGenerator("GEN_STOCK_FURNITURA"), c.generatorLeft);
  EXPECT_EQ(db->HasTrigger("BI_STOCK_FURNITURA"), c.triggerLeft);
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

// Missing sends nothing yet counts. In TriggerRemovedByHand, DROP TRIGGER is still sent, and its
// failure stops neither the other drops nor the count. Only the dependent view leaves the table in
// place and the count at 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableDelete,
    ::testing::Values(
        DeleteCase{"Missing", {}, {}, 1, false, false, false},
        DeleteCase{"WithoutGenerator",
                   {"CREATE TABLE stock_Furnitura (Kod INT)"},
                   {"DROP TABLE STOCK_FURNITURA"},
                   1,
                   false,
                   false,
                   false},
        DeleteCase{"WithGeneratorAndTrigger",
                   kKeyed,
                   {"DROP TRIGGER BI_STOCK_FURNITURA", "DROP GENERATOR GEN_STOCK_FURNITURA",
                    "DROP TABLE STOCK_FURNITURA"},
                   1,
                   false,
                   false,
                   false},
        DeleteCase{"TriggerRemovedByHand",
                   With(kKeyed, {"DROP TRIGGER BI_STOCK_FURNITURA"}),
                   {"DROP TRIGGER BI_STOCK_FURNITURA", "DROP GENERATOR GEN_STOCK_FURNITURA",
                    "DROP TABLE STOCK_FURNITURA"},
                   1,
                   false,
                   false,
                   false},
        // The drop of the table fails at commit; its generator and trigger
        // were committed away before.
        DeleteCase{"AViewDependsOnIt",
                   With(kKeyed, {"CREATE VIEW v_Furnitura AS SELECT Kod FROM stock_Furnitura"}),
                   {"DROP TRIGGER BI_STOCK_FURNITURA", "DROP GENERATOR GEN_STOCK_FURNITURA",
                    "DROP TABLE STOCK_FURNITURA"},
                   0,
                   true,
                   false,
                   false}),
    [](const auto& c) { return std::string(c.param.name); });

// In diagnostic mode a failed drop of the key's trigger or generator, or a
// failed commit of the drops, shows the statements that failed, not the
// catalogue look-up that came before them. Firebird checks what depends on a
// generator only at the commit.
TEST_F(Tables, DiagnosticModeShowsTheDropThatFailed) {
  // A procedure that reads the generator, so dropping the generator fails at commit.
  const std::string procedure =
      "CREATE PROCEDURE KEY_NOW RETURNS (X BIGINT) AS BEGIN X = GEN_ID(GEN_STOCK_FURNITURA, 0); "
      "SUSPEND; END";
  // One message holds both drops, each line ended by \r\n.
  const std::string dropBoth =
      "DROP TRIGGER BI_STOCK_FURNITURA\r\nDROP GENERATOR GEN_STOCK_FURNITURA\r\n";
  // With the trigger already gone, only DROP TRIGGER is shown and the call still counts. Renaming
  // the key column drops the trigger and generator and fails at commit just as deleting the table
  // does.
  const struct {
    const char* name;
    std::vector<std::string> setup;
    std::function<void(TDM1&)> run;
    std::vector<std::string> shown;  // after the database's path and "\r\r"
    int counted;
  } cases[] = {
      {"table delete, generator in use",
       With(kKeyed, {procedure}),
       [](TDM1& module) { module.aaTableDelete("stock_Furnitura"); },
       {dropBoth},
       0},
      {"table delete, trigger removed by hand",
       With(kKeyed, {"DROP TRIGGER BI_STOCK_FURNITURA"}),
       [](TDM1& module) { module.aaTableDelete("stock_Furnitura"); },
       {"DROP TRIGGER BI_STOCK_FURNITURA\r\n"},
       1},
      {"key rename, generator in use",
       With(kKeyed, {procedure}),
       [](TDM1& module) { module.aaColumnPereName("stock_Furnitura", "Kod", "KodFurnitura"); },
       {dropBoth},
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run in one test, so each starts from a fresh module and database with the count,
    // the messages and diagnostic mode reset.
    dm.reset();
    db.reset();
    w.t.Ui.messages.clear();
    KolvoOperation = 0;
    env().Setting.DiagnosticMode = true;
    Open(c.setup);
    c.run(*dm);
    std::vector<std::string> expected;
    for (const auto& text : c.shown) expected.push_back(db->Path() + "\r\r" + text);
    EXPECT_EQ(w.t.Ui.messages, expected);
    EXPECT_EQ(KolvoOperation, c.counted);
    // A failure must not leave the write transaction open.
    EXPECT_FALSE(dm->WriteActive());
    dm.reset();
    // A failed commit changes nothing: the key's generator and trigger stay.
    if (c.counted == 0) {
      EXPECT_TRUE(db->HasGenerator("GEN_STOCK_FURNITURA"));
      EXPECT_TRUE(db->HasTrigger("BI_STOCK_FURNITURA"));
      // The failed rename also leaves the key column named KOD.
      EXPECT_EQ(db->Columns("STOCK_FURNITURA"), (Heads{"KOD", "NAME"}));
    }
  }
}

TEST_F(Tables, GeneratorAddNumbersAnExistingTable) {
  Open({"CREATE TABLE Cutvel_Request (Kod_Request INT, Name VARCHAR(10))"});
  // The table is empty, so the generator takes the start value 10 and the first row gets 11.
  dm->aaTableGeneratorAdd("Cutvel_Request", "Kod_Request", 10);
  EXPECT_EQ(w.sql.ChangeHeads(),
            (Heads{"CREATE GENERATOR GEN_CUTVEL_REQUEST", "SET GENERATOR GEN_CUTVEL_REQUEST TO 10",
                   "CREATE TRIGGER BI_CUTVEL_REQUEST FOR CUTVEL_REQUEST"}));
  EXPECT_EQ(KolvoOperation, 1);
  Insert("INSERT INTO Cutvel_Request (Name) VALUES ('a')");
  EXPECT_EQ(db->Scalar("SELECT Kod_Request FROM Cutvel_Request"), 11);

  // Found numbered already: counted, nothing sent, the write transaction left open.
  w.sql.Clear();
  // The lookup ignores case: cutvel_request and kod_request match the existing table and key.
  dm->aaTableGeneratorAdd("cutvel_request", "kod_request", 10);
  EXPECT_TRUE(w.sql.Changes().empty());
  EXPECT_EQ(KolvoOperation, 2);
  EXPECT_TRUE(dm->WriteActive());
  // The next operation goes on in it.
  dm->aaColumnAdd("Cutvel_Request", "Note", "t24", 0);
  EXPECT_EQ(KolvoOperation, 3);
  EXPECT_FALSE(dm->WriteActive());
}

TEST_F(Tables, GeneratorAddWithBlankKeyOrMissingTableOnlyCounts) {
  Open({"CREATE TABLE T1 (A INT)"});
  // A key of only spaces and a tab counts as blank, so only the count moves, just as for a missing
  // table.
  dm->aaTableGeneratorAdd("T1", " \t ", 0);
  dm->aaTableGeneratorAdd("no_table", "A", 0);
  EXPECT_TRUE(w.sql.Changes().empty());
  EXPECT_EQ(KolvoOperation, 2);
}

TEST_F(Tables, GeneratorAddFailsOnAGeneratorWhoseTriggerNamesAnotherColumn) {
  Open({"CREATE TABLE T1 (KodA INT, KodB INT)", "CREATE GENERATOR GEN_T1",
        "CREATE TRIGGER BI_T1 FOR T1 ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
        "IF (NEW.KodB IS NULL) THEN NEW.KodB = GEN_ID(GEN_T1,1); END"});
  // GEN_T1 exists but its trigger fills KodB, not KodA. CREATE GENERATOR is therefore sent and
  // fails, nothing is counted, and the write transaction is closed.
  dm->aaTableGeneratorAdd("T1", "KodA", 0);
  EXPECT_EQ(w.sql.ChangeHeads(), Heads{"CREATE GENERATOR GEN_T1"});
  EXPECT_EQ(KolvoOperation, 0);
  EXPECT_FALSE(dm->WriteActive());
}

}  // namespace
}  // namespace tb
