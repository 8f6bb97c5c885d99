// Service packs 08 to 08.9: corrections, capitals and messages of the
// orders, money columns of 18 digits, the stock quantity in ten-thousandths.
#include <cstdint>
#include <exception>

#include <span>
#include <string>
#include <string_view>

#include "migration/data_module_impl.h"
#include "migration/progress.h"
#include "migration/step_frame.h"

namespace tb {
namespace sp {
namespace {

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

// Group H before the rest: what MoveKPrice does.
constexpr Op k08_1HTonirovka[] = {
    TableAdd("k_Tonirovka", kKTonirovka),
    TableDelete("k_Price"),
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

// What the Zapro block does around its conversion of the quantities.
constexpr Op k08_4Zapro[] = {
    ColumnAdd("Zapro", "Kolvo", "g", 4),
    ColumnDelete("Zapro", "Quantity"),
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

// Copies k_Price into k_Tonirovka in one transaction that has both tables
// to itself from its start: a user's change to k_Price is committed before
// the copy reads it, never lost under an older snapshot. k_Tonirovka is asked
// in the same transaction, and the copy goes only into an empty one: the
// table has no key, so a second copy (an earlier run got this far, or another
// updater made the table a moment ago) would stay as duplicates.
bool CopyPriceIntoTonirovka(TDM1& dm) {
  try {
    dm.BeginWriteReserving({"k_Tonirovka", "k_Price"});
    const auto count = [&](const char* table) {
      return AsInteger(
          FirstField(dm.QueryWrite({"SELECT COUNT(*)", std::string("FROM ") + table})));
    };
    if (count("k_Tonirovka") == 0 && count("k_Price") > 0)
      dm.ExecWrite({"INSERT", "INTO k_Tonirovka", "SELECT *", "FROM k_Price"});
    dm.CommitWrite();
    return true;
  } catch (const std::exception&) {
    RollbackWriteQuietly(dm);
    return false;
  }
}

// The k_Tonirovka operations of group H (k08_1HTonirovka), counting 3.
// k_Price is dropped only once its rows are in k_Tonirovka: copied now, or
// found there from an earlier run (a k_Tonirovka that holds rows). False
// when they could not be carried over; k_Price then stays and the rest of
// the group is left out.
bool MoveKPrice(TDM1& dm) {
  const Op& create = k08_1HTonirovka[0];
  const Op& drop = k08_1HTonirovka[1];
  if (dm.bbTableControl(create.table)) {
    // Completes a k_Tonirovka that a crash left half-made.
    RunGroup(dm, std::span(k08_1HTonirovka).first(1));
    step_Progress(1);
    if (!dm.bbTableControl(drop.table)) {
      step_Progress(1);
      return true;
    }
    if (!CopyPriceIntoTonirovka(dm)) return false;
    RunGroup(dm, std::span(k08_1HTonirovka).subspan(1));
    return true;
  }
  RunGroup(dm, std::span(k08_1HTonirovka).first(1));
  if (!dm.bbTableControl(drop.table)) {
    step_Progress(2);
    return true;
  }
  if (!CopyPriceIntoTonirovka(dm)) return false;
  step_Progress(1);
  RunGroup(dm, std::span(k08_1HTonirovka).subspan(1));
  return true;
}

constexpr Groups kSp08_1{.base = k08_1G,
                         .config = k08_1G,
                         .orders = k08_1HRest,
                         .serverOrders = k08_1HRest,
                         .vedan = k08_1Vedan,
                         .system = k08_1System};
constexpr Groups kSp08_2{.base = k08_2, .config = k08_2};
constexpr Groups kSp08_3{.base = k08_3Base,
                         .config = k08_3Base,
                         .orders = k08_3Orders,
                         .serverOrders = k08_3Orders,
                         .price = k08_3Price,
                         .zapro = k08_3Zapro};
constexpr Groups kSp08_4{.base = k08_4Base, .config = k08_4Base, .zapro = k08_4Zapro};
constexpr Groups kSp08_5{.base = k08_5Base, .config = k08_5Base, .zapro = k08_5Zapro};
constexpr Groups kSp08_6{.base = k08_6Base, .config = k08_6Base};
constexpr Groups kSp08_7{.base = k08_7Base, .config = k08_7Base};
constexpr Groups kSp08_8{.base = k08_8Base, .config = k08_8Base};
constexpr Groups kSp08_9{.base = k08_9Base, .config = k08_9Base};

}  // namespace

bool Promised08(std::string_view step, SpDb db, Promised& out) {
  if (step == "z_SP_08_1" && (db == SpDb::Orders || db == SpDb::ServerOrders))
    out.push_back(k08_1HTonirovka);
  static constexpr NamedGroups kSteps[] = {
      {"z_SP_08_1", &kSp08_1}, {"z_SP_08_2", &kSp08_2}, {"z_SP_08_3", &kSp08_3},
      {"z_SP_08_4", &kSp08_4}, {"z_SP_08_5", &kSp08_5}, {"z_SP_08_6", &kSp08_6},
      {"z_SP_08_7", &kSp08_7}, {"z_SP_08_8", &kSp08_8}, {"z_SP_08_9", &kSp08_9},
  };
  return PromisedFrom(kSteps, step, db, out);
}

}  // namespace sp

using namespace sp;

bool TDM1::z_SP_08() {
  return RunRecordOnly(*this, StepOf("z_SP_08"));
}

bool TDM1::z_SP_08_1() {
  return RunStep(*this, StepOf("z_SP_08_1"), [this](SpDb db) {
    if (db == SpDb::Orders || db == SpDb::ServerOrders) {
      // Rows not carried over: the step is redone there by the next run.
      if (!MoveKPrice(*this)) return BlockEnd::Unrecorded;
    }
    RunGroup(*this, kSp08_1[db]);
    return BlockEnd::Record;
  });
}

bool TDM1::z_SP_08_2() {
  return RunStep(*this, StepOf("z_SP_08_2"), kSp08_2);
}

bool TDM1::z_SP_08_3() {
  return RunStep(*this, StepOf("z_SP_08_3"), kSp08_3);
}

bool TDM1::z_SP_08_4() {
  return RunStep(*this, StepOf("z_SP_08_4"), [this](SpDb db) {
    switch (db) {
      case SpDb::Base:
      case SpDb::Config:
        RunGroup(*this, kSp08_4[db]);
        // An upgraded block counts what a skipped one counts.
        step_Progress(1);
        break;
      case SpDb::Zapro: {
        RunGroup(*this, std::span(k08_4Zapro).first(1));
        if (bbColumnControl("Zapro", "Quantity")) {
          const SqlLines convert = {"UPDATE Zapro", "SET Kolvo = Quantity * 10000"};
          try {
            // Every quantity a user is changing is committed before it is read.
            BeginWriteReserving({"Zapro"});
            PrepareWrite(convert)->Execute({});
            CommitWrite();
          } catch (const std::exception&) {
            RollbackWriteQuietly(*this);
            ShowPlainFailure(convert);
            return BlockEnd::EndStep;
          }
        }
        step_Progress(1);
        RunGroup(*this, std::span(k08_4Zapro).subspan(1));
        break;
      }
      default:
        break;
    }
    return BlockEnd::Record;
  });
}

bool TDM1::z_SP_08_5() {
  return RunStep(*this, StepOf("z_SP_08_5"), kSp08_5);
}

bool TDM1::z_SP_08_6() {
  return RunStep(*this, StepOf("z_SP_08_6"), kSp08_6);
}

bool TDM1::z_SP_08_7() {
  return RunStep(*this, StepOf("z_SP_08_7"), kSp08_7);
}

bool TDM1::z_SP_08_8() {
  return RunStep(*this, StepOf("z_SP_08_8"), kSp08_8);
}

bool TDM1::z_SP_08_9() {
  return RunStep(*this, StepOf("z_SP_08_9"), kSp08_9);
}

}  // namespace tb
