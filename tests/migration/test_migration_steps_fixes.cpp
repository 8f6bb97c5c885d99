// The steps' own data work: sizes into Product.pOtkos, paid marks, the money
// history, the structure level, the tinting copy, the stock quantity, the
// workshop rows, the price indexes, the colour factor and the work norms.
#include <gtest/gtest.h>

#include "support/db_module.h"
#include "test_migration_steps_fixture.h"

namespace tb::sptest {
namespace {

using Rows = std::vector<std::string>;

// Tests one data-changing step at a time: the StepData fixture copies the installation as it
// stands before a named step and routes the steps to those copies. RunSp then runs that single
// step, and its outcome's ok flag and count are checked along with the rows left behind. Lines
// turns query results into space-joined strings through Cell, so expected rows read as literals.
// Refuse adds a trigger that raises an exception on a table's changes, which forces a step's
// statement to fail. Allow drops that trigger so a rerun can show the work is finished later.
int At(SpDb db) {
  return static_cast<int>(db);
}

std::string Cell(const fb::Value& v) {
  // Null, integer, double and text cells each get one rendering; a double goes through
  // std::to_string, so 1.5 reads "1.500000".
  if (std::holds_alternative<std::monostate>(v)) return "null";
  if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  std::string s = std::get<std::string>(v);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

// Each row as "a b c".
Rows Lines(Db& db, const std::string& sql) {
  Rows out;
  for (const auto& row : db.Query(sql)) {
    std::string line;
    // A separator goes only between cells, so a row of 7, 1, 40, "B" becomes "7 1 40 B".
    for (const auto& v : row) line += (line.empty() ? "" : " ") + Cell(v);
    out.push_back(line);
  }
  return out;
}

// A database refusing every change of the table's rows.
void Refuse(const std::string& path, const std::string& table, const char* when = "UPDATE") {
  // Both the exception and the trigger have fixed names, and Allow drops only the trigger, so
  // Refuse can succeed once per database copy.
  Db db(path);
  db.Execute("CREATE EXCEPTION E_REFUSED 'refused'");
  db.Execute("CREATE TRIGGER T_REFUSED FOR " + table + " BEFORE " + when +
             " AS BEGIN EXCEPTION E_REFUSED; END");
}

void Allow(const std::string& path) {
  Db db(path);
  db.Execute("DROP TRIGGER T_REFUSED");
}

class StepData : public testing::Test {
 protected:
  DbPaths Before(const char* step) {
    // Before must run before Path, which reads the paths stored here.
    paths_ = CopyBefore(step, w.t.Path("inst/"));
    UseDatabases(paths_);
    return paths_;
  }
  const std::string& Path(SpDb db) const { return paths_[At(db)]; }

  test::ModuleWorld w;
  DbPaths paths_;
};

// --- z_SP_02

TEST_F(StepData, SizesOfKindAGoIntoProductAndAreRemoved) {
  Before("z_SP_02");
  const Outcome out = RunSp("z_SP_02");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 16);
  for (SpDb db : {SpDb::Orders, SpDb::ServerOrders}) {
    Db orders(Path(db));
    // Kind A sizes end up in pOtkos, and the product with no kind A size keeps null.
    EXPECT_EQ(Lines(orders, "SELECT NOM, NumberProduct, pOtkos FROM Product ORDER BY 1, 2"),
              (Rows{"5 1 null", "5 2 300", "6 1 1500", "7 1 null"}));
    // Only the kind B row is left in p_Razmer.
    EXPECT_EQ(Lines(orders, "SELECT NOM, NumberProduct, Razmer, vid FROM p_Razmer"),
              (Rows{"7 1 40 B"}));
  }
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

// What the suite made of sizes row by row: an empty value counts as 0 (an
// empty order number so finds order 0), and of two sizes for one product
// the one read later stays.
TEST_F(StepData, EmptySizesCountAsZeroAndTheLaterOfTwoStays) {
  Before("z_SP_02");
  // Worked through the step: (NULL, 1, 8) finds order 0, product 1 and stores 800. (0, NULL, 9)
  // finds product 0 and stores 900. (5, 1, NULL) stores 0. Of 10 and 20 for product 7/1, the later
  // gives 2000. The lowercase 'a' row is not kind A, so it stays.
  Db(Path(SpDb::Orders))
      .Execute(
          "EXECUTE BLOCK AS BEGIN "
          "INSERT INTO Product (NOM, NumberProduct) VALUES (0, 1); "
          "INSERT INTO Product (NOM, NumberProduct) VALUES (0, 0); "
          "INSERT INTO p_Razmer VALUES (5, 1, NULL, 'A'); "
          "INSERT INTO p_Razmer VALUES (NULL, 1, 8, 'A'); "
          "INSERT INTO p_Razmer VALUES (0, NULL, 9, 'A'); "
          "INSERT INTO p_Razmer VALUES (7, 1, 10, 'A'); "
          "INSERT INTO p_Razmer VALUES (7, 1, 20, 'A'); "
          "INSERT INTO p_Razmer VALUES (6, 1, 2, 'a'); "
          "END");
  EXPECT_TRUE(RunSp("z_SP_02").ok);
  Db orders(Path(SpDb::Orders));
  EXPECT_EQ(Lines(orders, "SELECT NOM, NumberProduct, pOtkos FROM Product ORDER BY 1, 2"),
            (Rows{"0 0 900", "0 1 800", "5 1 0", "5 2 300", "6 1 1500", "7 1 2000"}));
  EXPECT_EQ(Lines(orders, "SELECT NOM, vid FROM p_Razmer ORDER BY 1"), (Rows{"6 a", "7 B"}));
}

TEST_F(StepData, ASizeBeyondIntegerFailsTheFixAndChangesNothing) {
  Before("z_SP_02");
  // 21474837 times 100 is 2147483700, which is above the INT maximum of 2147483647, so the update
  // fails.
  Db(Path(SpDb::Orders)).Execute("INSERT INTO p_Razmer VALUES (7, 1, 21474837, 'A')");
  EXPECT_FALSE(RunSp("z_SP_02").ok);
  Db orders(Path(SpDb::Orders));
  // The three starting rows plus the inserted one are all still there, and the level stays {1, 0}.
  EXPECT_EQ(orders.Scalar("SELECT COUNT(*) FROM p_Razmer"), 4);
  EXPECT_EQ(orders.Level(), (std::pair<std::int64_t, std::int64_t>{1, 0}));
}

TEST_F(StepData, WithoutSizesOfKindAProductIsLeftAlone) {
  Before("z_SP_02");
  // Only kind A rows are deleted, so the step has nothing to move, yet its count is unchanged.
  Db(Path(SpDb::Orders)).Execute("DELETE FROM p_Razmer WHERE vid = 'A'");
  const Outcome out = RunSp("z_SP_02");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 16);
  Db orders(Path(SpDb::Orders));
  EXPECT_EQ(orders.Scalar("SELECT COUNT(*) FROM Product WHERE pOtkos IS NOT NULL"), 0);
  EXPECT_EQ(Lines(orders, "SELECT NOM, vid FROM p_Razmer"), (Rows{"7 B"}));
}

TEST_F(StepData, AFailedSizeUpdateIsRolledBackShownAndLeftToTheNextRun) {
  Before("z_SP_02");
  Refuse(Path(SpDb::Orders), "Product");
  const Outcome out = RunSp("z_SP_02");  // DiagnosticMode off: shown all the same
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.count, 15);  // all but the record of the orders database
  ASSERT_EQ(w.t.Ui.messages.size(), 1u);
  // The message is "Error" and '\r' followed by the failing statement with its parameter
  // placeholders.
  EXPECT_EQ(w.t.Ui.messages[0],
            "Error\rUPDATE Product\r\nSET pOtkos=:p0\r\nWHERE NOM=:p1 and NumberProduct=:p2\r\n");
  Db orders(Path(SpDb::Orders));
  EXPECT_EQ(orders.Scalar("SELECT COUNT(*) FROM p_Razmer"), 3);  // the DELETE went back too
  EXPECT_EQ(orders.Level(), (std::pair<std::int64_t, std::int64_t>{1, 0}));
  // ServerOrders reaches {2, 0} although Orders failed, so each database advances on its own.
  EXPECT_EQ(Db(Path(SpDb::ServerOrders)).Level(), (std::pair<std::int64_t, std::int64_t>{2, 0}));

