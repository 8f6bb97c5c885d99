// The fixed facts of every service-pack step, held once: which level a
// database must show, what the step records, how far each database's block
// advances the operation counter, the parts of the count message, and how the
// installation run shows it, groups it into rows and guards it. The steps,
// the installation run and its progress shares all read them here.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

#include "migration/data_module.h"

namespace tb {

// The databases in the order in which the chain visits them: every step's
// blocks, the records of install_SP, the lowest-level query and the look for
// a database left behind. (The first page lists them in an order of its own.)
enum class SpDb : int { Base, Config, Orders, ServerOrders, Vedan, Price, Zapro, Cutvel, System };
inline constexpr int kSpDbCount = 9;
inline constexpr std::array<SpDb, kSpDbCount> kSpDbOrder = {
    SpDb::Base,  SpDb::Config, SpDb::Orders, SpDb::ServerOrders, SpDb::Vedan,
    SpDb::Price, SpDb::Zapro,  SpDb::Cutvel, SpDb::System};

// A database that the step does not visit at all: no block, no count.
inline constexpr int kNotVisited = -1;

enum class SpRecord { ServicePack, Build, Nothing };

using StepMethod = bool (TDM1::*)();

struct StepRow {
  std::string_view name;  // "z_SP_05"
  StepMethod method;
  int requiredLevel;
  SpRecord record;
  int recordValue;                    // the new ServicePack or Build; unused for Nothing
  bool recordOnly;                    // the whole body is install_SP
  std::array<int, kSpDbCount> count;  // N per database in kSpDbOrder, or kNotVisited
  int expected;
  std::string_view prefix;  // of the count message
  std::string_view tag;
  // How the installation run shows and runs the step.
  std::string_view shownAs;  // "04_2": in " Установка Service Pack 04_2" and "Код: sp.04.2"
  bool rereads;              // the lowest level is read again after the step succeeds
  bool deletesTemporaryOrders;  // OrdersTMPDb is deleted before the step
  // The skip label of the run's row that this step opens; empty when the step
  // belongs to the row of the step before it.
  std::string_view skipLabel;

  int Count(SpDb db) const { return count[static_cast<int>(db)]; }
};

// All steps in the order of the chain.
std::span<const StepRow> AllSteps();

// nullptr when no step has that name or method.
const StepRow* FindStep(std::string_view name);
const StepRow* FindStep(StepMethod method);

// The row of a step that is known to exist; throws std::logic_error otherwise.
const StepRow& StepOf(std::string_view name);

// The sum of the expected totals of all steps (the run's gauge reserves 6 more).
int TotalExpected();

// The catalogue path of a database (empty when the catalogue names none).
const std::string& SpDbPath(SpDb db);
std::string_view SpDbName(SpDb db);  // "BaseDb", …

}  // namespace tb
