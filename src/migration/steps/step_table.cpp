/*
 * Holds the fixed table of the thirty service-pack steps in chain order and answers the lookups
 * over it that the steps, the run and the check make. Each lookup is a linear scan that returns
 * the first matching row, and StepOf turns a miss into std::logic_error. SpDbPath and SpDbName
 * turn a database enumerator into its catalogue path, read from the installation settings, or into
 * its fixed name. The counts, record kinds and flags below are the only source of these facts, so
 * a change to a step's body must be matched in its row.
 */
#include "migration/steps/step_table.h"

#include <stdexcept>

#include "installation/env.h"

namespace tb {
namespace {

// Short alias so the nine count columns stay aligned; a cell holding it is left out of the step's
// expected total.
constexpr int X = kNotVisited;
// Short forms of the three record kinds for the rec column.
constexpr auto SP = SpRecord::ServicePack;
constexpr auto BU = SpRecord::Build;
constexpr auto NO = SpRecord::Nothing;
constexpr bool Y = true;   // record-only: the whole body is install_SP
constexpr bool RR = true;  // the run reads the lowest level again after the step
constexpr bool DT = true;  // the run deletes the temporary orders database first
// The one false value shared by the ro, rr and del columns, so each reads as a flag next to Y, RR
// or DT.
constexpr bool no = false;
// The skip label of a step that belongs to the run's row of the step before it.
constexpr const char* kJoins = "";

// The two spellings of the count message's prefix; rows pick whichever their step prints, and kPs
// puts a space on each side of the '='.
constexpr const char* kP = "KolvoOperation=";
constexpr const char* kPs = "KolvoOperation = ";

// Step 04_3 is shown as 04_2 everywhere, and the level goes from 6 straight to
// 8: there is no step 07. Base and Config count 4 in 08_4 whether upgraded or
// skipped, so that the step succeeds for every combination of their levels
// (the upgraded block adds one count of its own, see z_SP_08_4).
// clang-format off
//   name         method             req rec val ro  Base Cfg Ord Srv Ved Pri Zap Cut Sys  exp  pre  tag                shown    rr  del skip label: opens a row of the run
constexpr std::array<StepRow, 30> kSteps = {{
    {"z_SP_01",   &TDM1::z_SP_01,    0,  SP, 1,  no, { 5,  5,  9,  9,  1,  1,  1,  1,  1}, 33,  kP,  "Kolvo_SP_01 = ",  "01",    RR, no, " Service Pack 01"},
    {"z_SP_02",   &TDM1::z_SP_02,    1,  SP, 2,  no, { 3,  3,  2,  2,  1,  1,  1,  1,  2}, 16,  kPs, "Kolvo_SP_02 = ",  "02",    RR, no, " Service Pack 02"},
    {"z_SP_03",   &TDM1::z_SP_03,    2,  SP, 3,  no, { 2,  2,  4,  4,  1,  1,  1,  1,  1}, 17,  kP,  "Kolvo_SP_03=",    "03",    RR, no, " Service Pack 03"},
    {"z_SP_04",   &TDM1::z_SP_04,    3,  SP, 4,  no, { 4,  4,  1,  1,  1,  1,  1,  1,  1}, 15,  kP,  "Kolvo_SP_04=",    "04",    RR, no, " Service Pack 04"},
    {"z_SP_04_1", &TDM1::z_SP_04_1,  4,  NO, 0,  no, { 7,  7,  X,  X,  X,  2,  1,  X,  X}, 17,  kP,  "Kolvo_SP_04_1=",  "04_1",  no, no, " Service Pack 04_1"},
    {"z_SP_04_3", &TDM1::z_SP_04_3,  4,  NO, 0,  no, { 6,  6,  X,  X,  X,  X,  X,  X,  X}, 12,  kP,  "Kolvo_SP_04_2=",  "04_2",  no, no, " Service Pack 04_2"},
    {"z_SP_05",   &TDM1::z_SP_05,    4,  SP, 5,  no, { 3,  3,  3,  3,  1,  2,  1,  1,  4}, 21,  kP,  "Kolvo_SP_05=",    "05",    RR, no, " Service Pack 05"},
    {"z_SP_06",   &TDM1::z_SP_06,    5,  SP, 6,  Y, { 1,  1,  1,  1,  1,  1,  1,  1,  1}, 9,   kP,  "Kolvo_SP_6=",     "06",    RR, no, " Service Pack 06"},
    {"z_SP_06_1", &TDM1::z_SP_06_1,  6,  NO, 0,  no, {11, 11, 10, 10,  0,  0,  3,  0,  0}, 45,  kP,  "Kolvo_SP_6_1=",   "06_1",  no, no, " Service Pack 06_01_02_03"},
    {"z_SP_06_2", &TDM1::z_SP_06_2,  6,  BU, 2,  no, { 8,  8,  X,  X,  X,  X,  X,  X,  X}, 16,  kP,  "Kolvo_SP_6_2=",   "06_2",  no, no, kJoins},
    {"z_SP_06_3", &TDM1::z_SP_06_3,  6,  BU, 3,  no, { 5,  5,  X,  X,  X,  X,  X,  X,  X}, 10,  kP,  "Kolvo_SP_6_3=",   "06_3",  no, no, kJoins},
    {"z_SP_08",   &TDM1::z_SP_08,    6,  SP, 8,  Y, { 1,  1,  1,  1,  1,  1,  1,  1,  1}, 9,   kPs, "Kolvo_SP_08 = ",  "08",    RR, no, " Service Pack 08"},
    {"z_SP_08_1", &TDM1::z_SP_08_1,  8,  BU, 1,  no, {12, 12, 18, 18,  2,  1,  1,  1,  2}, 67,  kP,  "Kolvo_SP_081=",   "08_1",  no, no, " Service Pack 08_01_02_03_04_05_06_07_08_09"},
    {"z_SP_08_2", &TDM1::z_SP_08_2,  8,  BU, 2,  no, { 4,  4,  X,  X,  X,  X,  X,  X,  X}, 8,   kP,  "Kolvo_SP_8_2=",   "08_2",  no, no, kJoins},
    {"z_SP_08_3", &TDM1::z_SP_08_3,  8,  BU, 3,  no, { 2,  2,  6,  6,  1, 11,  6,  1,  1}, 36,  kP,  "Kolvo_SP_083=",   "08_3",  no, no, kJoins},
    {"z_SP_08_4", &TDM1::z_SP_08_4,  8,  BU, 4,  no, { 4,  4,  X,  X,  1,  1,  4,  1,  1}, 16,  kP,  "Kolvo_SP_084=",   "08_4",  no, no, kJoins},
    {"z_SP_08_5", &TDM1::z_SP_08_5,  8,  BU, 5,  no, { 4,  4,  X,  X,  1,  1,  5,  1,  1}, 17,  kP,  "Kolvo_SP_085=",   "08_5",  no, no, kJoins},
    {"z_SP_08_6", &TDM1::z_SP_08_6,  8,  BU, 6,  no, { 2,  2,  X,  X,  1,  1,  1,  1,  1}, 9,   kP,  "Kolvo_SP_086=",   "08_6",  no, no, kJoins},
    {"z_SP_08_7", &TDM1::z_SP_08_7,  8,  BU, 7,  no, { 2,  2,  X,  X,  1,  1,  1,  1,  1}, 9,   kP,  "Kolvo_SP_087=",   "08_7",  no, no, kJoins},
    {"z_SP_08_8", &TDM1::z_SP_08_8,  8,  BU, 8,  no, { 4,  4,  X,  X,  1,  1,  1,  1,  1}, 13,  kP,  "Kolvo_SP_088=",   "08_8",  no, no, kJoins},
    {"z_SP_08_9", &TDM1::z_SP_08_9,  8,  BU, 9,  no, { 2,  2,  X,  X,  1,  1,  1,  1,  1}, 9,   kP,  "Kolvo_SP_089=",   "08_9",  no, no, kJoins},
    {"z_SP_09",   &TDM1::z_SP_09,    8,  SP, 9,  Y, { 1,  1,  1,  1,  1,  1,  1,  1,  1}, 9,   kPs, "Kolvo_SP_09 = ",  "09",    RR, no, " Service Pack 09"},
    {"z_SP_09_1", &TDM1::z_SP_09_1,  9,  BU, 1,  no, { 1,  1,  6,  6,  1,  1,  1,  1,  1}, 19,  kP,  "Kolvo_SP_090=",   "09_1",  no, DT, " Service Pack 09_01"},
    {"z_SP_10",   &TDM1::z_SP_10,    9,  SP, 10, Y, { 1,  1,  1,  1,  1,  1,  1,  1,  1}, 9,   kPs, "Kolvo_SP_10 = ",  "10",    RR, no, " Service Pack 10"},
    {"z_SP_10_1", &TDM1::z_SP_10_1,  10, BU, 1,  no, { 3,  3,  4,  4,  2,  1,  1,  1,  1}, 20,  kPs, "Kolvo_SP_100 = ", "10_1",  no, DT, " Service Pack 10_01"},
    {"z_SP_11",   &TDM1::z_SP_11,    10, SP, 11, Y, { 1,  1,  1,  1,  1,  1,  1,  1,  1}, 9,   kPs, "Kolvo_SP_11 = ",  "11",    RR, no, " Service Pack 11"},
    {"z_SP_11_1", &TDM1::z_SP_11_1,  11, BU, 0,  no, { 1,  1,  5,  5,  1,  1,  1,  1,  1}, 17,  kPs, "Kolvo_SP_110 = ", "11_1",  no, DT, " Service Pack 11_01"},
    {"z_SP_12",   &TDM1::z_SP_12,    11, SP, 12, Y, { 1,  1,  1,  1,  1,  1,  1,  1,  1}, 9,   kPs, "Kolvo_SP_12 = ",  "12",    RR, no, " Service Pack 12"},
    {"z_SP_12_1", &TDM1::z_SP_12_1,  12, BU, 0,  no, { 4,  4,  2,  2,  1,  1,  1,  1,  1}, 17,  kPs, "Kolvo_SP_121 = ", "12_1",  no, DT, " Service Pack 12_01_02"},
    {"z_SP_12_2", &TDM1::z_SP_12_2,  12, BU, 0,  no, {10, 10,  1,  1,  2,  1,  1,  3,  1}, 30,  kPs, "Kolvo_SP_122 = ", "12_2",  no, no, kJoins},
}};
// clang-format on

}  // namespace

std::span<const StepRow> AllSteps() {
  // The span views the namespace-scope array, so it stays valid for the whole program run.
  return kSteps;
}

const StepRow* FindStep(std::string_view name) {
  // Names in the table are all distinct, so the first match is the only one; with 30 rows a scan
  // is enough.
  for (const auto& row : kSteps)
    if (row.name == name) return &row;
  return nullptr;
}

const StepRow* FindStep(StepMethod method) {
  // Compared as member-function pointers; every row has its own method, so at most one row
  // matches.
  for (const auto& row : kSteps)
    if (row.method == method) return &row;
  return nullptr;
}

const StepRow& StepOf(std::string_view name) {
  // Reuses the name lookup so that both entry points agree on which row a name means.
  if (const StepRow* row = FindStep(name)) return *row;
  throw std::logic_error("no service-pack step " + std::string(name));
}

int TotalExpected() {
  int total = 0;
  // In every row, expected equals the sum of its counts that are not X; for z_SP_04_1 that is
  // 7+7+2+1 = 17. Summed over all thirty rows the total is 543.
  for (const auto& row : kSteps) total += row.expected;
  return total;
}

const std::string& SpDbPath(SpDb db) {
  // The returned reference points into the settings object held by env(), not into a copy, so
  // callers may keep it only as long as those settings live.
  const TTBFile& f = env().Setting.File;
  // The switch covers all nine enumerators, so the return after it is reached only for a value
  // cast in from outside the enum.
  switch (db) {
    case SpDb::Base:
      return f.BaseDb;
    case SpDb::Config:
      return f.ConfigDb;
    case SpDb::Orders:
      return f.OrdersDb;
    case SpDb::ServerOrders:
      return f.ServerOrdersDb;
    case SpDb::Vedan:
      return f.VedanDb;
    case SpDb::Price:
      return f.PriceDb;
    case SpDb::Zapro:
      return f.ZaproDb;
    case SpDb::Cutvel:
      return f.CutvelDb;
    case SpDb::System:
      return f.SystemDb;
  }
  throw std::logic_error("unknown database");
}

std::string_view SpDbName(SpDb db) {
  // The names are indexed by the enum's underlying value, so this list must keep the SpDb
  // declaration order; for example, Zapro is 6 and gives "ZaproDb".
  static constexpr std::array<std::string_view, kSpDbCount> kNames = {
      "BaseDb",  "ConfigDb", "OrdersDb", "ServerOrdersDb", "VedanDb",
      "PriceDb", "ZaproDb",  "CutvelDb", "SystemDb"};
  // db must be one of the nine enumerators: the index is not checked against kSpDbCount.
  return kNames[static_cast<int>(db)];
}

}  // namespace tb
