// Column operations on fresh embedded databases: add (with a place), drop,
// retype, move, rename with the key numbering carried over, and indexes.
#include <gtest/gtest.h>

#include <optional>

#include "migration/column_types.h"
#include "migration/data_module.h"
#include "migration/progress.h"
#include "support/db_module.h"

namespace tb {
namespace {

using Heads = std::vector<std::string>;

using Columns = test::ModuleOnScratch;

// k_Razdel with fifteen columns, so that a place inside it can be seen.
std::vector<std::string> Razdel() {
  // Builds C1 INT through C15 INT, separated by commas.
  std::string columns;
  for (int i = 1; i <= 15; ++i) columns += (i > 1 ? ", C" : "C") + std::to_string(i) + " INT";
  return {"CREATE TABLE k_Razdel (" + columns + ")"};
}

// KolvoOperation counts finished operations. One add at a place sends an ADD and a POSITION, yet
// counts once.
TEST_F(Columns, AddAtAPlaceSendsAddThenMoveAndCountsOnce) {
  Open(Razdel());
  dm->aaColumnAdd("k_Razdel", "NumberElement20", "s", 13);
  const std::vector<SqlLines> expected = {
      {"ALTER TABLE k_Razdel", "ADD NumberElement20 SMALLINT"},
      {"ALTER TABLE k_Razdel", "ALTER COLUMN NumberElement20", "POSITION 13"}};
  EXPECT_EQ(w.sql.Changes(), expected);
  EXPECT_EQ(KolvoOperation, 1);
  // POSITION is 1-based, so place 13 is index 12 of the column list.
  EXPECT_EQ(db->Columns("K_RAZDEL").at(12), "NUMBERELEMENT20");
}

// With place 0 no POSITION is sent, and the column ends up last.
TEST_F(Columns, AddWithPlaceZeroDoesNotMoveAndAnExistingColumnIsLeftAlone) {
  Open(Razdel());
  dm->aaColumnAdd("k_Razdel", "Note", "t255", 0);
  EXPECT_EQ(w.sql.ChangeHeads(), Heads{"ALTER TABLE k_Razdel"});
  EXPECT_EQ(db->Columns("K_RAZDEL").back(), "NOTE");
  w.sql.Clear();
  dm->aaColumnAdd("K_RAZDEL", "note", "i", 2);  // any case; the place is not applied either
  EXPECT_TRUE(w.sql.Changes().empty());
  // The existing column is found whatever its case. Nothing is sent, and the add still counts,
  // giving 2.
  EXPECT_EQ(db->Columns("K_RAZDEL").back(), "NOTE");
  EXPECT_EQ(KolvoOperation, 2);
}

// The failed ADD is not counted, and without diagnostic mode nothing is shown.
TEST_F(Columns, FailedAddIsNotCountedAndShownOnlyInDiagnosticMode) {
  Open({});
  dm->aaColumnAdd("no_table", "c", "i", 3);
  EXPECT_EQ(KolvoOperation, 0);
  EXPECT_TRUE(w.t.Ui.messages.empty());
  EXPECT_EQ(w.sql.Changes().size(), 1u);  // no move after the failure
  env().Setting.DiagnosticMode = true;
  dm->aaColumnAdd("no_table", "c", "i", 3);
  // The message is the database path, two carriage returns, then each SQL line followed by CRLF.
  EXPECT_EQ(w.t.Ui.messages, Heads{db->Path() + "\r\rALTER TABLE no_table\r\nADD c INTEGER\r\n"});
  // The failure leaves no write transaction open.
  EXPECT_FALSE(dm->WriteActive());
}

// A column that is already gone counts as done, for a drop or a retype: 3 after the two drops and
// the retype of Missing.
TEST_F(Columns, DropAndRetypeCountWhenDoneOrFoundDone) {
  Open({"CREATE TABLE o_Info (Kod INT, Summa NUMERIC(8,2), Old_Note VARCHAR(10))",
        "INSERT INTO o_Info VALUES (1, 12.34, 'x')"});
  dm->aaColumnDelete("o_Info", "Old_Note");
  dm->aaColumnDelete("o_Info", "Old_Note");  // gone: counted, nothing sent
  dm->aaColumnPereType("o_Info", "Missing", "z4");
  EXPECT_EQ(w.sql.Changes(), (std::vector<SqlLines>{{"ALTER TABLE o_Info", "DROP Old_Note"}}));
  EXPECT_EQ(KolvoOperation, 3);

  // The present type is not looked at: a second run sends the same again.
  w.sql.Clear();
  dm->aaColumnPereType("o_Info", "Summa", "m4");
  dm->aaColumnPereType("o_Info", "Summa", "m4");
  const SqlLines retype = {"ALTER TABLE o_Info", "ALTER COLUMN Summa TYPE NUMERIC(12,4)"};
  EXPECT_EQ(w.sql.Changes(), (std::vector<SqlLines>{retype, retype}));
  EXPECT_EQ(KolvoOperation, 5);
  // Retyping to a wider numeric keeps the stored value 12.34.
  EXPECT_EQ(db->Query("SELECT Summa FROM o_Info")[0][0], fb::Value{12.34});
  EXPECT_EQ(db->Columns("O_INFO"), (Heads{"KOD", "SUMMA"}));

  // A narrowing the server refuses: not counted.
  dm->aaColumnPereType("o_Info", "Summa", "n28");
  EXPECT_EQ(KolvoOperation, 5);
  EXPECT_FALSE(dm->WriteActive());
}

// Positions are 1-based: C moved to 1 becomes first.
TEST_F(Columns, MoveNeverCounts) {
  Open({"CREATE TABLE p_Karta (A INT, B INT, C INT)"});
  dm->bbColumnPereNumber("p_Karta", "C", 1);
  EXPECT_EQ(db->Columns("P_KARTA"), (Heads{"C", "A", "B"}));
  dm->bbColumnPereNumber("p_Karta", "A", 99);  // beyond the end: last
  EXPECT_EQ(db->Columns("P_KARTA"), (Heads{"C", "B", "A"}));
  dm->bbColumnPereNumber("p_Karta", "Missing", 1);
  // Two changes: the missing column sends nothing.
  EXPECT_EQ(w.sql.Changes().size(), 2u);
  env().Setting.DiagnosticMode = true;
  // Position 0 is sent as it is, and the server refuses it. The refusal is shown in diagnostic
  // mode and counted no more than a success.
  dm->bbColumnPereNumber("p_Karta", "B", 0);  // refused by the server
  EXPECT_EQ(w.t.Ui.messages,
            Heads{db->Path() + "\r\rALTER TABLE p_Karta\r\nALTER COLUMN B\r\nPOSITION 0\r\n"});
  EXPECT_EQ(KolvoOperation, 0);
}

// How many format versions (of Firebird's 255 per table) each kind of
// operation adds: ADD, DROP and a type change one each; a move and a rename none.
TEST_F(Columns, AddDropRetypeAddOneFormatVersionEachMoveAndRenameNone) {
  Open({"CREATE TABLE STOCK (A INT, B INT)"});
  struct Step {
    const char* what;
    std::function<void()> run;
    int added;
  };
  const std::vector<Step> steps = {
      {"add", [&] { dm->aaColumnAdd("STOCK", "KodBuch_2", "i", 0); }, 1},
      {"add at a place", [&] { dm->aaColumnAdd("STOCK", "KodBuch_3", "i", 1); }, 1},
      {"retype", [&] { dm->aaColumnPereType("STOCK", "KodBuch_2", "g"); }, 1},
      {"move", [&] { dm->bbColumnPereNumber("STOCK", "KodBuch_2", 1); }, 0},
      {"rename", [&] { dm->aaColumnPereName("STOCK", "KodBuch_2", "KodBuch_4"); }, 0},
      {"drop", [&] { dm->aaColumnDelete("STOCK", "KodBuch_4"); }, 1},
  };
  for (const Step& step : steps) {
    // Each step's difference in the table's format version is measured. KolvoOperation ends at 5
    // because every step except the move counts.
    const int before = db->FormatVersion("STOCK");
    step.run();
    EXPECT_EQ(db->FormatVersion("STOCK") - before, step.added) << step.what;
  }
  EXPECT_EQ(KolvoOperation, 5);
}

// ------------------------------------------------------------ rename

const std::vector<std::string> kKeyedWork = {
    "CREATE TABLE stanok_Work (KodWork INT, NameWork VARCHAR(20))",
    "CREATE GENERATOR GEN_STANOK_WORK", "SET GENERATOR GEN_STANOK_WORK TO 57",
    "CREATE TRIGGER BI_STANOK_WORK FOR STANOK_WORK ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
    "IF (NEW.KODWORK IS NULL) THEN NEW.KODWORK = GEN_ID(GEN_STANOK_WORK,1); END"};

TEST_F(Columns, RenameOfAnOrdinaryColumnSendsOnlyTheRename) {
  Open(kKeyedWork);
  // No trigger or generator names NameWork, so only the rename is sent.
  dm->aaColumnPereName("stanok_Work", "NameWork", "Name_Work");
  EXPECT_EQ(
      w.sql.Changes(),
      (std::vector<SqlLines>{{"ALTER TABLE stanok_Work", "ALTER COLUMN NameWork TO Name_Work"}}));
  EXPECT_EQ(KolvoOperation, 1);
  EXPECT_EQ(db->Columns("STANOK_WORK"), (Heads{"KODWORK", "NAME_WORK"}));
}

// The key column is used by the insert trigger. The trigger and generator are dropped, the column
// renamed, the generator made again at the value read before (57), and the trigger made again with
// the new column name.
TEST_F(Columns, RenameOfTheKeyCarriesGeneratorAndTriggerOver) {
  Open(kKeyedWork);
  dm->aaColumnPereName("stanok_Work", "KodWork", "KodOperation");
  EXPECT_EQ(w.sql.ChangeHeads(),
            (Heads{"DROP TRIGGER BI_STANOK_WORK", "DROP GENERATOR GEN_STANOK_WORK",
                   "ALTER TABLE stanok_Work", "CREATE GENERATOR GEN_STANOK_WORK",
                   "SET GENERATOR GEN_STANOK_WORK TO 57",
                   "CREATE TRIGGER BI_STANOK_WORK FOR STANOK_WORK"}));
  // Index 4 of the trigger statement's lines holds its IF line.
  EXPECT_EQ(w.sql.Changes().back().at(4),
            "IF (NEW.KODOPERATION IS NULL) THEN NEW.KODOPERATION = "
            "GEN_ID(GEN_STANOK_WORK,1);");
  EXPECT_EQ(KolvoOperation, 1);
  EXPECT_EQ(db->Scalar("SELECT GEN_ID(GEN_STANOK_WORK, 0) FROM RDB$DATABASE"), 57);
  Insert("INSERT INTO stanok_Work (NameWork) VALUES ('a')");
  // The generator kept its value: the next key is 58, not 1.
  EXPECT_EQ(db->Scalar("SELECT KodOperation FROM stanok_Work"), 58);

  // Second run: the old name is gone, the new one there.
  w.sql.Clear();
  // The old name is gone, so nothing is sent, and the rename still counts, giving 2.
  dm->aaColumnPereName("stanok_Work", "KodWork", "KodOperation");
  EXPECT_TRUE(w.sql.Changes().empty());
  EXPECT_EQ(KolvoOperation, 2);
}

// The trigger names only KODMAIN, yet renaming Kod still drops and rebuilds it, and the rebuilt IF
// line uses the new name.
TEST_F(Columns, RenameMatchesTheOldNameInsideALongerNameOfTheTrigger) {
  Open({"CREATE TABLE T2 (Kod INT, KodMain INT)", "CREATE GENERATOR GEN_T2",
        "CREATE TRIGGER BI_T2 FOR T2 ACTIVE BEFORE INSERT POSITION 0 AS BEGIN "
        "IF (NEW.KODMAIN IS NULL) THEN NEW.KODMAIN = GEN_ID(GEN_T2,1); END"});
  dm->aaColumnPereName("T2", "Kod", "KodOld");
  EXPECT_EQ(w.sql.ChangeHeads().front(), "DROP TRIGGER BI_T2");
  EXPECT_EQ(w.sql.Changes().back().at(4),
            "IF (NEW.KODOLD IS NULL) THEN NEW.KODOLD = GEN_ID(GEN_T2,1);");
  EXPECT_EQ(KolvoOperation, 1);
}

TEST_F(Columns, RenameOfTheKeyWithoutItsValueDropsNothing) {
  Open(kKeyedWork);
  // Records every statement as usual, but makes the read of the generator's value throw.
  env().OnSqlSent = [this](const SqlLines& lines) {
    w.sql.sent.push_back(lines);
    if (lines.front().rfind("SELECT GEN_ID", 0) == 0) throw std::runtime_error("read refused");
  };
  dm->aaColumnPereName("stanok_Work", "KodWork", "KodOperation");
  // Without that value nothing is dropped or renamed, and the rename is not counted.
  EXPECT_TRUE(w.sql.Changes().empty());
  EXPECT_EQ(KolvoOperation, 0);
  // Shown even outside diagnostic mode.
  EXPECT_EQ(w.t.Ui.messages,
            Heads{db->Path() + "\r\rSELECT GEN_ID (GEN_STANOK_WORK,0) FROM RDB$DATABASE\r\n"});
  EXPECT_TRUE(db->HasGenerator("GEN_STANOK_WORK"));
  EXPECT_TRUE(db->HasTrigger("BI_STANOK_WORK"));
  EXPECT_EQ(db->Columns("STANOK_WORK"), (Heads{"KODWORK", "NAMEWORK"}));
  EXPECT_FALSE(dm->WriteActive());
}

// The new name is taken, so the rename fails after the trigger and generator were dropped. Both
// are made again: the value 57 is restored and the next insert gets 58.
TEST_F(Columns, FailedRenameOfTheKeyRestoresGeneratorAndTrigger) {
  Open(kKeyedWork);
  dm->aaColumnPereName("stanok_Work", "KodWork", "NameWork");  // the name is taken
  EXPECT_EQ(KolvoOperation, 0);
  EXPECT_TRUE(w.t.Ui.messages.empty());
  EXPECT_EQ(db->Scalar("SELECT GEN_ID(GEN_STANOK_WORK, 0) FROM RDB$DATABASE"), 57);
  Insert("INSERT INTO stanok_Work (NameWork) VALUES ('a')");
  EXPECT_EQ(db->Scalar("SELECT KodWork FROM stanok_Work"), 58);
}

// ------------------------------------------------------------ indexes

TEST_F(Columns, IndexIsCreatedOnceAndNeverCounted) {
  Open({"CREATE TABLE PRICE (KodMaterial INT)", "CREATE TABLE PRICEHISTORY (KodMaterial INT)",
        "INSERT INTO PRICEHISTORY VALUES (1)", "INSERT INTO PRICEHISTORY VALUES (1)"});
  dm->aaIndexAdd("PRICE", "KodMaterial", "UNIQUE");
  dm->aaIndexAdd("PRICEHISTORY", "KodMaterial", "");
  const std::vector<SqlLines> expected = {
      {"CREATE UNIQUE INDEX PRICE_KODMATERIAL", "ON PRICE", "(KODMATERIAL)"},
      {"CREATE  INDEX PRICEHISTORY_KODMATERIAL", "ON PRICEHISTORY", "(KODMATERIAL)"}};
  EXPECT_EQ(w.sql.Changes(), expected);
  EXPECT_EQ(db->Scalar("SELECT RDB$UNIQUE_FLAG FROM RDB$INDICES WHERE RDB$INDEX_NAME = "
                       "'PRICE_KODMATERIAL'"),
            1);
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = "
                       "'PRICEHISTORY_KODMATERIAL'"),
            1);
  w.sql.Clear();
  // The index is found whatever the case of its names, so nothing is sent. Index creation is never
  // counted.
  dm->aaIndexAdd("price", "kodMaterial", "UNIQUE");
  EXPECT_TRUE(w.sql.Changes().empty());
  EXPECT_EQ(KolvoOperation, 0);
}

