// --plan as an administrator uses it before a run, on installations at level
// 0, at 12 and at mixed levels: it changes nothing, and what it lists is what
// the run that follows does, as that run's own report tells it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "acceptance_support.h"
#include "platform/posix/posix_file_locks.h"
#include "support/test_env.h"

namespace tb::acceptance {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

std::string Text(const json& j) {
  return j.get<std::string>();
}

json PlanOf(const test::DemoInstallation& demo, int expectedExit = 0) {
  const Finished f = RunUpdater(demo, {"--plan", "--json"});
  EXPECT_EQ(f.exitCode, expectedExit) << f.out << f.terminal;
  return json::parse(f.out);
}

// The run report whose path the run printed, line by line.
std::vector<json> ReportOf(const Finished& run) {
  static const std::string kSaid = "Отчёт о запуске: ";
  const auto at = run.out.find(kSaid);
  if (at == std::string::npos) throw std::runtime_error("no report named in: " + run.out);
  const auto end = run.out.find('\n', at);
  std::istringstream in(
      test::TestEnv::ReadFile(run.out.substr(at + kSaid.size(), end - at - kSaid.size())));
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

std::vector<json> Events(const std::vector<json>& report, const std::string& event) {
  std::vector<json> found;
  for (const json& line : report)
    if (line["event"] == event) found.push_back(line);
  return found;
}

// The plan and the report of the run that followed it tell the same: the
// steps in their order with their counts, each database's level and the
// steps that changed it, each program file, the backup set.
void ExpectPlanWasTheRun(const json& plan, const std::vector<json>& report) {
  std::vector<std::pair<std::string, int>> planned, ran;
  for (const json& s : plan["steps"])
    planned.emplace_back(Text(s["step"]), s["expected"].get<int>());
  for (const json& s : Events(report, "step")) {
    EXPECT_EQ(s["count"], s["expected"]) << s.dump();
    ran.emplace_back(Text(s["step"]), s["expected"].get<int>());
  }
  EXPECT_EQ(planned, ran);

  std::map<std::string, int> firstLevel;
  for (const json& l : Events(report, "level"))
    firstLevel.emplace(Text(l["database"]), l["level"].get<int>());
  std::set<std::pair<std::string, std::string>> plannedWork, committed;
  for (const json& d : plan["databases"]) {
    if (!d["opened"]) continue;
    ASSERT_TRUE(firstLevel.count(Text(d["path"]))) << d["name"];
    EXPECT_EQ(d["level"], firstLevel.at(Text(d["path"]))) << d["name"];
    for (const json& s : d["steps"]) plannedWork.emplace(Text(d["path"]), Text(s["step"]));
  }
  for (const json& c : Events(report, "commit")) {
    EXPECT_EQ(c["outcome"], "ok") << c.dump();
    committed.emplace(Text(c["database"]), Text(c["step"]));
  }
  EXPECT_EQ(plannedWork, committed);

  std::map<std::string, json> files, removed;
  for (const json& f : Events(report, "file")) files[Text(f["name"])] = f;
  for (const json& r : Events(report, "removed")) removed[Text(r["name"])] = r;
  for (const json& f : plan["program_files"]) {
    SCOPED_TRACE(f.dump());
    if (f["action"] == "removed") {
      ASSERT_TRUE(removed.count(Text(f["name"])));
      EXPECT_EQ(removed[Text(f["name"])]["removed"], true);
    } else if (f["action"] != "absent") {
      ASSERT_TRUE(files.count(Text(f["name"])));
      EXPECT_EQ(files[Text(f["name"])]["size_before"], f["size_before"]);
      EXPECT_EQ(files[Text(f["name"])]["size_after"], f["size_after"]);
    }
  }

  // The set the run made, by its manifest: database, path, level.
  std::set<std::tuple<std::string, std::string, int>> plannedSet, made;
  for (const json& b : plan["backup"]["databases"])
    plannedSet.emplace(Text(b["name"]), Text(b["path"]), b["level"].get<int>());
  static const std::string kSet = "Резервная копия баз данных: ";
  for (const json& shown : Events(report, "shown")) {
    const std::string text = Text(shown["text"]);
    if (text.rfind(kSet, 0) != 0) continue;
    std::istringstream manifest(test::TestEnv::ReadFile(text.substr(kSet.size()) + "manifest.txt"));
    std::string line;
    std::getline(manifest, line);  // the header
    while (std::getline(manifest, line)) {
      std::vector<std::string> f;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, '\t');) f.push_back(field);
      if (f.size() == 6) made.emplace(f[0], f[1], std::stoi(f[2]));
    }
  }
  EXPECT_EQ(plannedSet, made);
  EXPECT_EQ(plan["backup"]["made"], !made.empty());
}

class Plan : public ::testing::Test {
 protected:
  test::DemoInstallation Demo(const std::string& name) {
    return DemoWithServerOrders(t.Path(name));
  }

