// Service packs 09 to 12.2: production marks of the orders, workshops and
// their work units, limits, cutting requests, price indexes.
#include <cstdint>
#include <exception>
#include <string>

#include "installation/env.h"
#include "migration/progress.h"
#include "migration/step_frame.h"

namespace tb {
namespace {

using namespace sp;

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
constexpr Op k12_2Vedan[] = {ColumnAdd("STOCK_GROUP", "Group_Note", "t255", 6)};
constexpr Op k12_2Cutvel[] = {
    TableAdd("Cutvel_Request", kCutvelRequest, "Kod_Request"),
    TableAdd("Cutvel_Request_Item", kCutvelRequestItem, "Kod_Item"),
};

// The set_workshop of level 12 holds work units by type; the one of level 10
// (without type_work) is replaced together with its rows. Counts 3 when it
// ends normally.
void RebuildSetWorkshop(TDM1& dm) {
  if (dm.bbColumnControl("set_workshop", "type_work")) {
    step_Progress(3);
    return;
  }
  RunGroup(dm, k12_1Rebuild);
  bool complete = true;
  try {
    auto insert =
        dm.PrepareWrite({"INSERT", "INTO set_workshop (type_work, kolvo)", "VALUES (:p0, :p1)"});
    for (const WorkUnit& unit : kWorkUnits) {
      try {
        insert->Execute({std::string(unit.type), unit.kolvo});
      } catch (const std::exception&) {
        // The rows before it stay; the rest are not sent.
        complete = false;
        break;
      }
    }
    insert.reset();
    dm.CommitWrite();
  } catch (const std::exception&) {
    dm.RollbackWrite();
    complete = false;
  }
  if (complete) step_Progress(1);
}

// Marks in the orders database's version record that its work norms were
// brought to hundredths, so that they are multiplied once however often the
// updater runs. The mark is set in the same transaction as the norms.
constexpr const char* kNormMark = "NormHourX100";

bool NormsAlreadyFixed(TDM1& dm) {
  const SqlLines read = {std::string("SELECT ") + kNormMark, "FROM tb_Setting"};
  const auto rows = dm.QueryRead(read);
  dm.CommitRead();
  for (const SqlRow& row : rows)
    if (!row.empty() && AsInteger(row[0]) == 1) return true;
  return false;
}

// Installation 8 kept its work norms in whole hours; they become hundredths.
// Reports its own failures and never counts.
void FixWorkNorms(TDM1& dm) {
  if (env().InstallationNumber != 8) return;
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
      dm.RollbackWrite();
      dm.ShowPlainFailure(addMark);
      return;
    }
  }
  try {
    if (NormsAlreadyFixed(dm)) return;
  } catch (const std::exception&) {
    dm.RollbackRead();
    dm.ShowPlainFailure(readMark);
    return;
  }
  const SqlLines* current = &update;
  try {
    dm.PrepareWrite(update)->Execute({});
    current = &setMark;
    dm.PrepareWrite(setMark)->Execute({});
    dm.CommitWrite();
  } catch (const std::exception&) {
    dm.RollbackWrite();
    dm.ShowPlainFailure(*current);
  }
}

}  // namespace

bool TDM1::z_SP_09() {
  return RunRecordOnly(*this, StepOf("z_SP_09"));
}

bool TDM1::z_SP_09_1() {
  return RunStep(*this, StepOf("z_SP_09_1"),
                 Groups{.orders = k09_1Orders, .serverOrders = k09_1Orders});
}

bool TDM1::z_SP_10() {
  return RunRecordOnly(*this, StepOf("z_SP_10"));
}

bool TDM1::z_SP_10_1() {
  return RunStep(*this, StepOf("z_SP_10_1"),
                 Groups{.base = k10_1Base,
                        .config = k10_1Base,
                        .orders = k10_1Orders,
                        .serverOrders = k10_1Orders,
                        .vedan = k10_1Vedan});
}

bool TDM1::z_SP_11() {
  return RunRecordOnly(*this, StepOf("z_SP_11"));
}

bool TDM1::z_SP_11_1() {
  return RunStep(*this, StepOf("z_SP_11_1"),
                 Groups{.orders = k11_1Orders, .serverOrders = k11_1Orders});
}

bool TDM1::z_SP_12() {
  return RunRecordOnly(*this, StepOf("z_SP_12"));
}

bool TDM1::z_SP_12_1() {
  return RunStep(*this, StepOf("z_SP_12_1"), [this](SpDb db) {
    switch (db) {
      case SpDb::Base:
      case SpDb::Config:
        RebuildSetWorkshop(*this);
        break;
      case SpDb::Orders:
      case SpDb::ServerOrders:
        RunGroup(*this, k12_1Orders);
        break;
      default:
        break;
    }
    return BlockEnd::Record;
  });
}

bool TDM1::z_SP_12_2() {
  return RunStep(*this, StepOf("z_SP_12_2"), [this](SpDb db) {
    switch (db) {
      case SpDb::Base:
      case SpDb::Config:
        RunGroup(*this, k12_2L);
        DataStatement(*this,
                      {"UPDATE STOCK_COLOR", "SET k_Factor = 1000", "WHERE k_Factor IS NULL"});
        break;
      case SpDb::Orders:
      case SpDb::ServerOrders:
        FixWorkNorms(*this);
        break;
      case SpDb::Vedan:
        RunGroup(*this, k12_2Vedan);
        break;
      case SpDb::Price:
        aaIndexAdd("PRICE", "KodMaterial", "UNIQUE");
        aaIndexAdd("PRICEHISTORY", "KodMaterial", "");
        break;
      case SpDb::Cutvel:
        RunGroup(*this, k12_2Cutvel);
        break;
      default:
        break;
    }
    return BlockEnd::Record;
  });
}

}  // namespace tb