TEST_F(Columns, UniqueIndexOverDuplicatesIsRolledBackAndShownOnlyInDiagnosticMode) {
  Open({"CREATE TABLE PRICE (KodMaterial INT)", "INSERT INTO PRICE VALUES (5)",
        "INSERT INTO PRICE VALUES (5)"});
  // Two equal rows make the unique index fail. Without diagnostic mode nothing is shown.
  dm->aaIndexAdd("PRICE", "KodMaterial", "UNIQUE");
  EXPECT_TRUE(w.t.Ui.messages.empty());
  env().Setting.DiagnosticMode = true;
  dm->aaIndexAdd("PRICE", "KodMaterial", "UNIQUE");
  EXPECT_EQ(w.t.Ui.messages,
            Heads{db->Path() + "\r\rCREATE UNIQUE INDEX PRICE_KODMATERIAL\r\nON PRICE\r\n"
                               "(KODMATERIAL)\r\n"});
  // Rolled back: no index is left, and no write transaction stays open.
  EXPECT_EQ(db->Scalar("SELECT COUNT(*) FROM RDB$INDICES WHERE RDB$INDEX_NAME = "
                       "'PRICE_KODMATERIAL'"),
            0);
  EXPECT_FALSE(dm->WriteActive());
  EXPECT_EQ(KolvoOperation, 0);
}