  // Once the trigger is dropped, a rerun finishes Orders: it reaches {2, 0}, and p_Razmer falls
  // from 3 rows to 1.
  Allow(Path(SpDb::Orders));
  EXPECT_TRUE(RunSp("z_SP_02").ok);
  Db again(Path(SpDb::Orders));
  EXPECT_EQ(again.Level(), (std::pair<std::int64_t, std::int64_t>{2, 0}));
  EXPECT_EQ(again.Scalar("SELECT COUNT(*) FROM p_Razmer"), 1);
}

// --- z_SP_05

TEST_F(StepData, PaidMarksHistoryAndTheirCounts) {
  Before("z_SP_05");
  const Outcome out = RunSp("z_SP_05");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 21);
  Db orders(Path(SpDb::Orders));
  EXPECT_EQ(Lines(orders, "SELECT NumberMain, VidPaid FROM o_Paid ORDER BY 1"),
            (Rows{"1 C", "2 N", "3 C", "4 null"}));
  Db system(Path(SpDb::System));
  EXPECT_EQ(system.Scalar("SELECT COUNT(*) FROM history_Money"), 0);
  // Neither insert names NumberMain, yet the rows get 1 and 2, so the step leaves history_Money
  // numbering new rows from 1.
  system.Execute(
      "INSERT INTO history_Money (DateSave, DesignCurrency, Rate) VALUES ('2024-01-01', 'USD', "
      "90)");
  system.Execute(
      "INSERT INTO history_Money (DateSave, DesignCurrency, Rate) VALUES ('2024-01-02', 'EUR', "
      "99)");
  EXPECT_EQ(Lines(system, "SELECT NumberMain, DesignCurrency FROM history_Money ORDER BY 1"),
            (Rows{"1 USD", "2 EUR"}));
}

