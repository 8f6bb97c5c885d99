// Every step on demo databases at its required level (brought there by the
// chain itself), checked from outside through the catalogue; then again on
// the same databases; then on databases that are not due.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/db_module.h"
#include "test_migration_steps_fixture.h"

namespace tb::sptest {
namespace {

// One bit per database, taken from SpDb's value. Fact::dbs combines these bits so one fact can be
// checked in several databases.
constexpr int Bit(SpDb db) {
  return 1 << static_cast<int>(db);
}
constexpr int kB = Bit(SpDb::Base), kC = Bit(SpDb::Config), kO = Bit(SpDb::Orders),
              kS = Bit(SpDb::ServerOrders), kV = Bit(SpDb::Vedan), kP = Bit(SpDb::Price),
              kZ = Bit(SpDb::Zapro), kCu = Bit(SpDb::Cutvel), kSy = Bit(SpDb::System);
// BC covers Base and Config, and OS covers Orders and ServerOrders. Facts mostly lists changes for
// these pairs together.
constexpr int BC = kB | kC, OS = kO | kS;

// A negative value cannot clash with a real 1-based place. CheckFact compares it with the table's
// column count.
constexpr int kLast = -1;  // the column stands after all others

// What a step leaves in the catalogue of the databases in `dbs`.
struct Fact {
  // For Index and UniqueIndex, the table field holds the index name, not a table name.
  enum Kind { Column, NoColumn, KeyedTable, PlainTable, NoTable, Index, UniqueIndex } kind;
  const char* step;
  // A mask of Bit values; each database set in it is opened and checked separately.
  int dbs;
  const char* table;
  // The empty defaults let table and index facts leave out the column and type, and CheckFact
  // never reads them for those kinds.
  const char* column = "";
  const char* type = "";
  int place = 0;  // 0: not checked
};

// With no place given, only the type is checked, not the column's position.
Fact Col(const char* step, int dbs, const char* t, const char* c, const char* type, int place = 0) {
  return {Fact::Column, step, dbs, t, c, type, place};
}
Fact NoCol(const char* step, int dbs, const char* t, const char* c) {
  return {Fact::NoColumn, step, dbs, t, c};
}
// Keyed means the table exists together with its GEN_ generator and BI_ trigger. Plain means the
// table exists with neither.
Fact Keyed(const char* step, int dbs, const char* t) {
  return {Fact::KeyedTable, step, dbs, t};
}
Fact Plain(const char* step, int dbs, const char* t) {
  return {Fact::PlainTable, step, dbs, t};
}
// The table must be absent after the step.
Fact Gone(const char* step, int dbs, const char* t) {
  return {Fact::NoTable, step, dbs, t};
}

const std::vector<Fact>& Facts() {
  // Built once on first call and kept for the program. The per-step test uses only the entries
  // whose step equals its parameter, so a step with no entries here is checked only through
  // levels, counts and the rerun. Names may be written in any case because every lookup
  // upper-cases them. Places describe the state after the whole step has run, so a later operation
  // in the same step that shifts a column is already reflected.
  static const std::vector<Fact> facts = {
      Keyed("z_SP_01", BC, "stanok_mission"),
      Keyed("z_SP_01", BC, "stanok_work"),
      Keyed("z_SP_01", BC, "stanok_operation"),
      // The list without blanks after some commas still makes every column.
      Col("z_SP_01", BC, "stanok_operation", "Lmin", "INTEGER", 5),
      Col("z_SP_01", BC, "stanok_operation", "L_Left", "INTEGER", 8),
      Col("z_SP_01", BC, "stanok_operation", "Furnitura", "VARCHAR(24)", 13),
      Col("z_SP_01", BC, "stanok_operation", "NumberLock", "INTEGER", 18),
      Gone("z_SP_01", BC, "w_Stanok"),
      Col("z_SP_01", OS, "k_Razdel", "NumberElement10", "SMALLINT", 9),
      Col("z_SP_01", OS, "k_Razdel", "NumberStorona10", "SMALLINT", 10),
      Col("z_SP_01", OS, "k_Razdel", "Otstup1In", "INTEGER", 11),
      Col("z_SP_01", OS, "k_Razdel", "Otstup1Out", "INTEGER", 12),
      Col("z_SP_01", OS, "k_Razdel", "NumberElement20", "SMALLINT", 13),
      Col("z_SP_01", OS, "k_Razdel", "NumberStorona20", "SMALLINT", 14),
      Col("z_SP_01", OS, "k_Razdel", "Otstup2In", "INTEGER", 15),
      Col("z_SP_01", OS, "k_Razdel", "Otstup2Out", "INTEGER", 16),

      Col("z_SP_02", BC, "acc_material", "Steel", "VARCHAR(1)", 13),
      Col("z_SP_02", BC, "stanok_Operation", "oDisconnect", "VARCHAR(1)", kLast),
      Col("z_SP_02", OS, "Product", "pOtkos", "INTEGER", 9),
      Col("z_SP_02", kSy, "tb_Setting", "numberBaseMini", "INTEGER", kLast),

      Col("z_SP_03", BC, "stanok_operation", "L_Impost", "INTEGER", 13),
      Col("z_SP_03", OS, "k_MaterialS", "NumberElement0", "SMALLINT", 9),
      Col("z_SP_03", OS, "k_MaterialS", "NumberStorona0", "SMALLINT", 10),
      Col("z_SP_03", OS, "k_MaterialS", "OtstupOut", "INTEGER", 11),

      Col("z_SP_04", BC, "stanok_Work", "clockWise", "VARCHAR(1)", 3),
      Col("z_SP_04", BC, "stanok_Operation", "oInvert", "VARCHAR(1)", 21),
      Col("z_SP_04", BC, "rab", "cost0", "NUMERIC(8,2)", 5),

      Col("z_SP_04_1", BC, "stock", "PriceSale2", "NUMERIC(12,4)"),
      Col("z_SP_04_1", BC, "de", "kodTemp", "INTEGER", 18),
      Col("z_SP_04_1", BC, "stanok_Operation", "kodOperationTXT", "VARCHAR(255)", 4),
      Col("z_SP_04_1", BC, "stock_Size", "ArtikulStanok", "VARCHAR(255)", 3),
      Keyed("z_SP_04_1", BC, "de_template"),
      Plain("z_SP_04_1", BC, "de_temp_element"),
      Gone("z_SP_04_1", BC, "de_Risunok"),
      Col("z_SP_04_1", kP, "price", "PriceSale2", "NUMERIC(12,4)"),
      Col("z_SP_04_1", kP, "priceHistory", "PriceSale2", "NUMERIC(12,4)"),
      Col("z_SP_04_1", kZ, "Arrivals", "Summa", "NUMERIC(12,4)"),

      Col("z_SP_04_3", BC, "stock_Size", "addHeight", "SMALLINT", 12),
      NoCol("z_SP_04_3", BC, "stanok_mission", "NameStanok"),
      Col("z_SP_04_3", BC, "stanok_mission", "Name_Stanok", "BLOB SUB_TYPE 1", 3),
      NoCol("z_SP_04_3", BC, "de_temp_element", "editing"),
      Col("z_SP_04_3", BC, "de_temp_element", "Lmin", "INTEGER"),
      Col("z_SP_04_3", BC, "de_temp_element", "Lmax", "INTEGER", kLast),

      Col("z_SP_05", BC, "pr_Structure", "ss", "VARCHAR(1)"),
      Col("z_SP_05", BC, "pr_Structure", "Karta", "VARCHAR(24)", kLast),
      Col("z_SP_05", OS, "de", "kodTemp", "INTEGER", kLast),
      Col("z_SP_05", kP, "PriceHistory", "DatePrice", "TIMESTAMP"),
      Keyed("z_SP_05", kSy, "history_Money"),
      Col("z_SP_05", kSy, "history_Money", "DesignCurrency", "VARCHAR(12)", 3),
      Col("z_SP_05", kSy, "history_Money", "Rate", "NUMERIC(8,4)", 4),
      Col("z_SP_05", kSy, "set_DocProfil", "DocSettings", "BLOB SUB_TYPE 1", kLast),

      Col("z_SP_06_1", BC, "de_temp_element", "Umin", "INTEGER", 4),
      Col("z_SP_06_1", BC, "de_temp_element", "Umax", "INTEGER", 5),
      Col("z_SP_06_1", BC, "set_Config", "aLevel", "INTEGER", 1),
      Plain("z_SP_06_1", BC, "set_WWW"),
      Col("z_SP_06_1", BC, "DE", "Prefix", "VARCHAR(3)", 19),
      Col("z_SP_06_1", BC, "DE", "KodParameter", "INTEGER", 20),
      Col("z_SP_06_1", BC, "DE_Material", "SubParameter", "VARCHAR(255)", kLast),
      Plain("z_SP_06_1", BC, "set_Logistic_Transport"),
      Keyed("z_SP_06_1", BC, "set_ParameterDE"),
      Plain("z_SP_06_1", BC, "set_SubParameterDE"),
      Col("z_SP_06_1", BC, "tb_setting", "OtkosMini", "INTEGER", kLast),
      Col("z_SP_06_1", OS, "o_Info", "KolvoRama", "INTEGER"),
      Col("z_SP_06_1", OS, "o_Info", "Massa", "INTEGER", kLast),
      Col("z_SP_06_1", OS, "DE", "Prefix", "VARCHAR(3)", 7),
      Col("z_SP_06_1", OS, "DE", "SubParameter", "VARCHAR(255)", 8),
      Col("z_SP_06_1", OS, "DE", "KodParameter", "INTEGER", kLast),
      Col("z_SP_06_1", OS, "k_Filling", "DateZakaz", "DATE", kLast),
      Plain("z_SP_06_1", OS, "o_Logistic"),
      Col("z_SP_06_1", OS, "o_Logistic", "Log_Logistic", "BLOB SUB_TYPE 1", 8),
      Col("z_SP_06_1", OS, "o_Service", "OtkosMax", "INTEGER", kLast),
      Col("z_SP_06_1", kZ, "Arrivals", "Summa", "NUMERIC(12,4)"),
      Col("z_SP_06_1", kZ, "ArrivalsList", "NameArrivalsSupplier", "VARCHAR(255)", 4),
      Col("z_SP_06_1", kZ, "ArrivalsList", "DateArrivalsSupplier", "DATE", 5),

      Col("z_SP_06_2", BC, "Furnitura", "NumberLock", "INTEGER", 8),
      Col("z_SP_06_2", BC, "RAB", "WidthMin", "INTEGER", 7),
      Col("z_SP_06_2", BC, "RAB", "HeightMax", "INTEGER", 10),
      Col("z_SP_06_2", BC, "RAB", "OtkosMax", "INTEGER", 12),

      Col("z_SP_06_3", BC, "stock_Size", "l_miniPokraska", "INTEGER", 14),
      Col("z_SP_06_3", BC, "stock_Size", "l_miniPokraskaRound", "INTEGER", 15),
      Col("z_SP_06_3", BC, "col", "minicapital", "VARCHAR(1)", 4),
      Col("z_SP_06_3", BC, "col", "nameMinicapital", "VARCHAR(255)", 5),

      Plain("z_SP_08_1", BC, "t_ProCorr"),
      Plain("z_SP_08_1", BC, "set_FurnituraPaz"),
      Plain("z_SP_08_1", BC, "fur_Geometry"),
      // S4 goes to 7; dropping Karta (6) later in the group moves it to 6.
      Col("z_SP_08_1", BC, "set_Element", "S4", "INTEGER", 6),
      Col("z_SP_08_1", BC, "fur_Material", "Geometry", "BLOB SUB_TYPE 1"),
      Col("z_SP_08_1", BC, "con_2", "Vid", "INTEGER", 2),
      Col("z_SP_08_1", BC, "stanok_operation", "st_impost", "VARCHAR(4)", 15),
      NoCol("z_SP_08_1", BC | kV, "stock_Group", "Comment"),
      NoCol("z_SP_08_1", BC, "Furnitura", "Karta"),
      NoCol("z_SP_08_1", BC, "set_Element", "Karta"),
      Gone("z_SP_08_1", BC, "set_Shop"),
      Plain("z_SP_08_1", OS, "k_Tonirovka"),
      Gone("z_SP_08_1", OS, "k_Price"),
      Plain("z_SP_08_1", OS, "k_Capital"),
      Plain("z_SP_08_1", OS, "o_Message"),
      Plain("z_SP_08_1", OS, "k_ProCorr"),
      Col("z_SP_08_1", OS, "k_MaterialS", "NumberElement0L", "SMALLINT", 9),
      Col("z_SP_08_1", OS, "k_MaterialS", "NumberStorona0L", "SMALLINT", 10),
      Col("z_SP_08_1", OS, "k_MaterialS", "OtstupLeft", "INTEGER", 11),
      NoCol("z_SP_08_1", OS, "k_MaterialS", "OtstupOut"),
      Col("z_SP_08_1", OS, "o_Customer", "email", "VARCHAR(255)", 7),
      Col("z_SP_08_1", OS, "o_Customer", "FIOshort", "VARCHAR(255)", 8),
      Col("z_SP_08_1", OS, "k_Tonirovka", "Karta", "VARCHAR(24)", kLast),
      Col("z_SP_08_1", OS, "k_MaterialS", "NumberElement0R", "SMALLINT", 12),
      Col("z_SP_08_1", OS, "k_MaterialS", "NumberStorona0R", "SMALLINT", 13),
      Col("z_SP_08_1", OS, "k_MaterialS", "OtstupRight", "INTEGER", 14),
      Col("z_SP_08_1", OS, "k_MaterialS", "OtstupBottom", "INTEGER", 15),
      NoCol("z_SP_08_1", OS, "o_Info", "NumberShop"),
      Plain("z_SP_08_1", kSy, "o_MessageRead"),

      Col("z_SP_08_2", BC, "acc_Structure", "AreaMin", "INTEGER"),
      Col("z_SP_08_2", BC, "acc_Structure", "RatioHW", "INTEGER", kLast),

      Col("z_SP_08_3", BC, "STOCK", "PRICESALE2", "NUMERIC(18,4)"),
      Col("z_SP_08_3", OS, "ORDERS", "COST", "NUMERIC(18,2)"),
      Col("z_SP_08_3", OS, "ORDERS", "PAID", "NUMERIC(18,2)"),
      Col("z_SP_08_3", OS, "O_ACCOUNT", "DISCOUNT", "NUMERIC(18,2)"),
      Col("z_SP_08_3", OS, "O_CHARGES", "COST", "NUMERIC(18,2)"),
      Col("z_SP_08_3", kP, "PRICE", "COSTBASE", "NUMERIC(18,4)"),
      Col("z_SP_08_3", kP, "PRICE", "PRICESALE", "NUMERIC(18,2)"),
      Col("z_SP_08_3", kP, "PRICEHISTORY", "COST0", "NUMERIC(18,4)"),
      Col("z_SP_08_3", kP, "PRICEHISTORY", "PRICESALE2", "NUMERIC(18,4)"),
      Col("z_SP_08_3", kZ, "tb_Setting", "COSTNULL", "VARCHAR(1)", kLast),
      Col("z_SP_08_3", kZ, "SUPPLIERCOST", "COST", "NUMERIC(18,4)"),
      Col("z_SP_08_3", kZ, "ARRIVALS", "SUMMA", "NUMERIC(18,4)"),
      Col("z_SP_08_3", kZ, "CHARGES", "COST", "NUMERIC(18,4)"),

      Col("z_SP_08_4", BC, "Furnitura", "FHinge", "BLOB SUB_TYPE 1"),
      Col("z_SP_08_4", BC, "Furnitura", "FHandle", "BLOB SUB_TYPE 1", kLast),
      Col("z_SP_08_4", kZ, "Zapro", "Kolvo", "BIGINT", 4),
      NoCol("z_SP_08_4", kZ, "Zapro", "Quantity"),

      Gone("z_SP_08_5", BC, "set_StockList"),
      NoCol("z_SP_08_5", BC, "set_Producer", "NumberStock"),
      Col("z_SP_08_5", BC, "acc_Material", "UnderFrame", "VARCHAR(1)", 14),
      NoCol("z_SP_08_5", kZ, "Zapro", "NumberStock"),
      NoCol("z_SP_08_5", kZ, "ArchiveZapro", "NumberStock"),
      NoCol("z_SP_08_5", kZ, "ArrivalsList", "NumberStock"),
      NoCol("z_SP_08_5", kZ, "ChargesList", "NumberStock"),

      Col("z_SP_08_6", BC, "Acc", "a_Note", "VARCHAR(255)", 7),
      Col("z_SP_08_7", BC, "Furnitura", "note_stanok", "VARCHAR(255)", 10),
      Col("z_SP_08_8", BC, "fur_Material", "Element", "VARCHAR(2)", 13),
      // PAZ goes to 4 after Element went to 5, which moves Element one on.
      Col("z_SP_08_8", BC, "fur_Material2", "PAZ", "SMALLINT", 4),
      Col("z_SP_08_8", BC, "fur_Material2", "Element", "VARCHAR(2)", 6),
      Col("z_SP_08_9", BC, "fur_Material", "HeightHandle", "INTEGER", 11),

      Col("z_SP_09_1", OS, "k_Furnitura", "Element", "VARCHAR(2)", 9),
      Col("z_SP_09_1", OS, "p_Karta", "NumberElement", "SMALLINT", 3),
      Col("z_SP_09_1", OS, "p_Karta", "Svarka", "SMALLINT", 12),
      Col("z_SP_09_1", OS, "k_Element", "made", "SMALLINT", 11),
      Col("z_SP_09_1", OS, "k_Filling", "made", "SMALLINT", 13),

      Col("z_SP_10_1", BC, "STOCK", "KodBuch_2", "INTEGER", 3),
      Keyed("z_SP_10_1", BC, "set_workshop"),
      Col("z_SP_10_1", BC, "set_workshop", "maxUE", "INTEGER", 9),
      Plain("z_SP_10_1", OS, "workshop"),
      Col("z_SP_10_1", OS, "o_Info", "kolvoUE", "INTEGER", kLast),
      Col("z_SP_10_1", OS, "o_Service", "KodService", "INTEGER", 5),
      Col("z_SP_10_1", kV, "STOCKMAIN", "KodBuch_2", "INTEGER", 3),

      Col("z_SP_11_1", OS, "Orders", "NOM_GUID", "VARCHAR(36)", 2),
      Col("z_SP_11_1", OS, "WorkShop", "NOM_GUID", "VARCHAR(36)", 1),
      Col("z_SP_11_1", OS, "p_Karta2", "NumberElement", "SMALLINT", 3),
      Col("z_SP_11_1", OS, "p_KartaA", "NumberElement", "SMALLINT", 3),

      Keyed("z_SP_12_1", BC, "set_workshop"),
      Col("z_SP_12_1", BC, "set_workshop", "type_work", "VARCHAR(2)", 2),
      Col("z_SP_12_1", BC, "set_workshop", "kolvo", "INTEGER", 3),
      NoCol("z_SP_12_1", BC, "set_workshop", "Name_workshop"),
      NoCol("z_SP_12_1", OS, "WORKSHOP", "NUMBER_WORKSHOP"),

      Gone("z_SP_12_2", BC, "stock_Furnitura"),
      Col("z_SP_12_2", BC, "acc", "kodLimit", "INTEGER", 7),
      Col("z_SP_12_2", BC, "FURNITURA", "kodLimit", "INTEGER", 10),
      Col("z_SP_12_2", BC, "de", "kodLimit", "INTEGER", 20),
      Keyed("z_SP_12_2", BC, "set_Limit"),
      Keyed("z_SP_12_2", BC, "set_Limit_range"),
      Col("z_SP_12_2", BC | kV, "STOCK_GROUP", "Group_Note", "VARCHAR(255)", 6),
      Col("z_SP_12_2", BC, "COL_MATERIAL", "KodWork", "INTEGER", 5),
      Col("z_SP_12_2", BC, "STOCK_COLOR", "k_Factor", "INTEGER", 5),
      {Fact::UniqueIndex, "z_SP_12_2", kP, "PRICE_KODMATERIAL"},
      {Fact::Index, "z_SP_12_2", kP, "PRICEHISTORY_KODMATERIAL"},
      Keyed("z_SP_12_2", kCu, "Cutvel_Request"),
      Keyed("z_SP_12_2", kCu, "Cutvel_Request_Item"),
  };
  return facts;
}

// Uses EXPECT throughout, so every fact of a step is checked and reported together. T, the
// upper-cased name, appears in messages and forms the GEN_ and BI_ names.
void CheckFact(Db& db, const Fact& f) {
  const std::string T = Upper(f.table);
  switch (f.kind) {
    case Fact::Column: {
      EXPECT_EQ(db.ColumnType(f.table, f.column), f.type) << f.table << "." << f.column;
      // Example of kLast: in a table with 12 columns, the fact holds only if the column's place is
      // 12.
      if (f.place == kLast) {
        EXPECT_EQ(db.ColumnPlace(f.table, f.column), db.ColumnCount(f.table))
            << f.table << "." << f.column;
      } else if (f.place > 0) {
        EXPECT_EQ(db.ColumnPlace(f.table, f.column), f.place) << f.table << "." << f.column;
      }
      break;
    }
    case Fact::NoColumn:
      // Place 0 means the column is absent; a missing table also passes.
      EXPECT_EQ(db.ColumnPlace(f.table, f.column), 0) << f.table << "." << f.column;
      break;
    case Fact::KeyedTable:
    case Fact::PlainTable: {
      EXPECT_TRUE(db.HasTable(f.table)) << T;
      const bool keyed = f.kind == Fact::KeyedTable;
      // A keyed table needs both the generator and the trigger, while a plain one must have
      // neither, so a leftover generator fails a Plain fact.
      EXPECT_EQ(db.HasGenerator("GEN_" + T), keyed) << T;
      EXPECT_EQ(db.HasTrigger("BI_" + T), keyed) << T;
      break;
    }
    case Fact::NoTable:
      EXPECT_FALSE(db.HasTable(f.table)) << T;
      break;
    case Fact::Index:
      // nullopt, meaning no such index, fails both index kinds, as does the wrong uniqueness.
      EXPECT_EQ(db.IndexUnique(f.table), std::optional<bool>(false)) << T;
      break;
    case Fact::UniqueIndex:
      EXPECT_EQ(db.IndexUnique(f.table), std::optional<bool>(true)) << T;
      break;
  }
}

// Opens one Db per path and closes it right after its snapshot, so no connection stays open when
// the next step runs. Results follow path order, the same order the database indices use.
std::vector<std::string> Snapshots(const DbPaths& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) out.push_back(Db(p).Snapshot());
  return out;
}

// Uses the same one-connection-per-path pattern as Snapshots; the pairs are (ServicePack, Build)
// as Level returns them.
std::vector<std::pair<std::int64_t, std::int64_t>> Levels(const DbPaths& paths) {
  std::vector<std::pair<std::int64_t, std::int64_t>> out;
  for (const std::string& p : paths) out.push_back(Db(p).Level());
  return out;
}

// The suite's parameters, in chain order.
std::vector<std::string> StepNames() {
  std::vector<std::string> names;
  for (const StepRow& row : AllSteps()) names.emplace_back(row.name);
  return names;
}

class EachStep : public testing::TestWithParam<std::string> {
 protected:
  // Each test instance gets its own module world, built before the test body and torn down after
  // it.
  test::ModuleWorld w;
};

// Runs one step on databases brought exactly to its required level. It checks the count, the new
// levels and the step's facts, then runs the step again, which must count the same and change
// nothing.
TEST_P(EachStep, UpgradesDueDatabasesAndRunsAgainWithoutChange) {
  const StepRow& row = StepOf(GetParam());
  const DbPaths paths = CopyBefore(row.name, w.t.Path("inst/"));
  UseDatabases(paths);
  const auto before = Levels(paths);
  // All nine databases must stand at the required service-pack level. ASSERT stops the test here
  // if building the templates went wrong.
  for (const auto& level : before) ASSERT_EQ(level.first, row.requiredLevel);

  const Outcome first = RunSp(row.name);
  EXPECT_TRUE(first.ok);
  EXPECT_EQ(first.count, row.expected);

  const auto after = Levels(paths);
  for (SpDb db : kSpDbOrder) {
    const int i = static_cast<int>(db);
    // A database keeps its level unless the step counts operations for it. Example: a ServicePack
    // step with recordValue 5 turns {4, 7} into {5, 0}, while a Build step with recordValue 3
    // turns {4, 7} into {4, 3}.
    auto want = before[i];
    if (row.Count(db) > 0 && row.record == SpRecord::ServicePack) want = {row.recordValue, 0};
    if (row.Count(db) > 0 && row.record == SpRecord::Build) want.second = row.recordValue;
    EXPECT_EQ(after[i], want) << SpDbName(db);
  }
  for (const Fact& f : Facts()) {
    if (row.name != f.step) continue;
    for (SpDb db : kSpDbOrder) {
      // Skips databases whose bit is not in the fact's mask.
      if (!(f.dbs & Bit(db))) continue;
      SCOPED_TRACE(std::string(SpDbName(db)));
      // The connection closes at the end of each iteration, before the rerun below opens the
      // databases through the step.
      Db open(paths[static_cast<int>(db)]);
      CheckFact(open, f);
    }
  }

  // Taken after the first run, so the comparison covers the second run alone.
  const auto snapshots = Snapshots(paths);
  const Outcome second = RunSp(row.name);
  EXPECT_TRUE(second.ok);
  EXPECT_EQ(second.count, row.expected);
  EXPECT_EQ(Snapshots(paths), snapshots);
  // Neither run may leave a message for the user.
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

// Each instance is named after its step, so step names must stay valid in test names: letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Chain, EachStep, testing::ValuesIn(StepNames()),
                         [](const testing::TestParamInfo<std::string>& step) {
                           return step.param;
                         });

// Every step over databases one level off (before the chain for the steps
// of level 12, after it for the others): counted by N, nothing touched.
TEST(StepsNotDue, DatabasesAtOtherLevelsAreCountedWithoutChange) {
  // One module world serves both passes and all the steps run in them.
  test::ModuleWorld w;
  for (const bool level12 : {false, true}) {
    // When level12 is false, the databases come after the whole chain and every step not of level
    // 12 runs. When it is true, they come from before the chain and only level-12 steps run.
    // Either way no database is due, so each step must still report its expected count while
    // changing nothing.
    const DbPaths paths =
        CopyBefore(level12 ? "z_SP_01" : "end", w.t.Path(level12 ? "inst0/" : "inst12/"));
    UseDatabases(paths);
    const auto snapshots = Snapshots(paths);
    for (const StepRow& row : AllSteps()) {
      // Keeps only the steps that belong to this pass.
      if ((row.requiredLevel == 12) != level12) continue;
      const Outcome out = RunSp(row.name);
      EXPECT_TRUE(out.ok) << row.name;
      EXPECT_EQ(out.count, row.expected) << row.name;
    }
    // All the runs of the pass together must leave every database exactly as it was.
    EXPECT_EQ(Snapshots(paths), snapshots);
  }
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

// Each step runs against nine paths in a folder that is never created. Every step must still
// succeed with its expected count, and none of the files may come into existence.
TEST(StepsNotDue, MissingFilesAreCountedAndNotMade) {
  test::ModuleWorld w;
  DbPaths missing;
  for (int i = 0; i < kSpDbCount; ++i) missing[i] = w.t.Path("none/") + std::to_string(i) + ".fdb";
  UseDatabases(missing);
  for (const StepRow& row : AllSteps()) {
    const Outcome out = RunSp(row.name);
    EXPECT_TRUE(out.ok) << row.name;
    EXPECT_EQ(out.count, row.expected) << row.name;
  }
  // Checks that no step created a missing database file.
  for (const std::string& p : missing) EXPECT_FALSE(std::filesystem::exists(p)) << p;
  EXPECT_TRUE(w.t.Ui.messages.empty());
}

}  // namespace
}  // namespace tb::sptest
