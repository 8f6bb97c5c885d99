// Service packs 08 to 08.9: corrections, capitals and messages of the
// orders, money columns of 18 digits, the stock quantity in ten-thousandths.
#include <cstdint>
#include <exception>
#include <optional>

#include "migration/progress.h"
#include "migration/step_frame.h"

namespace tb {
namespace {

using namespace sp;

constexpr const char* kTProCorr =
    "NumberTemp INT, NumberProem SmallInt, NumberPoint SmallInt, Corr_X INT, Corr_Y INT";
constexpr const char* kSetFurnituraPaz = "PAZ SmallInt";
constexpr const char* kFurGeometry = "NumberKomplect INT, Vid_Geometry SmallInt";
constexpr const char* kKTonirovka =
    "Nom INT, NumberProduct SmallInt, NumberElement SmallInt, KodCapital SmallInt, CostCapital "
    "NUMERIC(8,2)";
constexpr const char* kKCapital =
    "Nom INT, NumberProduct SmallInt, NumberElement SmallInt, NMCapital INT, Vid VARCHAR(2), K "
    "NUMERIC(8,4), D SmallInt, COST NUMERIC(8,2), SS VARCHAR(1), Karta VARCHAR(24)";
constexpr const char* kOMessage = "Nom INT, DateTimeReport TIMESTAMP, MessageText VARCHAR(255)";
constexpr const char* kKProCorr =
    "NOM INT, NumberProduct SmallInt, NumberProem SmallInt, NumberPoint SmallInt, Corr_X INT, "
    "Corr_Y INT";
constexpr const char* kOMessageRead =
    "Nom INT, NumberOrder VARCHAR(255), DateOrder Date, DateTimeRead TIMESTAMP, NumberKey "
    "VARCHAR(255), MessageText VARCHAR(255)";

constexpr Op k08_1G[] = {
    TableAdd("t_ProCorr", kTProCorr),
    TableAdd("set_FurnituraPaz", kSetFurnituraPaz),
    TableAdd("fur_Geometry", kFurGeometry),
    ColumnAdd("set_Element", "S4", "i", 7),
    ColumnAdd("fur_Material", "Geometry", "b1", 99),
    ColumnAdd("con_2", "Vid", "i", 2),
    ColumnAdd("stanok_operation", "st_impost", "t4", 15),
    ColumnDelete("stock_Group", "Comment"),
    ColumnDelete("Furnitura", "Karta"),
    ColumnDelete("set_Element", "Karta"),
    TableDelete("set_Shop"),
};

// Group H after the k_Tonirovka operations.
constexpr Op k08_1HRest[] = {
    TableAdd("k_Capital", kKCapital),
    TableAdd("o_Message", kOMessage),
    TableAdd("k_ProCorr", kKProCorr),
    ColumnPereName("k_MaterialS", "OtstupOut", "OtstupLeft"),
    ColumnPereName("k_MaterialS", "NumberElement0", "NumberElement0L"),
    ColumnPereName("k_MaterialS", "NumberStorona0", "NumberStorona0L"),
    ColumnAdd("o_Customer", "email", "t255", 7),
    ColumnAdd("o_Customer", "FIOshort", "t255", 8),
    ColumnAdd("k_Tonirovka", "Karta", "t24", 99),
    ColumnAdd("k_MaterialS", "NumberElement0R", "s", 12),
    ColumnAdd("k_MaterialS", "NumberStorona0R", "s", 13),
    ColumnAdd("k_MaterialS", "OtstupRight", "i", 14),
    ColumnAdd("k_MaterialS", "OtstupBottom", "i", 15),
    ColumnDelete("o_Info", "NumberShop"),
};

constexpr Op k08_1Vedan[] = {ColumnDelete("stock_Group", "Comment")};
constexpr Op k08_1System[] = {TableAdd("o_MessageRead", kOMessageRead)};

constexpr Op k08_2[] = {
    ColumnAdd("acc_Structure", "AreaMin", "i", 99),
    ColumnAdd("acc_Structure", "AreaMax", "i", 99),
    ColumnAdd("acc_Structure", "RatioHW", "i", 99),
};

constexpr Op k08_3Base[] = {ColumnPereType("STOCK", "PRICESALE2", "z4")};
constexpr Op k08_3Orders[] = {
    ColumnPereType("ORDERS", "COST", "z2"),    ColumnPereType("ORDERS", "PAID", "z2"),
    ColumnPereType("O_ACCOUNT", "COST", "z2"), ColumnPereType("O_ACCOUNT", "DISCOUNT", "z2"),
    ColumnPereType("O_CHARGES", "COST", "z2"),
};
constexpr Op k08_3Price[] = {
    ColumnPereType("PRICE", "COSTBASE", "z4"),
    ColumnPereType("PRICE", "COSTBASENDS", "z4"),
    ColumnPereType("PRICE", "COST0", "z4"),
    ColumnPereType("PRICE", "PRICESALE", "z2"),
    ColumnPereType("PRICE", "PRICESALE2", "z4"),
    ColumnPereType("PRICEHISTORY", "COSTBASE", "z4"),
    ColumnPereType("PRICEHISTORY", "COSTBASENDS", "z4"),
    ColumnPereType("PRICEHISTORY", "COST0", "z4"),
    ColumnPereType("PRICEHISTORY", "PRICESALE", "z2"),
    ColumnPereType("PRICEHISTORY", "PRICESALE2", "z4"),
};
constexpr Op k08_3Zapro[] = {
    ColumnAdd("tb_Setting", "COSTNULL", "t1", 99), ColumnPereType("SUPPLIERCOST", "COST", "z4"),
    ColumnPereType("ARRIVALS", "COST", "z4"),      ColumnPereType("ARRIVALS", "SUMMA", "z4"),
    ColumnPereType("CHARGES", "COST", "z4"),
};

constexpr Op k08_4Base[] = {
    ColumnAdd("Furnitura", "FHinge", "b1", 99),
    ColumnAdd("Furnitura", "FHandle", "b1", 99),
};

constexpr Op k08_5Base[] = {
    TableDelete("set_StockList"),
    ColumnDelete("set_Producer", "NumberStock"),
    ColumnAdd("acc_Material", "UnderFrame", "t1", 14),
};
constexpr Op k08_5Zapro[] = {
    ColumnDelete("Zapro", "NumberStock"),
    ColumnDelete("ArchiveZapro", "NumberStock"),
    ColumnDelete("ArrivalsList", "NumberStock"),
    ColumnDelete("ChargesList", "NumberStock"),
};

constexpr Op k08_6Base[] = {ColumnAdd("Acc", "a_Note", "t255", 7)};
constexpr Op k08_7Base[] = {ColumnAdd("Furnitura", "note_stanok", "t255", 10)};
constexpr Op k08_8Base[] = {
    ColumnAdd("fur_Material", "Element", "t2", 13),
    ColumnAdd("fur_Material2", "Element", "t2", 5),
    ColumnAdd("fur_Material2", "PAZ", "s", 4),
};
constexpr Op k08_9Base[] = {ColumnAdd("fur_Material", "HeightHandle", "i", 11)};

std::optional<std::int64_t> RowCount(TDM1& dm, const char* table) {
  try {
    const auto rows = dm.QueryRead({"SELECT COUNT(*)", std::string("FROM ") + table});
    dm.CommitRead();
    return rows.empty() || rows.front().empty() ? 0 : AsInteger(rows.front()[0]);
  } catch (const std::exception&) {
    dm.RollbackRead();
    return std::nullopt;
  }
}

bool CopyPriceIntoTonirovka(TDM1& dm) {
  try {
    dm.ExecWrite({"INSERT", "INTO k_Tonirovka", "SELECT *", "FROM k_Price"});
    dm.CommitWrite();
    return true;
  } catch (const std::exception&) {
    dm.RollbackWrite();
    return false;
  }
}

// The k_Tonirovka operations of group H, counting 3. k_Price is dropped only
// once its rows are in k_Tonirovka: copied now, or found there from an
// earlier run (a k_Tonirovka that holds rows). False when they could not be
// carried over; k_Price then stays and the rest of the group is left out.
bool MoveKPrice(TDM1& dm) {
  if (dm.bbTableControl("k_Tonirovka")) {
    step_Progress(2);
    if (!dm.bbTableControl("k_Price")) {
      step_Progress(1);
      return true;
    }
    const auto inTonirovka = RowCount(dm, "k_Tonirovka");
    const auto inPrice = RowCount(dm, "k_Price");
    if (!inTonirovka || !inPrice) return false;
    if (*inTonirovka == 0 && *inPrice > 0 && !CopyPriceIntoTonirovka(dm)) return false;
    dm.aaTableDelete("k_Price");
    return true;
  }
  dm.aaTableAdd("k_Tonirovka", kKTonirovka, "", 0);
  if (!dm.bbTableControl("k_Price")) {
    step_Progress(2);
    return true;
  }
  if (!CopyPriceIntoTonirovka(dm)) return false;
  step_Progress(1);
  dm.aaTableDelete("k_Price");
  return true;
}

}  // namespace

bool TDM1::z_SP_08() {
  return RunRecordOnly(*this, StepOf("z_SP_08"));
}

bool TDM1::z_SP_08_1() {
  return RunStep(*this, StepOf("z_SP_08_1"), [this](SpDb db) {
    switch (db) {
      case SpDb::Base:
      case SpDb::Config:
        RunGroup(*this, k08_1G);
        break;
      case SpDb::Orders:
      case SpDb::ServerOrders:
        if (MoveKPrice(*this)) RunGroup(*this, k08_1HRest);
        break;
      case SpDb::Vedan:
        RunGroup(*this, k08_1Vedan);
        break;
      case SpDb::System:
        RunGroup(*this, k08_1System);
        break;
      default:
        break;
    }
    return BlockEnd::Record;
  });
}

bool TDM1::z_SP_08_2() {
  return RunStep(*this, StepOf("z_SP_08_2"), Groups{.base = k08_2, .config = k08_2});
}

bool TDM1::z_SP_08_3() {
  return RunStep(*this, StepOf("z_SP_08_3"),
                 Groups{.base = k08_3Base,
                        .config = k08_3Base,
                        .orders = k08_3Orders,
                        .serverOrders = k08_3Orders,
                        .price = k08_3Price,
                        .zapro = k08_3Zapro});
}

bool TDM1::z_SP_08_4() {
  return RunStep(*this, StepOf("z_SP_08_4"), [this](SpDb db) {
    switch (db) {
      case SpDb::Base:
      case SpDb::Config:
        RunGroup(*this, k08_4Base);
        // An upgraded block counts what a skipped one counts.
        step_Progress(1);
        break;
      case SpDb::Zapro: {
        aaColumnAdd("Zapro", "Kolvo", "g", 4);
        if (bbColumnControl("Zapro", "Quantity")) {
          const SqlLines convert = {"UPDATE Zapro", "SET Kolvo = Quantity * 10000"};
          try {
            PrepareWrite(convert)->Execute({});
            CommitWrite();
          } catch (const std::exception&) {
            RollbackWrite();
            ShowPlainFailure(convert);
            return BlockEnd::EndStep;
          }
        }
        step_Progress(1);
        aaColumnDelete("Zapro", "Quantity");
        break;
      }
      default:
        break;
    }
    return BlockEnd::Record;
  });
}

bool TDM1::z_SP_08_5() {
  return RunStep(*this, StepOf("z_SP_08_5"),
                 Groups{.base = k08_5Base, .config = k08_5Base, .zapro = k08_5Zapro});
}

bool TDM1::z_SP_08_6() {
  return RunStep(*this, StepOf("z_SP_08_6"), Groups{.base = k08_6Base, .config = k08_6Base});
}

bool TDM1::z_SP_08_7() {
  return RunStep(*this, StepOf("z_SP_08_7"), Groups{.base = k08_7Base, .config = k08_7Base});
}

bool TDM1::z_SP_08_8() {
  return RunStep(*this, StepOf("z_SP_08_8"), Groups{.base = k08_8Base, .config = k08_8Base});
}

bool TDM1::z_SP_08_9() {
  return RunStep(*this, StepOf("z_SP_08_9"), Groups{.base = k08_9Base, .config = k08_9Base});
}

}  // namespace tb