TEST_F(StepData, AFailedPaidUpdateStillCounts) {
  Before("z_SP_05");
  Refuse(Path(SpDb::Orders), "o_Paid");
  const Outcome out = RunSp("z_SP_05");
  // The refused o_Paid update neither fails the step nor lowers the count. Orders keeps no 'C'
  // marks, while ServerOrders gets 2.
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 21);
  EXPECT_EQ(Db(Path(SpDb::Orders)).Scalar("SELECT COUNT(*) FROM o_Paid WHERE VidPaid = 'C'"), 0);
  EXPECT_EQ(Db(Path(SpDb::ServerOrders)).Scalar("SELECT COUNT(*) FROM o_Paid WHERE VidPaid = 'C'"),
            2);
}

// --- z_SP_06_1

TEST_F(StepData, StructureLevelIsOneInEveryRowAndAnEmptyTableIsFine) {
  Before("z_SP_06_1");
  // Emptying Config's set_Config must not fail the step. Base is checked below to keep its 3 rows,
  // all set to level 1.
  Db(Path(SpDb::Config)).Execute("DELETE FROM set_Config");
  const Outcome out = RunSp("z_SP_06_1");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 45);
  Db base(Path(SpDb::Base));
  EXPECT_EQ(Lines(base, "SELECT DISTINCT aLevel FROM set_Config"), (Rows{"1"}));
  EXPECT_EQ(base.Scalar("SELECT COUNT(*) FROM set_Config"), 3);
  EXPECT_TRUE(Db(Path(SpDb::Config)).HasTable("set_SubParameterDE"));
}

TEST_F(StepData, OnlyZaproPresentStillReaches45) {
  DbPaths paths = Before("z_SP_06_1");
  // Every database but Zapro points into a folder that does not exist.
  for (SpDb db : kSpDbOrder)
    if (db != SpDb::Zapro) paths[At(db)] = w.t.Path("none/") + std::string(SpDbName(db));
  UseDatabases(paths);
  const Outcome out = RunSp("z_SP_06_1");
  EXPECT_TRUE(out.ok);
  // The count stays 45 even though only one database is present.
  EXPECT_EQ(out.count, 45);
  // The step puts DateArrivalsSupplier at place 5 in ArrivalsList.
  EXPECT_EQ(Db(Path(SpDb::Zapro)).ColumnPlace("ArrivalsList", "DateArrivalsSupplier"), 5);
}

// --- z_SP_08_1, group H: k_Price goes only once its rows are in k_Tonirovka

const char* kTonirovka =
    "CREATE TABLE k_Tonirovka (Nom INT, NumberProduct SmallInt, NumberElement SmallInt, "
    "KodCapital SmallInt, CostCapital NUMERIC(8,2))";