// ------------------------------------------------------------ type codes

TEST(ColumnTypeText, EveryCode) {
  // Letter codes map to types, and most trailing characters are ignored ("dx", "i99"). "t" without
  // a length gives "VARCHAR()". Text that is no known code, including a full type, an empty string
  // or "x", comes back unchanged.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"b1", "BLOB SUB_TYPE 1"},
      {"b0x", "BLOB SUB_TYPE 0"},
      {"d", "DATE"},
      {"dx", "DATE"},
      {"e", "TIME"},
      {"f", "FLOAT"},
      {"g", "BIGINT"},
      {"i", "INTEGER"},
      {"i99", "INTEGER"},
      {"m4", "NUMERIC(12,4)"},
      {"n28", "NUMERIC(8,2)"},
      {"p", "TIMESTAMP"},
      {"s", "SMALLINT"},
      {"t1", "VARCHAR(1)"},
      {"t255", "VARCHAR(255)"},
      {"t", "VARCHAR()"},
      {"z2", "NUMERIC(18,2)"},
      {"z4", "NUMERIC(18,4)"},
      {"INTEGER", "INTEGER"},
      {"NUMERIC(15,2)", "NUMERIC(15,2)"},
      {"", ""},
      {"x", "x"},
  };
  for (const auto& [code, text] : cases) EXPECT_EQ(ColumnTypeText(code), text) << code;
}

}  // namespace
}  // namespace tb
