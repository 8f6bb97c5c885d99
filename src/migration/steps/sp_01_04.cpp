// Service packs 01 to 04.3: the machine-tool tables, the section and
// material columns of the orders, and the money columns of level 4.
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "migration/data_module_impl.h"
#include "migration/step_frame.h"

namespace tb {
namespace sp {
namespace {

constexpr const char* kStanokMission =
    "NumberMain INT, NameStanok VARCHAR(255), FileName VARCHAR(255), Mission BLOB SUB_TYPE 1, "
    "Settings BLOB SUB_TYPE 1";
constexpr const char* kStanokWork = "KodWork INT, Vid SmallInt, NameWork VARCHAR(255)";
// The missing blanks after three commas are the suite's own text.
constexpr const char* kStanokOperation =
    "NumberMain INT, NumberWork INT, KodOperation INT, NameOperation VARCHAR(255),Lmin Int, "
    "Lmax Int, Impost SmallInt,L_Left Int, L_Ave Int, Vid_Ave SmallInt, L_AveCorrect Int, "
    "L_Right Int,Furnitura VARCHAR(24), NumberKomplect Int, KindOpen SmallInt, NumberHinge Int, "
    "NumberHandle Int, NumberLock Int";
constexpr const char* kDeTemplate = "NumberMain INT, NameTemplate VARCHAR(255)";
constexpr const char* kDeTempElement =
    "kodTemp INT, Storona SmallInt, Ugol SmallInt, LengthStorona SmallInt";

constexpr Op k01A[] = {
    TableAdd("stanok_mission", kStanokMission, "NumberMain"),
    TableAdd("stanok_work", kStanokWork, "KodWork"),
    TableAdd("stanok_operation", kStanokOperation, "NumberMain"),
    TableDelete("w_Stanok"),
};

constexpr Op k01B[] = {
    ColumnAdd("k_Razdel", "NumberElement20", "s", 13),
    ColumnAdd("k_Razdel", "NumberStorona20", "s", 14),
    ColumnAdd("k_Razdel", "Otstup2In", "i", 15),
    ColumnAdd("k_Razdel", "Otstup2Out", "i", 16),
    ColumnAdd("k_Razdel", "NumberElement10", "s", 9),
    ColumnAdd("k_Razdel", "NumberStorona10", "s", 10),
    ColumnAdd("k_Razdel", "Otstup1In", "i", 11),
    ColumnAdd("k_Razdel", "Otstup1Out", "i", 12),
};

constexpr Op k02A[] = {
    ColumnAdd("acc_material", "Steel", "t1", 13),
    ColumnAdd("stanok_Operation", "oDisconnect", "t1", 99),
};

constexpr Op k02B[] = {
    ColumnAdd("Product", "pOtkos", "i", 9),
};

constexpr Op k02System[] = {
    ColumnAdd("tb_Setting", "numberBaseMini", "i", 99),
};

constexpr Op k03A[] = {
    ColumnAdd("stanok_operation", "L_Impost", "i", 13),
};

constexpr Op k03B[] = {
    ColumnAdd("k_MaterialS", "NumberElement0", "s", 9),
    ColumnAdd("k_MaterialS", "NumberStorona0", "s", 10),
    ColumnAdd("k_MaterialS", "OtstupOut", "i", 11),
};

constexpr Op k04A[] = {
    ColumnAdd("stanok_Work", "clockWise", "t1", 3),
    ColumnAdd("stanok_Operation", "oInvert", "t1", 21),
    ColumnAdd("rab", "cost0", "n28", 5),
};

constexpr Op k04_1A[] = {
    ColumnPereType("stock", "PriceSale2", "m4"),
    ColumnAdd("de", "kodTemp", "i", 18),
    ColumnAdd("stanok_Operation", "kodOperationTXT", "t255", 4),
    ColumnAdd("stock_Size", "ArtikulStanok", "t255", 3),
    TableAdd("de_template", kDeTemplate, "NumberMain"),
    TableAdd("de_temp_element", kDeTempElement, ""),
    TableDelete("de_Risunok"),
};

constexpr Op k04_1Price[] = {
    ColumnPereType("price", "PriceSale2", "m4"),
    ColumnPereType("priceHistory", "PriceSale2", "m4"),
};

constexpr Op k04_1Zapro[] = {
    ColumnPereType("Arrivals", "Summa", "m4"),
};

constexpr Op k04_3A[] = {
    ColumnAdd("stock_Size", "addHeight", "s", 12),
    ColumnDelete("stanok_mission", "NameStanok"),
    ColumnAdd("stanok_mission", "Name_Stanok", "b1", 3),
    ColumnDelete("de_temp_element", "editing"),
    ColumnAdd("de_temp_element", "Lmin", "i", 99),
    ColumnAdd("de_temp_element", "Lmax", "i", 99),
};

// Carries the sizes of kind A from p_Razmer into Product.pOtkos and removes
// them, in one transaction that has both tables to itself from its start: a
// size a user is adding or a product a user is changing is committed before
// the fix reads, so nothing is carried from an old state or removed unread.
// Reports its own failures and never counts; false when it did not go through.
bool FixOtkos(TDM1& dm) {
  // One statement inside the engine instead of a read and an update per size
  // sent from here: at a million sizes the calls cost ten times the work. It
  // keeps the row-by-row result: sizes in the order they are read, so of two
  // for one product the later one stays; an empty value is taken as 0, as
  // the suite took it; a size times 100 beyond INTEGER fails the fix. Kept
  // compact, so that a trace's first 200 characters reach the UPDATE.
  const SqlLines carry = {
      "EXECUTE BLOCK AS",
      "DECLARE n INTEGER;",
      "DECLARE p INTEGER;",
      "DECLARE r INTEGER;",
      "BEGIN",
      "FOR SELECT NOM,NumberProduct,Razmer FROM p_Razmer WHERE vid='A' INTO :n,:p,:r DO",
      "UPDATE Product SET pOtkos=COALESCE(:r,0)*100",
      "WHERE NOM=COALESCE(:n,0) and NumberProduct=COALESCE(:p,0);",
      "END"};
  // What the operator is shown when the sizes could not be carried: the
  // statement the suite ran for it.
  const SqlLines update = {"UPDATE Product", "SET pOtkos=:p0",
                           "WHERE NOM=:p1 and NumberProduct=:p2"};
  const SqlLines remove = {"DELETE", "FROM p_Razmer", "WHERE vid=:p0"};
  const SqlLines* current = &update;
  try {
    dm.BeginWriteReserving({"p_Razmer", "Product"});
    dm.ExecWrite(carry);
    current = &remove;
    dm.PrepareWrite(remove)->Execute({std::string("A")});
    dm.CommitWrite();
  } catch (const std::exception&) {
    RollbackWriteQuietly(dm);
    dm.ShowPlainFailure(*current);
    return false;
  }
  return true;
}

constexpr Groups k01{.base = k01A, .config = k01A, .orders = k01B, .serverOrders = k01B};
constexpr Groups k02{
    .base = k02A, .config = k02A, .orders = k02B, .serverOrders = k02B, .system = k02System};
constexpr Groups k03{.base = k03A, .config = k03A, .orders = k03B, .serverOrders = k03B};
constexpr Groups k04{.base = k04A, .config = k04A};
constexpr Groups k04_1{.base = k04_1A, .config = k04_1A, .price = k04_1Price, .zapro = k04_1Zapro};
constexpr Groups k04_3{.base = k04_3A, .config = k04_3A};

}  // namespace

bool Promised01To04(std::string_view step, SpDb db, Promised& out) {
  static constexpr NamedGroups kSteps[] = {
      {"z_SP_01", &k01}, {"z_SP_02", &k02},     {"z_SP_03", &k03},
      {"z_SP_04", &k04}, {"z_SP_04_1", &k04_1}, {"z_SP_04_3", &k04_3},
  };
  return PromisedFrom(kSteps, step, db, out);
}

}  // namespace sp

using namespace sp;

bool TDM1::z_SP_01() {
  return RunStep(*this, StepOf("z_SP_01"), k01);
}

bool TDM1::z_SP_02() {
  return RunStep(*this, StepOf("z_SP_02"), [this](SpDb db) {
    RunGroup(*this, k02[db]);
    if ((db == SpDb::Orders || db == SpDb::ServerOrders) && !FixOtkos(*this))
      return BlockEnd::Unrecorded;
    return BlockEnd::Record;
  });
}

bool TDM1::z_SP_03() {
  return RunStep(*this, StepOf("z_SP_03"), k03);
}

bool TDM1::z_SP_04() {
  return RunStep(*this, StepOf("z_SP_04"), k04);
}

bool TDM1::z_SP_04_1() {
  return RunStep(*this, StepOf("z_SP_04_1"), k04_1);
}

bool TDM1::z_SP_04_3() {
  return RunStep(*this, StepOf("z_SP_04_3"), k04_3);
}

}  // namespace tb