TEST_F(StepData, TintingRowsAreCopiedBeforeTheirTableGoes) {
  Before("z_SP_08_1");
  // The temporary Db is destroyed at the end of this statement, so its connection is closed before
  // the step runs.
  const Rows prices =
      Lines(*std::make_unique<Db>(Path(SpDb::Orders)), "SELECT * FROM k_Price ORDER BY 1, 2");
  ASSERT_EQ(prices.size(), 3u);
  const Outcome out = RunSp("z_SP_08_1");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 67);
  Db orders(Path(SpDb::Orders));
  EXPECT_FALSE(orders.HasTable("k_Price"));
  Rows copied;
  // Each k_Price row reappears in k_Tonirovka unchanged, with a null Karta column added at the
  // end.
  for (const std::string& line : prices) copied.push_back(line + " null");  // and Karta
  EXPECT_EQ(Lines(orders, "SELECT * FROM k_Tonirovka ORDER BY 1, 2"), copied);
}

TEST_F(StepData, NeitherTintingTableStillCounts18) {
  Before("z_SP_08_1");
  // With k_Price gone, the step makes an empty k_Tonirovka with Karta as VARCHAR(24), and the
  // count is still 67.
  Db(Path(SpDb::Orders)).Execute("DROP TABLE k_Price");
  const Outcome out = RunSp("z_SP_08_1");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 67);
  Db orders(Path(SpDb::Orders));
  EXPECT_EQ(orders.Scalar("SELECT COUNT(*) FROM k_Tonirovka"), 0);
  EXPECT_EQ(orders.ColumnType("k_Tonirovka", "Karta"), "VARCHAR(24)");
}

TEST_F(StepData, TintingRowsInPlaceLetThePriceTableGoWithoutACopy) {
  Before("z_SP_08_1");
  {
    Db orders(Path(SpDb::Orders));
    orders.Execute(kTonirovka);
    orders.Execute("INSERT INTO k_Tonirovka VALUES (9, 1, 1, 1, 1.00)");
  }
  const Outcome out = RunSp("z_SP_08_1");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 67);
  Db orders(Path(SpDb::Orders));
  EXPECT_FALSE(orders.HasTable("k_Price"));
  // The existing row is the only one, so nothing was copied from k_Price before it was dropped.
  EXPECT_EQ(Lines(orders, "SELECT Nom FROM k_Tonirovka"), (Rows{"9"}));
}

TEST_F(StepData, TintingRowsThatCannotBeCopiedKeepThePriceTable) {
  Before("z_SP_08_1");
  // This k_Tonirovka lacks the columns that k_Price rows need, so the copy fails.
  Db(Path(SpDb::Orders)).Execute("CREATE TABLE k_Tonirovka (Nom INT, Note VARCHAR(10))");
  // Two runs show that the failure repeats the same way: k_Price keeps its 3 rows, k_Capital is
  // not made, and the level stays {8, 0}.
  for (int run = 1; run <= 2; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Outcome out = RunSp("z_SP_08_1");
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.count, 67 - 15 - 1);  // group H stops after its first 2; no record
    Db orders(Path(SpDb::Orders));
    EXPECT_EQ(orders.Scalar("SELECT COUNT(*) FROM k_Price"), 3);
    EXPECT_EQ(orders.Scalar("SELECT COUNT(*) FROM k_Tonirovka"), 0);
    EXPECT_FALSE(orders.HasTable("k_Capital"));
    EXPECT_EQ(orders.Level(), (std::pair<std::int64_t, std::int64_t>{8, 0}));
  }
  // ServerOrders still loses k_Price, because only Orders had the conflicting table.
  EXPECT_FALSE(Db(Path(SpDb::ServerOrders)).HasTable("k_Price"));
}

// --- z_SP_08_4

TEST_F(StepData, QuantitiesBecomeTenThousandths) {
  Before("z_SP_08_4");
  const Outcome out = RunSp("z_SP_08_4");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 16);
  Db zapro(Path(SpDb::Zapro));
  EXPECT_EQ(Lines(zapro, "SELECT NumberMain, Kolvo FROM Zapro ORDER BY 1"),
            (Rows{"1 25000", "2 0", "3 12345678", "4 null"}));
  // Place 0 means the Quantity column is gone, because the test below treats a place above 0 as
  // present.
  EXPECT_EQ(zapro.ColumnPlace("Zapro", "Quantity"), 0);
}

