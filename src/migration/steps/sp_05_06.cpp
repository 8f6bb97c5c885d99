// Service packs 05 to 06.3: the structure and logistics tables, the
// parameters of the elements, the work-range columns.
#include <cstdint>
#include <string_view>

#include "migration/progress.h"
#include "migration/step_frame.h"

namespace tb {
namespace sp {
namespace {

// Layout of history_Money as k05System makes it anew: the old table is deleted just before, so the
// new one starts from this layout whatever columns the old one had.
constexpr const char* kHistoryMoney =
    "NumberMain INT, DateSave TIMESTAMP, DesignCurrency VARCHAR(12), Rate NUMERIC(8,4)";
constexpr const char* kSetWWW = "NN INT, wwwMission BLOB SUB_TYPE 1";
constexpr const char* kSetLogisticTransport =
    "ID VARCHAR(255), Name_Transport VARCHAR(255), Note_Transport VARCHAR(255)";
constexpr const char* kSetParameterDE = "NumberMain INT, NAMEParameter VARCHAR(255)";
constexpr const char* kSetSubParameterDE =
    "NumberParameter INT, SUBParameter VARCHAR(255), PValue VARCHAR(1)";
// The missing blank before Log_Logistic is the suite's own text.
constexpr const char* kOLogistic =
    "NOM INT, DateDelivery DATE, TimeCustomerBegin INT, TimeCustomerEnd INT, TimeParking INT, "
    "ID VARCHAR(255), CommentLogistic VARCHAR(255),Log_Logistic BLOB SUB_TYPE 1";

// Base and config get the same operations here and in every group below that names one array for
// both.
constexpr Op k05A[] = {
    ColumnAdd("pr_Structure", "ss", "t1", 99),
    ColumnAdd("pr_Structure", "Karta", "t24", 99),
};

constexpr Op k05B[] = {
    ColumnAdd("de", "kodTemp", "i", 99),
};

constexpr Op k05Price[] = {
    ColumnPereType("PriceHistory", "DatePrice", "p"),
};

// The delete has to come before the add, since both name history_Money.
constexpr Op k05System[] = {
    TableDelete("history_Money"),
    TableAdd("history_Money", kHistoryMoney, "NumberMain"),
    ColumnAdd("set_DocProfil", "DocSettings", "b1", 99),
};

// Group C up to the aLevel update, and after it.
constexpr Op k06_1CBefore[] = {
    ColumnAdd("de_temp_element", "Umin", "i", 4),
    ColumnAdd("de_temp_element", "Umax", "i", 5),
    ColumnAdd("set_Config", "aLevel", "i", 1),
};
// Runs only for base and config, and only once the aLevel update has gone through; the other
// databases have no operations in k06_1After.
constexpr Op k06_1CAfter[] = {
    TableAdd("set_WWW", kSetWWW, ""),
    ColumnAdd("DE", "Prefix", "t3", 19),
    ColumnAdd("DE", "KodParameter", "i", 20),
    ColumnAdd("DE_Material", "SubParameter", "t255", 99),
    TableAdd("set_Logistic_Transport", kSetLogisticTransport, ""),
    TableAdd("set_ParameterDE", kSetParameterDE, "NumberMain"),
    TableAdd("set_SubParameterDE", kSetSubParameterDE, ""),
    ColumnAdd("tb_setting", "OtkosMini", "i", 99),
};

// The orders databases get DE.Prefix and DE.KodParameter at positions 7 and 99, while base and
// config get them at 19 and 20 through k06_1CAfter.
constexpr Op k06_1D[] = {
    ColumnAdd("o_Info", "KolvoRama", "i", 99),    ColumnAdd("o_Info", "KolvoStvorka", "i", 99),
    ColumnAdd("o_Info", "Massa", "i", 99),        ColumnAdd("DE", "Prefix", "t3", 7),
    ColumnAdd("DE", "SubParameter", "t255", 8),   ColumnAdd("DE", "KodParameter", "i", 99),
    ColumnAdd("k_Filling", "DateZakaz", "d", 99), TableAdd("o_Logistic", kOLogistic, ""),
    ColumnAdd("o_Service", "OtkosMin", "i", 99),  ColumnAdd("o_Service", "OtkosMax", "i", 99),
};

// Arrivals.Summa is given type m4 again, as in step 04.1.
constexpr Op k06_1Zapro[] = {
    ColumnPereType("Arrivals", "Summa", "m4"),
    ColumnAdd("ArrivalsList", "NameArrivalsSupplier", "t255", 4),
    ColumnAdd("ArrivalsList", "DateArrivalsSupplier", "d", 5),
};

constexpr Op k06_2E[] = {
    ColumnAdd("Furnitura", "NumberLock", "i", 8), ColumnAdd("RAB", "WidthMin", "i", 7),
    ColumnAdd("RAB", "WidthMax", "i", 8),         ColumnAdd("RAB", "HeightMin", "i", 9),
    ColumnAdd("RAB", "HeightMax", "i", 10),       ColumnAdd("RAB", "OtkosMin", "i", 11),
    ColumnAdd("RAB", "OtkosMax", "i", 12),
};

constexpr Op k06_3F[] = {
    ColumnAdd("stock_Size", "l_miniPokraska", "i", 14),
    ColumnAdd("stock_Size", "l_miniPokraskaRound", "i", 15),
    ColumnAdd("col", "minicapital", "t1", 4),
    ColumnAdd("col", "nameMinicapital", "t255", 5),
};

// The lambdas index a Groups by SpDb, as in k05[db], to get the operations of one database.
constexpr Groups k05{.base = k05A,
                     .config = k05A,
                     .orders = k05B,
                     .serverOrders = k05B,
                     .price = k05Price,
                     .system = k05System};
// Besides group C up to the aLevel update, this carries the whole of step 06.1 for the orders,
// server orders and zapro databases.
constexpr Groups k06_1Before{.base = k06_1CBefore,
                             .config = k06_1CBefore,
                             .orders = k06_1D,
                             .serverOrders = k06_1D,
                             .zapro = k06_1Zapro};
constexpr Groups k06_1After{.base = k06_1CAfter, .config = k06_1CAfter};
constexpr Groups k06_2{.base = k06_2E, .config = k06_2E};
constexpr Groups k06_3{.base = k06_3F, .config = k06_3F};

}  // namespace

// Step 06.1 is split in two groups, so it is reported outside the lookup table, in the order the
// step runs them: Before, then After.
bool Promised05To06(std::string_view step, SpDb db, Promised& out) {
  if (step == "z_SP_06_1") {
    out.push_back(k06_1Before[db]);
    out.push_back(k06_1After[db]);
    return true;
  }
  static constexpr NamedGroups kSteps[] = {
      {"z_SP_05", &k05},
      {"z_SP_06_2", &k06_2},
      {"z_SP_06_3", &k06_3},
  };
  return PromisedFrom(kSteps, step, db, out);
}

}  // namespace sp

using namespace sp;

bool TDM1::z_SP_05() {
  return RunStep(*this, StepOf("z_SP_05"), [this](SpDb db) {
    RunGroup(*this, k05[db]);
    switch (db) {
      case SpDb::Orders:
      case SpDb::ServerOrders:
        // Only the orders databases hold o_Paid; each empty VidPaid becomes 'C'. The result of
        // DataStatement is not looked at.
        DataStatement(*this, {"UPDATE o_Paid", "SET VidPaid='C'", "WHERE VidPaid=''"});
        // Counted whether it went through or not.
        step_Progress(1);
        break;
      default:
        break;
    }
    return BlockEnd::Record;
  });
}

bool TDM1::z_SP_06() {
  // No operations: the step only records its level.
  return RunRecordOnly(*this, StepOf("z_SP_06"));
}

bool TDM1::z_SP_06_1() {
  return RunStep(*this, StepOf("z_SP_06_1"), [this](SpDb db) {
    // Group C up to the update runs for every database. The update has no WHERE, so every row of
    // set_Config gets aLevel 1.
    RunGroup(*this, k06_1Before[db]);
    // Not counted; when it fails the rest of the group is left out, so the
    // step falls short and the run stops here.
    if ((db == SpDb::Base || db == SpDb::Config) &&
        DataStatement(*this, {"UPDATE set_Config", "SET aLevel=:p0"}, {std::int64_t{1}}))
      RunGroup(*this, k06_1After[db]);
    // Recorded even when the aLevel update failed; the step then falls short of what
    // Promised05To06 lists for it.
    return BlockEnd::Record;
  });
}

bool TDM1::z_SP_06_2() {
  return RunStep(*this, StepOf("z_SP_06_2"), k06_2);
}

// Only base and config have operations in this step, the same four columns for both.
bool TDM1::z_SP_06_3() {
  return RunStep(*this, StepOf("z_SP_06_3"), k06_3);
}

}  // namespace tb