  // The plan, made while nothing changes: every file and folder of the
  // installation, every database's catalogue and rows.
  json UnchangingPlan(const test::DemoInstallation& demo) {
    const Access access{demo.User, "", ""};
    const auto databases = [&] {
      std::vector<std::string> there;
      for (const auto& db : demo.Databases())
        if (fs::exists(db.Path)) there.push_back(db.Path);
      return there;
    };
    const auto files = InstallationFiles(demo.Root);
    const auto dumps = Dumps(demo, access);
    const auto present = databases();
    json plan = PlanOf(demo);
    EXPECT_EQ(InstallationFiles(demo.Root), files);
    ExpectDumps(demo, access, dumps);
    EXPECT_EQ(databases(), present);
    return plan;
  }

  test::TestEnv t;
};

TEST_F(Plan, ListsWhatTheRunThenDoesAndChangesNothing) {
  const auto demo = Demo("inst");
  {
    SCOPED_TRACE("level 0");
    const json plan = UnchangingPlan(demo);
    EXPECT_EQ(plan["can_run"], true);
    EXPECT_EQ(plan["lowest_level"], 0);
    EXPECT_EQ(plan["steps"].size(), 30u);
    EXPECT_EQ(plan["backup"]["databases"].size(), 9u);
    EXPECT_EQ(plan["temporary_databases"].size(), 3u);
    const Finished run = RunUpdater(demo, {});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.terminal;
    ExpectPlanWasTheRun(plan, ReportOf(run));
  }
  {
    SCOPED_TRACE("level 12");
    const json plan = UnchangingPlan(demo);
    EXPECT_EQ(plan["lowest_level"], 12);
    // Steps 12_1 and 12_2 run on every database again and find nothing to
    // change: no set is made.
    EXPECT_EQ(plan["backup"]["databases"].size(), 0u);
    EXPECT_EQ(plan["backup"]["made"], false);
    EXPECT_EQ(plan["backup"]["existing_sets"].size(), 1u);
    EXPECT_EQ(plan["backup"]["existing_sets"][0]["complete"], true);
    EXPECT_EQ(plan["backup"]["existing_sets"][0]["first"], true);
    const Finished run = RunUpdater(demo, {});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.terminal;
    ExpectPlanWasTheRun(plan, ReportOf(run));
    EXPECT_EQ(UnchangingPlan(demo)["backup"]["existing_sets"].size(), 1u);
  }
  {
    SCOPED_TRACE("levels 0 and 12");
    const auto mixed = Demo("mixed");
    for (const auto& [from, to] : {std::pair{demo.BaseDb, mixed.BaseDb},
                                   {demo.ConfigDb, mixed.ConfigDb},
                                   {demo.PriceDb, mixed.PriceDb}}) {
      fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    }
    const json plan = UnchangingPlan(mixed);
    EXPECT_EQ(plan["lowest_level"], 0);
    // The three at 12 are left as they are: no copy of them.
    EXPECT_EQ(plan["backup"]["databases"].size(), 6u);
    const Finished run = RunUpdater(mixed, {});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.terminal;
    ExpectPlanWasTheRun(plan, ReportOf(run));
  }
}

// What the operator reads; and a plan that would be refused (a file in the
// place of a database), which says so with exit code 2 and still changes
// nothing.
TEST_F(Plan, SaysWhatItFoundAndWhyARunWouldBeRefused) {
  const auto demo = Demo("inst");
  const Finished ok = RunUpdater(demo, {"--plan"});
  EXPECT_EQ(ok.exitCode, 0) << ok.out << ok.terminal;
  EXPECT_THAT(ok.out, HasSubstr("BaseDb (" + demo.BaseDb + "): уровень 0, шагов 30"));
  EXPECT_THAT(ok.out, HasSubstr("tb700_d.exe: "));
  EXPECT_THAT(ok.out, HasSubstr("удаляется"));
  EXPECT_THAT(ok.out, HasSubstr("Установка возможна"));

  {
    // Another updater on this installation holds the run lock.
    platform::PosixFileLocks locks;
    platform::LockHolder holder;
    const auto held = locks.TryLock(demo.BasePath + "upgrade_7_12_h.lock", holder);
    ASSERT_TRUE(held);
    const Finished locked = RunUpdater(demo, {"--plan"});
    EXPECT_EQ(locked.exitCode, 2) << locked.out << locked.terminal;
    EXPECT_THAT(locked.out, HasSubstr("Эту установку уже обновляет другая программа (компьютер "));
  }

  t.WriteFile(demo.PriceDb, "no database");
  const auto files = InstallationFiles(demo.Root);
  const Finished refused = RunUpdater(demo, {"--plan"});
  EXPECT_EQ(refused.exitCode, 2) << refused.out << refused.terminal;
  EXPECT_THAT(refused.out, HasSubstr("Установка невозможна"));
  EXPECT_THAT(refused.out, HasSubstr("PriceDb (" + demo.PriceDb +
                                     "): база данных не открылась (файл не является базой "
                                     "данных или повреждён)"));
  const json plan = PlanOf(demo, 2);
  EXPECT_EQ(plan["can_run"], false);
  EXPECT_EQ(plan["exit"], 2);
  EXPECT_EQ(InstallationFiles(demo.Root), files);
}

}  // namespace
}  // namespace tb::acceptance