TEST_F(StepData, AFailedQuantityUpdateEndsTheStepAtOnce) {
  Before("z_SP_08_4");
  Refuse(Path(SpDb::Zapro), "Zapro");
  // With DiagnosticMode on, the failing statement is shown as well.
  env().Setting.DiagnosticMode = true;
  const Outcome out = RunSp("z_SP_08_4");
  EXPECT_FALSE(out.ok);
  EXPECT_EQ(out.count, 4 + 4 + 1 + 1 + 1);  // up to the Kolvo column
  EXPECT_EQ(w.t.Ui.messages, (Rows{"Error\rUPDATE Zapro\r\nSET Kolvo = Quantity * 10000\r\n"}));
  Db zapro(Path(SpDb::Zapro));
  // Quantity keeps its type and the new Kolvo column stays, so the step stops after the column is
  // added and before any later change.
  EXPECT_EQ(zapro.ColumnType("Zapro", "Quantity"), "NUMERIC(15,4)");
  EXPECT_EQ(zapro.ColumnType("Zapro", "Kolvo"), "BIGINT");
  EXPECT_EQ(zapro.Level().second, 3);
  EXPECT_EQ(Db(Path(SpDb::Cutvel)).Level().second, 3);  // not visited
  // Price has reached .4 while Cutvel is still at .3, so Price is visited before Zapro and Cutvel
  // after it.
  EXPECT_EQ(Db(Path(SpDb::Price)).Level().second, 4);
}

TEST_F(StepData, BaseAndConfigCountAlikeUpgradedOrNot) {
  const struct {
    const char* name;
    bool base, config;
  } cases[] = {{"both", true, true},
               {"Base only", true, false},
               {"Config only", false, true},
               {"neither", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds its own world and copy, so no case sees another's changes.
    test::ModuleWorld world;
    const DbPaths paths = CopyBefore("z_SP_08_4", world.t.Path("inst/"));
    UseDatabases(paths);
    // Changing tb_Setting.ServicePack decides whether FHinge is added, yet the count stays 16
    // either way.
    if (!c.base) Db(paths[At(SpDb::Base)]).Execute("UPDATE tb_Setting SET ServicePack = 9");
    if (!c.config) Db(paths[At(SpDb::Config)]).Execute("UPDATE tb_Setting SET ServicePack = 9");
    const Outcome out = RunSp("z_SP_08_4");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.count, 16);
    EXPECT_EQ(Db(paths[At(SpDb::Base)]).ColumnPlace("Furnitura", "FHinge") > 0, c.base);
    EXPECT_EQ(Db(paths[At(SpDb::Config)]).ColumnPlace("Furnitura", "FHinge") > 0, c.config);
  }
}

// --- z_SP_12_1

const Rows kWorkUnits = {"1 A 3",  "2 B 2", "3 C 2",     "4 D 2",    "5 E 2",
                         "6 F 11", "7 G 2", "8 Z1 1000", "9 Z2 1050"};

TEST_F(StepData, WorkshopsOfLevel10AreReplacedByTheNineWorkUnits) {
  Before("z_SP_12_1");
  // The extra 'old' row is dropped along with the rest, leaving exactly nine rows in both Base and
  // Config.
  Db(Path(SpDb::Base)).Execute("INSERT INTO set_workshop (Name_workshop) VALUES ('old')");
  const Outcome out = RunSp("z_SP_12_1");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 17);
  for (SpDb db : {SpDb::Base, SpDb::Config}) {
    Db base(Path(db));
    EXPECT_EQ(Lines(base, "SELECT NumberMain, type_work, kolvo FROM set_workshop ORDER BY 1"),
              kWorkUnits);
  }
}

TEST_F(StepData, WithoutAnyWorkshopTableTheUnitsAreMadeAndCount4) {
  Before("z_SP_12_1");
  {
    Db base(Path(SpDb::Base));
    // The trigger and generator are dropped before the table they belong to, and the step then
    // builds the same nine units from nothing.
    base.Execute("DROP TRIGGER BI_SET_WORKSHOP");
    base.Execute("DROP GENERATOR GEN_SET_WORKSHOP");
    base.Execute("DROP TABLE set_workshop");
  }
  const Outcome out = RunSp("z_SP_12_1");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 17);
  Db base(Path(SpDb::Base));
  EXPECT_EQ(Lines(base, "SELECT NumberMain, type_work, kolvo FROM set_workshop ORDER BY 1"),
            kWorkUnits);
}

// --- z_SP_12_2

TEST_F(StepData, DuplicateMaterialsLeaveThePriceUniqueIndexOut) {
  Before("z_SP_12_2");
  // A second PRICE row with KodMaterial 1 keeps the unique index from being made.
  Db(Path(SpDb::Price)).Execute("INSERT INTO PRICE (KodMaterial, KodSupplier) VALUES (1, 2)");
  const Outcome out = RunSp("z_SP_12_2");
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.count, 30);
  Db price(Path(SpDb::Price));
  EXPECT_EQ(price.IndexUnique("PRICE_KODMATERIAL"), std::nullopt);
  // The step does not create PRICE_KODMATERIAL, while PRICEHISTORY_KODMATERIAL exists as a
  // non-unique index.
  EXPECT_EQ(price.IndexUnique("PRICEHISTORY_KODMATERIAL"), std::optional<bool>(false));
}

