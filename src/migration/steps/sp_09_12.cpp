// Service packs 09 to 12.2: production marks of the orders, workshops and
// their work units, limits, cutting requests, price indexes.
#include <array>
#include <cstdint>
#include <exception>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "installation/env.h"
#include "migration/data_module_impl.h"
#include "migration/progress.h"
#include "migration/step_frame.h"

namespace tb {
namespace sp {
namespace {

constexpr const char* kSetWorkshop10 =
    "NumberMain INT, Name_workshop VARCHAR(255), rama INT, impost INT, stvorka INT, steklo INT, "
    "ugol INT, minUE INT, maxUE INT";
constexpr const char* kWorkshop = "Date_exe DATE, Number_Workshop INT, NOM INT, UE INT";
constexpr const char* kSetWorkshop12 = "NumberMain INT, type_work VARCHAR(2), kolvo INT";
constexpr const char* kSetLimit = "KodLimit INT, nameLimit VARCHAR(255)";
constexpr const char* kSetLimitRange =
    "KodRange INT, KodLimit INT, width_min INT, width_max INT, height_min INT, height_max INT";
constexpr const char* kCutvelRequest =
    "Kod_Request Int, Date_Request Date, Number_Request VARCHAR(255), Name_Request VARCHAR(255), "
    "Note_Request VARCHAR(255)";
constexpr const char* kCutvelRequestItem =
    "Kod_Item Int, Kod_Cutvel Int, Kod_Request Int, Kod_Material Int, Length_Hlyst Int";

constexpr Op k09_1Orders[] = {
    ColumnAdd("k_Furnitura", "Element", "t2", 9), ColumnAdd("p_Karta", "NumberElement", "s", 3),
    ColumnAdd("p_Karta", "Svarka", "s", 12),      ColumnAdd("k_Element", "made", "s", 11),
    ColumnAdd("k_Filling", "made", "s", 13),
};

constexpr Op k10_1Base[] = {
    ColumnAdd("STOCK", "KodBuch_2", "i", 3),
    TableAdd("set_workshop", kSetWorkshop10, "NumberMain"),
};
constexpr Op k10_1Orders[] = {
    TableAdd("workshop", kWorkshop),
    ColumnAdd("o_Info", "kolvoUE", "i", 99),
    ColumnAdd("o_Service", "KodService", "i", 5),
};
constexpr Op k10_1Vedan[] = {ColumnAdd("STOCKMAIN", "KodBuch_2", "i", 3)};

constexpr Op k11_1Orders[] = {
    ColumnAdd("Orders", "NOM_GUID", "t36", 2),
    ColumnAdd("WorkShop", "NOM_GUID", "t36", 1),
    ColumnAdd("p_Karta2", "NumberElement", "s", 3),
    ColumnAdd("p_KartaA", "NumberElement", "s", 3),
};

constexpr Op k12_1Orders[] = {ColumnDelete("WORKSHOP", "NUMBER_WORKSHOP")};

constexpr Op k12_1Rebuild[] = {
    TableDelete("set_workshop"),
    TableAdd("set_workshop", kSetWorkshop12, "NumberMain"),
};

struct WorkUnit {
  const char* type;
  std::int64_t kolvo;
};
constexpr WorkUnit kWorkUnits[] = {
    {"A", 3},  {"B", 2}, {"C", 2},     {"D", 2},     {"E", 2},
    {"F", 11}, {"G", 2}, {"Z1", 1000}, {"Z2", 1050},
};

constexpr auto kWorkUnitTypes = [] {
  std::array<const char*, std::size(kWorkUnits)> types{};
  for (std::size_t i = 0; i < types.size(); ++i) types[i] = kWorkUnits[i].type;
  return types;
}();
constexpr Op k12_1Rows[] = {Rows("set_workshop", "type_work", kWorkUnitTypes)};

// Group L before its data statement.
constexpr Op k12_2L[] = {
    TableDelete("stock_Furnitura"),
    ColumnAdd("acc", "kodLimit", "i", 7),
    ColumnAdd("FURNITURA", "kodLimit", "i", 10),
    ColumnAdd("de", "kodLimit", "i", 20),
    TableAdd("set_Limit", kSetLimit, "KodLimit"),
    TableAdd("set_Limit_range", kSetLimitRange, "KodRange"),
    ColumnAdd("STOCK_GROUP", "Group_Note", "t255", 6),
    ColumnAdd("COL_MATERIAL", "KodWork", "i", 5),
    ColumnAdd("STOCK_COLOR", "k_Factor", "i", 5),
};
constexpr Op k12_2Price[] = {
    IndexAdd("PRICE", "KodMaterial", "UNIQUE"),
    IndexAdd("PRICEHISTORY", "KodMaterial", ""),
};
constexpr Op k12_2Vedan[] = {ColumnAdd("STOCK_GROUP", "Group_Note", "t255", 6)};
constexpr Op k12_2Cutvel[] = {
    TableAdd("Cutvel_Request", kCutvelRequest, "Kod_Request"),
    TableAdd("Cutvel_Request_Item", kCutvelRequestItem, "Kod_Item"),
};

// Inserts the work units into set_workshop in one transaction, which also
// clears the record's mark once all nine are there: all of them into the
// table just made, or, when the mark tells that a crash cut the step short,
// those the table lacks. The keys the killed inserts took from the generator
// are gone (no rollback gives them back), so each missing unit gets the key
// an uninterrupted run gives it, its place among the nine, and the generator
// is moved forward past it, never back. Counts 1 when none is missing after
// it; false otherwise, and the mark stays for the next run.
bool InsertWorkUnits(TDM1& dm, bool completing) {
  bool complete = true;
  try {
    std::set<std::string> present;
    std::set<std::int64_t> keys;
    if (completing) {
      for (const SqlRow& row :
           dm.QueryWrite({"SELECT type_work, NumberMain", "FROM set_workshop"})) {
        present.insert(AsText(row.at(0)));
        if (!std::holds_alternative<std::monostate>(row.at(1))) keys.insert(AsInteger(row.at(1)));
      }
    }
    auto insert = dm.PrepareWrite(
        completing
            ? SqlLines{"INSERT", "INTO set_workshop (NumberMain, type_work, kolvo)",
                       "VALUES (:p0, :p1, :p2)"}
            : SqlLines{"INSERT", "INTO set_workshop (type_work, kolvo)", "VALUES (:p0, :p1)"});
    for (std::size_t i = 0; i < std::size(kWorkUnits); ++i) {
      const WorkUnit& unit = kWorkUnits[i];
      if (present.count(unit.type) != 0) continue;
      SqlParams params = {std::string(unit.type), unit.kolvo};
      if (completing) {
        // A key already taken is left to the generator.
        const auto key = static_cast<std::int64_t>(i + 1);
        params.insert(params.begin(), keys.count(key) == 0 ? SqlValue{key} : SqlValue{});
      }
      try {
        insert->Execute(params);
      } catch (const std::exception&) {
        // The rows before it stay; the rest are not sent.
        complete = false;
        break;
      }
    }
    insert.reset();
    if (completing) {
      dm.QueryWrite({"SELECT GEN_ID(GEN_SET_WORKSHOP, MAXVALUE(0,",
                     "  (SELECT COALESCE(MAX(NumberMain), 0) FROM set_workshop)",
                     "  - GEN_ID(GEN_SET_WORKSHOP, 0)))", "FROM RDB$DATABASE"});
    }
    if (complete) dm.ExecWrite(ClearRowsPending());
    dm.CommitWrite();
  } catch (const std::exception&) {
    RollbackWriteQuietly(dm);
    complete = false;
  }
  if (complete) step_Progress(1);
  return complete;
}

// The set_workshop of level 12 holds work units by type; the one of level 10
// (without type_work) is replaced together with its rows. Counts 3 when it
// ends normally; false when its rows are not all there.
bool RebuildSetWorkshop(TDM1& dm) {
  if (dm.bbColumnControl("set_workshop", "type_work")) {
    // Made already. A crash may have left it without its generator and
    // trigger, which are made; its rows are completed only when the record
    // says the step was cut short before they went in. Otherwise they are
    // the customer's, deleted or added units alike, and stay as they are.
    step_Progress(1);
    RunGroup(dm, std::span(k12_1Rebuild).subspan(1));
    if (!RowsPending(dm)) {
      step_Progress(1);
      return true;
    }
    return InsertWorkUnits(dm, /*completing=*/true);
  }
  if (!MarkRowsPending(dm)) return false;
  RunGroup(dm, k12_1Rebuild);
  return InsertWorkUnits(dm, /*completing=*/false);
}

// Marks in the orders database's version record that its work norms were
// brought to hundredths, so that they are multiplied once however often the
// updater runs. The mark is set in the same transaction as the norms.
constexpr const char* kNormMark = "NormHourX100";

// Installation 8 kept its work norms in whole hours; they become hundredths.
// The mark is read, the norms changed and the mark set in one transaction
// that has O_K and tb_Setting to itself from its start, so that a norm a user
// is changing is committed before it is multiplied. Reports its own failures
// and never counts; false when it did not go through.
bool FixWorkNorms(TDM1& dm) {
  if (env().InstallationNumber != 8) return true;
  const SqlLines addMark = {"ALTER TABLE tb_Setting", std::string("ADD ") + kNormMark + " INTEGER"};
  const SqlLines readMark = {std::string("SELECT ") + kNormMark, "FROM tb_Setting"};
  const SqlLines update = {"UPDATE O_K", "SET NORMHOUR = NORMHOUR * 100",
                           "WHERE (NORMHOUR > 0) and (NORMHOUR < 1000)"};
  const SqlLines setMark = {"UPDATE tb_Setting", std::string("SET ") + kNormMark + " = 1"};

  if (!dm.bbColumnControl("tb_Setting", kNormMark)) {
    try {
      dm.ExecWrite(addMark);
      dm.CommitWrite();
    } catch (const std::exception&) {
      RollbackWriteQuietly(dm);
      dm.ShowPlainFailure(addMark);
      return false;
    }
  }
  const SqlLines* current = &readMark;
  try {
    dm.BeginWriteReserving({"O_K", "tb_Setting"});
    bool fixed = false;
    for (const SqlRow& row : dm.QueryWrite(readMark))
      if (!row.empty() && AsInteger(row[0]) == 1) fixed = true;
    if (!fixed) {
      current = &update;
      dm.PrepareWrite(update)->Execute({});
      current = &setMark;
      dm.PrepareWrite(setMark)->Execute({});
    }
    dm.CommitWrite();
  } catch (const std::exception&) {
    RollbackWriteQuietly(dm);
    dm.ShowPlainFailure(*current);
    return false;
  }
  return true;
}

// Whether a row of `table` matches `where`; a read that fails counts as
// one (the step would then have something to do, or fail there).
bool AnyRow(TDM1& dm, const std::string& table, const std::string& where) {
  try {
    const bool any = AsInteger(FirstField(
                         dm.QueryRead({"SELECT COUNT(*)", "FROM " + table, "WHERE " + where}))) > 0;
    dm.CommitRead();
    return any;
  } catch (const std::exception&) {
    CommitReadQuietly(dm);
    return true;
  }
}

constexpr Groups k09_1{.orders = k09_1Orders, .serverOrders = k09_1Orders};
constexpr Groups k10_1{.base = k10_1Base,
                       .config = k10_1Base,
                       .orders = k10_1Orders,
                       .serverOrders = k10_1Orders,
                       .vedan = k10_1Vedan};
constexpr Groups k11_1{.orders = k11_1Orders, .serverOrders = k11_1Orders};
constexpr Groups k12_1{.orders = k12_1Orders, .serverOrders = k12_1Orders};
constexpr Groups k12_2{.base = k12_2L,
                       .config = k12_2L,
                       .vedan = k12_2Vedan,
                       .price = k12_2Price,
                       .cutvel = k12_2Cutvel};

}  // namespace

bool Promised09To12(std::string_view step, SpDb db, Promised& out) {
  const bool base = db == SpDb::Base || db == SpDb::Config;
  if (step == "z_SP_12_1" && base) {
    out.push_back(k12_1Rebuild);
    out.push_back(k12_1Rows);
    return true;
  }
  static constexpr NamedGroups kSteps[] = {
      {"z_SP_09_1", &k09_1}, {"z_SP_10_1", &k10_1}, {"z_SP_11_1", &k11_1},
      {"z_SP_12_1", &k12_1}, {"z_SP_12_2", &k12_2},
  };
  return PromisedFrom(kSteps, step, db, out);
}

bool DataOfLevelSettled(TDM1& dm, SpDb db, int level) {
  if (level != StepOf("z_SP_12_1").requiredLevel) return false;
  // Both steps of the level record the same build; anything else there
  // (the mark of work units cut short among them) is written over.
  const std::int64_t build = StepOf("z_SP_12_2").recordValue;
  if (StepOf("z_SP_12_1").recordValue != build ||
      AnyRow(dm, "tb_Setting", "Build IS DISTINCT FROM " + std::to_string(build)))
    return false;
  switch (db) {
    case SpDb::Base:
    case SpDb::Config:
      return !AnyRow(dm, "STOCK_COLOR", "k_Factor IS NULL");
    case SpDb::Orders:
    case SpDb::ServerOrders:
      return env().InstallationNumber != 8 ||
             (dm.bbColumnControl("tb_Setting", kNormMark) &&
              !AnyRow(dm, "tb_Setting", std::string(kNormMark) + " IS DISTINCT FROM 1"));
    default:
      return true;
  }
}

}  // namespace sp

using namespace sp;

bool TDM1::z_SP_09() {
  return RunRecordOnly(*this, StepOf("z_SP_09"));
}

bool TDM1::z_SP_09_1() {
  return RunStep(*this, StepOf("z_SP_09_1"), k09_1);
}

bool TDM1::z_SP_10() {
  return RunRecordOnly(*this, StepOf("z_SP_10"));
}

bool TDM1::z_SP_10_1() {
  return RunStep(*this, StepOf("z_SP_10_1"), k10_1);
}

bool TDM1::z_SP_11() {
  return RunRecordOnly(*this, StepOf("z_SP_11"));
}

bool TDM1::z_SP_11_1() {
  return RunStep(*this, StepOf("z_SP_11_1"), k11_1);
}

bool TDM1::z_SP_12() {
  return RunRecordOnly(*this, StepOf("z_SP_12"));
}

bool TDM1::z_SP_12_1() {
  return RunStep(*this, StepOf("z_SP_12_1"), [this](SpDb db) {
    if ((db == SpDb::Base || db == SpDb::Config) && !RebuildSetWorkshop(*this))
      return BlockEnd::Unrecorded;
    RunGroup(*this, k12_1[db]);
    return BlockEnd::Record;
  });
}

bool TDM1::z_SP_12_2() {
  return RunStep(*this, StepOf("z_SP_12_2"), [this](SpDb db) {
    RunGroup(*this, k12_2[db]);
    switch (db) {
      case SpDb::Base:
      case SpDb::Config:
        DataStatement(*this,
                      {"UPDATE STOCK_COLOR", "SET k_Factor = 1000", "WHERE k_Factor IS NULL"});
        break;
      case SpDb::Orders:
      case SpDb::ServerOrders:
        if (!FixWorkNorms(*this)) return BlockEnd::Unrecorded;
        break;
      default:
        break;
    }
    return BlockEnd::Record;
  });
}

}  // namespace tb
