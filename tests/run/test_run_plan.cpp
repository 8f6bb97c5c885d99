// The plan follows the chain as the run takes it, on the levels it found:
// which steps run at all, which work on each database, and where each
// database is left. (That the run then does exactly this is the acceptance
// test's part, on real databases.)
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "migration/steps/step_table.h"
#include "run/plan.h"

namespace tb {
namespace {

constexpr int kUnread = -1;  // opened, its version record does not read
constexpr int kClosed = -2;  // exists, does not open

// A plan whose databases (all nine) stand at `levels` (0 when not named).
InstallationPlan PlanAt(const std::map<SpDb, int>& levels) {
  InstallationPlan plan;
  plan.release = 12;
  for (SpDb db : kSpDbOrder) {
    PlannedDatabase d;
    d.name = std::string(SpDbName(db));
    const auto it = levels.find(db);
    const int level = it == levels.end() ? 0 : it->second;
    d.opened = level != kClosed;
    if (level >= 0) d.level = level;
    plan.databases.push_back(d);
  }
  FollowChain(plan);
  return plan;
}

const PlannedDatabase& Db(const InstallationPlan& plan, SpDb db) {
  for (const auto& d : plan.databases)
    if (d.name == SpDbName(db)) return d;
  throw std::logic_error("no such database in the plan");
}

std::vector<std::string> StepNames(const std::vector<PlannedStep>& steps) {
  std::vector<std::string> names;
  for (const auto& s : steps) names.push_back(s.name);
  return names;
}

TEST(Plan, FollowsTheChainOnTheLevelsFound) {
  const struct {
    const char* name;
    std::map<SpDb, int> levels;
    std::optional<int> lowest;
    std::size_t runSteps;
    std::map<SpDb, std::optional<int>> after;  // the databases looked at
    std::map<SpDb, std::vector<std::string>> stepsOf;
  } cases[] = {
      {"all at 0", {}, 0, 30, {{SpDb::Base, 12}, {SpDb::Cutvel, 12}}, {}},
      {"Base at 12, the rest at 0",
       {{SpDb::Base, 12}},
       0,
       30,
       {{SpDb::Base, 12}, {SpDb::Vedan, 12}},
       {{SpDb::Base, {"z_SP_12_1", "z_SP_12_2"}}}},
      {"all at 12",
       {{SpDb::Base, 12},
        {SpDb::Config, 12},
        {SpDb::Orders, 12},
        {SpDb::ServerOrders, 12},
        {SpDb::Vedan, 12},
        {SpDb::Price, 12},
        {SpDb::Zapro, 12},
        {SpDb::Cutvel, 12},
        {SpDb::System, 12}},
       12,
       2,
       {{SpDb::Orders, 12}},
       {{SpDb::Orders, {"z_SP_12_1", "z_SP_12_2"}}}},
      // No row is guarded by 7: the others stop at 8 and Base stays.
      {"Base at 7",
       {{SpDb::Base, 7}},
       0,
       12,
       {{SpDb::Base, 7}, {SpDb::Config, 8}},
       {{SpDb::Base, {}}}},
      {"Base above the release",
       {{SpDb::Base, 13}},
       0,
       30,
       {{SpDb::Base, 13}, {SpDb::Config, 12}},
       {{SpDb::Base, {}}}},
      {"Price at 8 steps in at its own level", {{SpDb::Price, 8}}, 0, 30, {{SpDb::Price, 12}}, {}},
      {"a version record that does not read stops it all",
       {{SpDb::Zapro, kUnread}},
       std::nullopt,
       0,
       {{SpDb::Base, std::nullopt}},
       {{SpDb::Base, {}}}},
      {"a database that does not open is passed over",
       {{SpDb::Zapro, kClosed}},
       0,
       30,
       {{SpDb::Zapro, std::nullopt}, {SpDb::Base, 12}},
       {{SpDb::Zapro, {}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const InstallationPlan plan = PlanAt(c.levels);
    EXPECT_EQ(plan.lowestLevel, c.lowest);
    EXPECT_EQ(plan.steps.size(), c.runSteps);
    for (const auto& [db, after] : c.after)
      EXPECT_EQ(Db(plan, db).levelAfter, after) << SpDbName(db);
    for (const auto& [db, steps] : c.stepsOf) EXPECT_EQ(StepNames(Db(plan, db).steps), steps);
  }
}

// Each database's steps add up to what it is counted for in every step,
// and a step's databases to the step's total where all start together.
TEST(Plan, CountsEachDatabasesOperationsFromTheStepTable) {
  const InstallationPlan plan = PlanAt({});
  std::map<std::string, int> byStep;
  for (const auto& d : plan.databases)
    for (const auto& s : d.steps) byStep[s.name] += s.operations;
  for (const PlannedRunStep& s : plan.steps) EXPECT_EQ(byStep[s.name], s.expected) << s.name;
  EXPECT_EQ(Db(plan, SpDb::Price).steps.at(0).operations, StepOf("z_SP_01").Count(SpDb::Price));
  EXPECT_EQ(plan.steps.at(0).step, "Установка Service Pack 01");
}

}  // namespace
}  // namespace tb