TEST_F(StepData, ExistingIndexesAndFactorsAreLeftAsTheyAre) {
  Before("z_SP_12_2");
  ASSERT_TRUE(RunSp("z_SP_12_2").ok);
  Db(Path(SpDb::Base)).Execute("UPDATE STOCK_COLOR SET k_Factor = 7 WHERE NumberMain = 1");
  // Clearing the log leaves only the second run's statements for the INDEX check below.
  w.sql.Clear();
  const Outcome again = RunSp("z_SP_12_2");
  EXPECT_TRUE(again.ok);
  EXPECT_EQ(again.count, 30);
  for (const auto& head : w.sql.ChangeHeads()) EXPECT_EQ(head.find("INDEX"), std::string::npos);
  Db base(Path(SpDb::Base));
  EXPECT_EQ(Lines(base, "SELECT NumberMain, k_Factor FROM STOCK_COLOR ORDER BY 1"),
            (Rows{"1 7", "2 1000", "3 1000"}));
}

const Rows kNormsBefore = {"1 0", "2 5", "3 999", "4 1000"};
// Only norms strictly between 0 and 1000 are multiplied by 100: 5 becomes 500 and 999 becomes
// 99900, while 0 and 1000 stay as they are.
const Rows kNormsFixed = {"1 0", "2 500", "3 99900", "4 1000"};

TEST_F(StepData, WorkNormsOfInstallation8AreMultipliedOnceOverManyRuns) {
  Before("z_SP_12_2");
  // The work norm fix applies only when the installation number is 8.
  env().InstallationNumber = 8;
  for (int run = 1; run <= 3; ++run) {
    SCOPED_TRACE("run " + std::to_string(run));
    const Outcome out = RunSp("z_SP_12_2");
    EXPECT_TRUE(out.ok);
    EXPECT_EQ(out.count, 30);
    for (SpDb db : {SpDb::Orders, SpDb::ServerOrders}) {
      Db orders(Path(db));
      // After every run the norms equal kNormsFixed, so 500 is never multiplied again into 50000.
      EXPECT_EQ(Lines(orders, "SELECT NumberMain, NORMHOUR FROM O_K ORDER BY 1"), kNormsFixed);
    }
  }
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

TEST_F(StepData, AFailedWorkNormFixIsShownAndAppliedByALaterRun) {
  Before("z_SP_12_2");
  env().InstallationNumber = 8;
  Refuse(Path(SpDb::Orders), "O_K");
  const Outcome out = RunSp("z_SP_12_2");
  EXPECT_FALSE(out.ok);
  // The refused update leaves the norms as they were, and the next two runs apply the fix exactly
  // once.
  EXPECT_EQ(out.count, 29);  // all but the record of the orders database
  EXPECT_EQ(w.t.Ui.messages, (Rows{"Error\rUPDATE O_K\r\nSET NORMHOUR = NORMHOUR * 100\r\n"
                                   "WHERE (NORMHOUR > 0) and (NORMHOUR < 1000)\r\n"}));
  EXPECT_EQ(Lines(*std::make_unique<Db>(Path(SpDb::Orders)),
                  "SELECT NumberMain, NORMHOUR FROM O_K ORDER BY 1"),
            kNormsBefore);

  Allow(Path(SpDb::Orders));
  ASSERT_TRUE(RunSp("z_SP_12_2").ok);
  ASSERT_TRUE(RunSp("z_SP_12_2").ok);
  Db orders(Path(SpDb::Orders));
  EXPECT_EQ(Lines(orders, "SELECT NumberMain, NORMHOUR FROM O_K ORDER BY 1"), kNormsFixed);
}

TEST_F(StepData, WorkNormsOfOtherInstallationsAreNotTouched) {
  Before("z_SP_12_2");
  const std::string before = Db(Path(SpDb::Orders)).Snapshot();
  // Installation 7: the record is the whole block.
  const Outcome out = RunSp("z_SP_12_2");
  EXPECT_TRUE(out.ok);
  // The whole Orders database is unchanged, including O_K.
  EXPECT_EQ(Db(Path(SpDb::Orders)).Snapshot(), before);
}

}  // namespace
}  // namespace tb::sptest
