// Crash and resume: the unattended run is ended (SIGKILL) at chosen points of
// its work, then started again until it succeeds. Afterwards the installation
// must be what an uninterrupted run leaves: the same catalogue, the same rows,
// the new program files, and at any time each program whole, old or new.
//
// In the chain the points are statements and commits of the Firebird wrapper
// (its fault points, fault_point.h: before the call, inside the engine's
// work, after it), numbered over the run as an uninterrupted run's trace
// shows them. In the file phase they are chosen by what the program shows on
// its terminal or by the temporary file of a program being unpacked. This
// test runs a fixed sample of 50; TB_CRASH_SWEEP=full (scripts/crash-resume)
// runs every commit that writes, before, inside and after it, and a sample of
// the statements between.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "acceptance_support.h"
#include "support/test_env.h"

namespace tb::acceptance {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

const char* const kPrograms[] = {"tb5.bpl", "zelar700.exe", "tb700_h.exe", "tb700_d.exe"};

// One statement or commit of an uninterrupted run, as the wrapper traced it.
struct Call {
  bool commit = false;
  long ordinal = 0;
  bool write = false;
  long long startUs = 0;
  long long tookUs = 0;
  std::string text;    // the statement's SQL and parameters
  std::string group;   // the label the program showed when the call began
  std::string record;  // the next write of a version record: what its step records
  std::string ddl;     // a commit's: the CREATE TABLE or DROP TABLE it makes final, if any
};

std::vector<Call> ReadTrace(const std::string& path) {
  std::vector<Call> calls;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind, access;
    Call c;
    words >> kind >> c.ordinal >> access >> c.startUs >> c.tookUs;
    if (!words) continue;
    c.commit = kind == "commit";
    c.write = access == "write";
    std::getline(words, c.text);
    calls.push_back(c);
  }
  return calls;
}

// Each call's group: the label on the terminal when it began. The terminal is
// read a little late, so a short step can fall into its neighbour's group;
// each call also gets the version record that its step writes next, which
// tells such steps apart (not steps that record the same or nothing).
void Group(std::vector<Call>& calls, const std::vector<std::pair<long long, std::string>>& labels) {
  for (Call& c : calls) {
    c.group = "start-up";
    for (const auto& [at, label] : labels) {
      if (at > c.startUs) break;
      c.group = label;
    }
  }
  std::string ddl;
  for (Call& c : calls) {
    if (!c.write) continue;
    if (!c.commit) {
      const std::string text =
          c.text.substr(std::min(c.text.size(), c.text.find_first_not_of(' ')));
      const bool table = text.rfind("CREATE TABLE ", 0) == 0 || text.rfind("DROP TABLE ", 0) == 0;
      ddl = table ? text.substr(0, text.find(" (")) : "";
      continue;
    }
    c.ddl = ddl;
    ddl.clear();
  }
  std::string record = "after the chain";
  for (auto c = calls.rbegin(); c != calls.rend(); ++c) {
    if (!c->commit && c->text.find("UPDATE tb_Setting SET") != std::string::npos) record = c->text;
    c->record = record;
  }
}

// A kill point of a case: a fault point of the wrapper ("commit 17 inside
// 300"), or a point chosen from the terminal or the files.
struct Case {
  std::string name;
  std::string faultPoint;
  std::function<KillPoint(const std::string& programDir)> filePoint;
};

// Inside: at `share` of the call's time in the uninterrupted run.
std::string Seam(const Call& c, const std::string& when, double share = 0.5) {
  std::string point =
      std::string(c.commit ? "commit " : "statement ") + std::to_string(c.ordinal) + " " + when;
  if (when == "inside") {
    point += " " + std::to_string(std::max<long long>(
                       static_cast<long long>(static_cast<double>(c.tookUs) * share), 10));
  }
  return point;
}

Case SeamCase(const Call& c, const std::string& when) {
  const std::string what = c.commit ? "commit" : "statement" + c.text.substr(0, 60);
  return {"[" + c.group + "] " + when + " " + what, Seam(c, when), {}};
}

// The commit of a CREATE TABLE or DROP TABLE frees or records the table's
// pages partly outside the transaction a kill rolls back, at a moment of its
// own in the commit: it is killed at several points of its time besides the
// half-way one.
const double kTableCommitShares[] = {0.7, 0.85, 0.95};

Case TableCommitCase(const Call& c, double share) {
  return {"[" + c.group + "] inside the commit of " + c.ddl + " at " +
              std::to_string(static_cast<int>(share * 100)) + "%",
          Seam(c, "inside", share),
          {}};
}

std::vector<Case> FilePhaseCases() {
  return {
      {"deleting the old programs", "",
       [](const std::string&) {
         return KillPoint{"", std::nullopt, "Удаление: tb700_h.exe", ""};
       }},
      // tb5.bpl unpacks within a millisecond, too fast to catch its temporary
      // file: the kill comes with its label, in the pause before it or while
      // it is written.
      {"unpacking tb5.bpl", "",
       [](const std::string&) {
         return KillPoint{"", std::nullopt, "Установка tb5.bpl", ""};
       }},
      {"unpacking zelar700.exe", "",
       [](const std::string& dir) {
         return KillPoint{"", std::nullopt, "", dir + "zelar700.exe"};
       }},
      {"unpacking tb700_h.exe", "",
       [](const std::string& dir) {
         return KillPoint{"", std::nullopt, "", dir + "tb700_h.exe"};
       }},
      {"after the last program", "",
       [](const std::string&) {
         return KillPoint{"", std::nullopt, "Регистрация", ""};
       }},
  };
}

const char* const kWhen[] = {"before", "inside", "after"};

// The fixed sample: a commit in the middle of every group of steps, the
// first write of every data fix with the commit that makes it final, and the
// rest spread evenly over the writing statements and commits of the run,
// before, inside and after in turn; then the file phase.
std::vector<Case> SampleCases(const std::vector<Call>& calls, std::size_t total) {
  std::vector<const Call*> commits, statements;
  for (const Call& c : calls) {
    if (c.write) (c.commit ? commits : statements).push_back(&c);
  }
  std::vector<Case> cases;
  std::set<std::string> taken, records;
  auto add = [&](const Call& c, const std::string& when) {
    if (taken.insert((c.commit ? "c" : "s") + std::to_string(c.ordinal)).second) {
      cases.push_back(SeamCase(c, when));
      records.insert(c.record);
    }
  };
  // A commit in the middle of each group, then of each run of calls before
  // the same record that has none yet.
  std::vector<std::vector<const Call*>> groups;
  for (const Call* c : commits) {
    if (groups.empty() || groups.back().front()->group != c->group) groups.emplace_back();
    groups.back().push_back(c);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    add(*groups[g][groups[g].size() / 2], kWhen[g % 3]);
  }
  std::vector<std::vector<const Call*>> steps;
  for (const Call* c : commits) {
    if (steps.empty() || steps.back().front()->record != c->record) steps.emplace_back();
    steps.back().push_back(c);
  }
  for (std::size_t g = 0; g < steps.size(); ++g) {
    if (records.count(steps[g].front()->record) == 0) {
      add(*steps[g][steps[g].size() / 2], kWhen[g % 3]);
    }
  }
  // The commits of tables dropped in the chain (W_STANOK, HISTORY_MONEY,
  // K_PRICE) and of the first table made, late in their time: W_STANOK's at
  // two points, the others at one each, in turn.
  const char* const tableCommits[] = {"DROP TABLE W_STANOK", "DROP TABLE HISTORY_MONEY",
                                      "DROP TABLE K_PRICE", "CREATE TABLE"};
  for (std::size_t k = 0; k < std::size(tableCommits); ++k) {
    const std::string table = tableCommits[k];
    const auto commit = std::find_if(commits.begin(), commits.end(),
                                     [&](const Call* c) { return c->ddl.rfind(table, 0) == 0; });
    if (commit == commits.end()) {
      ADD_FAILURE() << "no commit of the run makes \"" << table << "\" final";
      continue;
    }
    cases.push_back(TableCommitCase(**commit, kTableCommitShares[(k + 1) % 3]));
    if (k == 0) cases.push_back(TableCommitCase(**commit, kTableCommitShares[2]));
  }
  // The data fixes: p_Razmer → Product.pOtkos (02), k_Price → k_Tonirovka
  // (08.1), Zapro.Quantity → Kolvo (08.4), the rows of set_workshop (12.1).
  for (const char* fix : {"SET pOtkos", "INTO k_Tonirovka", "SET Kolvo", "INTO set_workshop"}) {
    const auto first = std::find_if(statements.begin(), statements.end(), [&](const Call* c) {
      return c->text.find(fix) != std::string::npos;
    });
    if (first == statements.end()) {
      ADD_FAILURE() << "no statement of the run contains \"" << fix << "\"";
      continue;
    }
    add(**first, "inside");
    const auto final = std::find_if(commits.begin(), commits.end(),
                                    [&](const Call* c) { return c->startUs > (*first)->startUs; });
    if (final != commits.end()) add(**final, "inside");
  }
  const std::vector<Case> files = FilePhaseCases();
  const std::size_t seamPoints = total - files.size();
  const std::size_t rest = seamPoints - std::min(seamPoints, cases.size());
  for (std::size_t j = 0; cases.size() < seamPoints && j < 20 * rest; ++j) {
    const auto& pool = j % 3 == 2 ? statements : commits;
    add(*pool[((2 * j + 1) * pool.size() / (2 * rest) + j / rest) % pool.size()], kWhen[j % 3]);
  }
  cases.insert(cases.end(), files.begin(), files.end());
  return cases;
}

// Every commit that writes, before, inside and after it; every fourth
// writing statement in turn before, inside or after it; the file phase.
// TB_CRASH_SWEEP_COMMITS=FIRST-LAST[/STEP] keeps every STEPth writing commit
// from FIRST to LAST (counted from 1) and every 4*STEPth writing statement
// among them; the file phase comes with FIRST = 1.
std::vector<Case> FullCases(const std::vector<Call>& calls) {
  long first = 1, last = 1L << 30, step = 1;
  if (const char* range = std::getenv("TB_CRASH_SWEEP_COMMITS")) {
    std::sscanf(range, "%ld-%ld/%ld", &first, &last, &step);
    step = std::max(1L, step);
  }
  std::vector<Case> cases;
  long commit = 0, statement = 0;
  for (const Call& c : calls) {
    if (!c.write) continue;
    if (c.commit) ++commit;
    // A statement belongs to the commit that follows it.
    const long owner = c.commit ? commit : commit + 1;
    if (owner < first || owner > last) continue;
    if (c.commit) {
      if ((commit - first) % step != 0) continue;
      for (const char* when : kWhen) cases.push_back(SeamCase(c, when));
      if (!c.ddl.empty()) {
        for (const double share : kTableCommitShares) cases.push_back(TableCommitCase(c, share));
      }
    } else if (statement++ % (4 * step) == 0) {
      cases.push_back(SeamCase(c, kWhen[(statement / (4 * step)) % 3]));
    }
  }
  if (first == 1) {
    const std::vector<Case> files = FilePhaseCases();
    cases.insert(cases.end(), files.begin(), files.end());
  }
  return cases;
}

// The backup sets of the installation's default folder, by name.
std::vector<std::string> BackupSetsOf(const test::DemoInstallation& demo) {
  std::vector<std::string> sets;
  const std::string root = demo.DirBase + "Версия/700/Info/backup/";
  if (!fs::exists(root)) return sets;
  for (const auto& e : fs::directory_iterator(root)) sets.push_back(e.path().string());
  std::sort(sets.begin(), sets.end());
  return sets;
}

bool FullSweep() {
  const char* v = std::getenv("TB_CRASH_SWEEP");
  return v && std::string(v) == "full";
}

// What the databases hold: per database, its catalogue and its rows as
// sorted lines, read by one isql-fb run with the scripts of the uninterrupted
// run's databases (a database whose tables differ fails that script, and is
// then read the slow way for a readable difference).
struct State {
  std::map<std::string, std::string> scripts;
  std::map<std::string, std::vector<std::string>> lines;
};

State ReadExpected(const test::DemoInstallation& demo) {
  State s;
  const Access access{demo.User, "", ""};
  for (const auto& db : ChainDatabases(demo)) {
    s.scripts[db.Name] = CatalogueSql() + "\n" + DataSql(access, db.Path);
    auto lines = Isql(access, db.Path, s.scripts[db.Name]);
    std::sort(lines.begin(), lines.end());
    s.lines[db.Name] = lines;
  }
  return s;
}

// What differs from `expected` in the databases of `demo`; empty when nothing.
std::string Compare(const State& expected, const test::DemoInstallation& demo) {
  const Access access{demo.User, "", ""};
  std::string problems;
  for (const auto& db : ChainDatabases(demo)) {
    std::vector<std::string> lines;
    try {
      lines = Isql(access, db.Path, expected.scripts.at(db.Name));
    } catch (const std::exception&) {
      lines = CatalogueDump(access, db.Path);
      const auto data = DataDump(access, db.Path);
      lines.insert(lines.end(), data.begin(), data.end());
    }
    std::sort(lines.begin(), lines.end());
    if (lines != expected.lines.at(db.Name)) {
      problems += "\n  " + db.Name + ":" + Difference(expected.lines.at(db.Name), lines);
    }
  }
  return problems;
}

// Each program file is the old one or the new one: never a part, never none.
// tb700_d.exe, which this release retires, is the old one or gone.
std::string PartialPrograms(const test::DemoInstallation& demo,
                            const std::map<std::string, std::string>& old) {
  std::string problems;
  for (const char* f : kPrograms) {
    const std::string path = demo.DirProgram + f;
    const bool retired = std::string(f) == "tb700_d.exe";
    if (!fs::exists(path)) {
      if (!retired) problems += std::string("\n  ") + f + " is missing";
      continue;
    }
    const std::string now = test::TestEnv::ReadFile(path);
    if (now != old.at(f) && (retired || now != EmbeddedProgram(f))) {
      problems += std::string("\n  ") + f + " is neither the old nor the new program (" +
                  std::to_string(now.size()) + " bytes)";
    }
  }
  return problems;
}

// What a killed run left of its report: one report, every line of it whole
// and readable, the start first and no end.
std::string ReportPrefixProblems(const test::DemoInstallation& demo) {
  std::vector<std::string> reports;
  for (const auto& entry : fs::directory_iterator(demo.DirBase + "Версия/700/Info/")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("upgrade_7_12_h-", 0) == 0 && entry.path().extension() == ".jsonl") {
      reports.push_back(entry.path().string());
    }
  }
  if (reports.size() != 1) {
    return "\n  the killed run left " + std::to_string(reports.size()) + " reports";
  }
  const std::string text = test::TestEnv::ReadFile(reports[0]);
  if (text.empty() || text.back() != '\n') return "\n  the report's last line has no end";
  std::istringstream in(text);
  std::size_t n = 0;
  for (std::string line; std::getline(in, line); ++n) {
    nlohmann::json j;
    try {
      j = nlohmann::json::parse(line);
    } catch (const std::exception& e) {
      return "\n  line " + std::to_string(n + 1) + " of the report does not parse: " + e.what();
    }
    if (n == 0 && j["event"] != "start") return "\n  the report does not begin with its start";
    if (j["event"] == "end") return "\n  the report of a killed run has an end";
  }
  return "";
}

class CrashResume : public ::testing::Test {
 protected:
  test::DemoInstallation Demo(const std::string& name) {
    auto demo = test::MakeDemoInstallation(t.Path(name));
    WriteAsync(demo);
    return demo;
  }

  // A level-0 installation for each lane, made once and kept aside: a case
  // starts from a copy of it at the same place, so no text file needs to be
  // pointed anywhere else.
  test::DemoInstallation Lane(const std::string& dir) {
    const auto demo = Demo(dir);
    fs::copy(t.Path(dir), t.Path(dir + ".level0"), fs::copy_options::recursive);
    return demo;
  }

  // Kills a run of a fresh copy of the lane's installation at the case's
  // point, resumes it and compares; what differs from the uninterrupted run,
  // empty when nothing.
  std::string RunCase(const Case& c, const test::DemoInstallation& demo, const std::string& dir,
                      const State& expected, const std::map<std::string, std::string>& oldPrograms,
                      std::string& note) {
    fs::remove_all(t.Path(dir));
    fs::copy(t.Path(dir + ".level0"), t.Path(dir), fs::copy_options::recursive);
    std::string problems;
    Finished killed;
    if (c.filePoint) {
      killed = RunUpdater(demo, {}, c.filePoint(demo.DirProgram));
      if (!killed.killed) problems += "\n  the run ended before the point was reached";
    } else {
      killed = RunUpdater(demo, {}, std::nullopt, {"TB_FAULT_POINT=" + c.faultPoint});
      if (killed.endSignal != SIGKILL) {
        problems +=
            "\n  the run was not ended at the point (exit " + std::to_string(killed.exitCode) + ")";
      }
      if (killed.terminal.find("fault point: inside missed") != std::string::npos) {
        note = "the call ended before the timer: killed right after it";
      }
    }
    problems += PartialPrograms(demo, oldPrograms);
    problems += ReportPrefixProblems(demo);

    int runs = 0;
    Finished resumed;
    do {
      resumed = RunUpdater(demo, {});
      ++runs;
      problems += PartialPrograms(demo, oldPrograms);
    } while (resumed.exitCode != 0 && runs < 3);
    if (resumed.exitCode != 0) {
      return problems + "\n  the resumed run failed: " + resumed.out + resumed.terminal;
    }
    if (runs != 1) {
      problems += "\n  the first run after the kill did not finish the update (" +
                  std::to_string(runs) + " runs)";
    }
    // The kill left a table without pages, which the resumed run mended.
    if (resumed.out.find("таблицы без страниц данных") != std::string::npos) {
      note += std::string(note.empty() ? "" : "; ") + "a table was left without pages: mended";
    }

    problems += Compare(expected, demo);
    for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_h.exe"}) {
      if (test::TestEnv::ReadFile(demo.DirProgram + f) != EmbeddedProgram(f)) {
        problems += std::string("\n  ") + f + " is not the new program";
      }
    }
    if (fs::exists(demo.DirProgram + "tb700_d.exe")) problems += "\n  tb700_d.exe is still there";
    for (const auto& entry : fs::directory_iterator(demo.DirProgram)) {
      if (entry.path().extension() == ".tmp") {
        problems += "\n  " + entry.path().string() + " was left behind";
      }
    }
    return problems;
  }

  test::TestEnv t;
};

TEST_F(CrashResume, KilledRunsResumeToTheStateOfAnUninterruptedOne) {
#ifndef TB_FAULT_INJECTION
  GTEST_SKIP() << "the program is built without TB_FAULT_INJECTION";
#endif
  const auto start = std::chrono::steady_clock::now();
  const auto clean = Demo("clean");
  std::map<std::string, std::string> oldPrograms;
  for (const char* f : kPrograms) {
    oldPrograms[f] = test::TestEnv::ReadFile(clean.DirProgram + f);
  }
  const std::string tracePath = t.Path("trace");
  const Finished uninterrupted =
      RunUpdater(clean, {}, std::nullopt, {"TB_FAULT_TRACE=" + tracePath});
  ASSERT_EQ(uninterrupted.exitCode, 0) << uninterrupted.out << uninterrupted.terminal;
  const State expected = ReadExpected(clean);
  ExpectReferenceState(clean, {clean.User, "", ""}, true);
  std::vector<Call> calls = ReadTrace(tracePath);
  Group(calls, uninterrupted.labels);
  const long writeCommits =
      std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.commit && c.write; });
  ASSERT_GT(writeCommits, 0) << "the trace shows no commit";

  const std::vector<Case> cases = FullSweep() ? FullCases(calls) : SampleCases(calls, 50);
  if (!FullSweep()) {
    EXPECT_EQ(cases.size(), 50u);
  }
  std::printf(
      "crash and resume: %zu points; the uninterrupted run made %zu statements and %zu "
      "commits, %ld of them writing\n",
      cases.size(),
      static_cast<std::size_t>(
          std::count_if(calls.begin(), calls.end(), [](const Call& c) { return !c.commit; })),
      static_cast<std::size_t>(
          std::count_if(calls.begin(), calls.end(), [](const Call& c) { return c.commit; })),
      writeCommits);
  std::fflush(stdout);

  // Two cases at a time, each on an installation of its own.
  std::vector<std::string> problems(cases.size()), notes(cases.size());
  std::atomic<std::size_t> next{0}, done{0};
  std::mutex printing;
  const test::DemoInstallation lanes[] = {Lane("point1"), Lane("point2")};
  auto worker = [&](int lane) {
    for (std::size_t i; (i = next++) < cases.size();) {
      const auto began = std::chrono::steady_clock::now();
      try {
        problems[i] = RunCase(cases[i], lanes[lane], "point" + std::to_string(lane + 1), expected,
                              oldPrograms, notes[i]);
      } catch (const std::exception& e) {
        problems[i] = std::string("\n  ") + e.what();
      }
      const double took =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
      const std::lock_guard lock(printing);
      std::printf("  %zu/%zu %s%s: %s, %.1f s%s\n", ++done, cases.size(), cases[i].name.c_str(),
                  cases[i].faultPoint.empty() ? "" : (" (" + cases[i].faultPoint + ")").c_str(),
                  problems[i].empty() ? "equal" : "DIFFERENT", took, problems[i].c_str());
      if (!notes[i].empty()) std::printf("    %s\n", notes[i].c_str());
      std::fflush(stdout);
    }
  };
  std::thread second(worker, 1);
  worker(0);
  second.join();

  const auto equal = std::count(problems.begin(), problems.end(), "");
  const auto missed = std::count_if(notes.begin(), notes.end(), [](const std::string& n) {
    return n.find("killed right after") != std::string::npos;
  });
  std::printf(
      "crash and resume: %ld of %zu cases equal to the uninterrupted run (%ld inside "
      "points came after the call instead), %.0f s\n",
      static_cast<long>(equal), cases.size(), static_cast<long>(missed),
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(problems[i], "") << cases[i].name << " (" << cases[i].faultPoint << ")";
  }
}

// The user tables of a database without a pointer page, from the catalogue
// alone: a read of such a table ends the reader's attachment.
std::vector<std::string> TablesWithoutPages(const Access& access, const std::string& path) {
  return Isql(access, path,
              "SELECT TRIM(r.RDB$RELATION_NAME) FROM RDB$RELATIONS r "
              "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 AND r.RDB$VIEW_BLR IS NULL "
              "AND NOT EXISTS (SELECT 1 FROM RDB$PAGES p WHERE p.RDB$RELATION_ID = "
              "r.RDB$RELATION_ID AND p.RDB$PAGE_TYPE = 4);");
}

// `sql` on the database at `path`, killed `delayUs` into its commit (by
// tb_commit_killed); the commit's time in microseconds when it ended first,
// else nullopt.
std::optional<long long> CommitKilled(const Access& access, const std::string& path,
                                      const std::string& sql, long long delayUs) {
  const std::string command = std::string(TB_COMMIT_KILLED_PROGRAM) + " '" + path + "' '" +
                              access.user + "' '" + sql + "' " + std::to_string(delayUs) + " 2>&1";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot start " + command);
  std::string said;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) said += buffer;
  pclose(pipe);
  const auto at = said.find("the call took ");
  if (at == std::string::npos) return std::nullopt;
  return std::stoll(said.substr(at + 14));
}

// A kill inside the commit of DROP TABLE W_STANOK, where Firebird has freed
// the table's pages but the kill rolls back its removal from the catalogue:
// BaseDb keeps W_STANOK without a pointer page, and any read of it is an
// internal consistency failure. At level 0 step 01 drops the table anyway,
// so the next run gives it back empty and completes; once step 01 counts as
// done there, nothing drops it, and the run and the plan refuse before any
// change, naming the database, the table and the restore of the latest set,
// which then leads to a run that completes.
TEST_F(CrashResume, ATableLeftWithoutPagesIsMendedWhenTheChainDropsItAndRefusedOtherwise) {
#ifndef TB_FAULT_INJECTION
  GTEST_SKIP() << "the program is built without TB_FAULT_INJECTION";
#endif
  const auto demo = Demo("broken");
  const Access local{demo.User, "", ""};
  // A set to restore: the plan and the refusal name the latest.
  ASSERT_EQ(RunUpdater(demo, {}, KillPoint{"early", 1, "", ""}).endSignal, SIGKILL);
  const auto sets = BackupSetsOf(demo);
  ASSERT_EQ(sets.size(), 1u);
  const std::string pristine = t.Path("Base.fdb");
  fs::copy_file(demo.BaseDb, pristine);
  const std::string drop = "DROP TABLE W_STANOK";
  const auto took = CommitKilled(local, demo.BaseDb, drop, 10'000'000);
  ASSERT_TRUE(took) << "the commit of " << drop << " did not end";

  // Where in the commit the pages are gone and the catalogue not yet changed
  // varies: the commit is killed at one point of its time after another.
  bool broken = false;
  for (int percent = 30; percent <= 120 && !broken; percent += 3) {
    fs::copy_file(pristine, demo.BaseDb, fs::copy_options::overwrite_existing);
    CommitKilled(local, demo.BaseDb, drop, std::max(10LL, *took * percent / 100));
    const auto without = TablesWithoutPages(local, demo.BaseDb);
    ASSERT_TRUE(without.empty() || without == std::vector<std::string>{"W_STANOK"});
    broken = !without.empty();
  }
  ASSERT_TRUE(broken) << "no kill landed between the freeing of the pages and the commit (" << *took
                      << " us)";
  fs::copy(t.Path("broken"), t.Path("broken.kept"), fs::copy_options::recursive);
  const std::string setBefore = sets.back();

  {
    SCOPED_TRACE("the chain drops the table");
    const Finished plan = RunUpdater(demo, {"--plan"});
    EXPECT_EQ(plan.exitCode, 0) << plan.out << plan.terminal;
    EXPECT_THAT(plan.out, HasSubstr("W_STANOK (нет страниц данных)"));
    const Finished run = RunUpdater(demo, {});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.terminal;
    EXPECT_THAT(run.out, HasSubstr("BaseDb: таблицы без страниц данных (W_STANOK)"));
    EXPECT_TRUE(TablesWithoutPages(local, demo.BaseDb).empty());
    ExpectReferenceState(demo, local, true);
  }
  {
    SCOPED_TRACE("nothing drops the table");
    fs::remove_all(t.Path("broken"));
    fs::copy(t.Path("broken.kept"), t.Path("broken"), fs::copy_options::recursive);
    // Step 01 counted as done in BaseDb: its record, with the columns that a
    // database at level 0 lacks.
    Isql(local, demo.BaseDb,
         "ALTER TABLE tb_Setting ADD ServicePack INTEGER; ALTER TABLE tb_Setting ADD Build "
         "INTEGER; COMMIT; UPDATE tb_Setting SET ServicePack = 1, Build = 0; COMMIT;");
    std::vector<std::vector<std::string>> catalogues;
    for (const auto& db : ChainDatabases(demo)) catalogues.push_back(CatalogueDump(local, db.Path));

    const std::string refusal = "BaseDb (" + demo.BaseDb + "): таблицы повреждены";
    const std::string restore = "--restore-backup \"" + setBefore + "\"";
    const Finished plan = RunUpdater(demo, {"--plan"});
    EXPECT_EQ(plan.exitCode, 2) << plan.out << plan.terminal;
    EXPECT_THAT(plan.out, HasSubstr("W_STANOK (нет страниц данных)"));
    EXPECT_THAT(plan.out, HasSubstr(restore));
    const Finished run = RunUpdater(demo, {});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.terminal;
    EXPECT_THAT(run.terminal, HasSubstr(refusal));
    EXPECT_THAT(run.terminal, HasSubstr("W_STANOK"));
    EXPECT_THAT(run.terminal, HasSubstr(restore));
    EXPECT_EQ(BackupSetsOf(demo), sets) << "a refused run made a backup";
    std::size_t i = 0;
    for (const auto& db : ChainDatabases(demo)) {
      EXPECT_EQ(CatalogueDump(local, db.Path), catalogues[i++]) << db.Name << " was changed";
    }
    EXPECT_EQ(Level(local, demo.BaseDb), "1/0");

    const Finished restored = RunUpdater(demo, {"--restore-backup", setBefore});
    ASSERT_EQ(restored.exitCode, 0) << restored.out << restored.terminal;
    const Finished next = RunUpdater(demo, {});
    ASSERT_EQ(next.exitCode, 0) << next.out << next.terminal;
    ExpectReferenceState(demo, local, true);
  }
}

// Ctrl-C asks the run to stop: it ends between two steps, says so, blames no
// database, leaves the program files alone, and the next run finishes.
TEST_F(CrashResume, AnInterruptedRunStopsBetweenStepsAndTheNextOneFinishes) {
  const auto demo = Demo("interrupted");
  const std::string oldH = test::TestEnv::ReadFile(demo.DirProgram + "tb700_h.exe");
  KillPoint ctrlC{"Ctrl-C early in the chain", 100, "", ""};
  ctrlC.signal = SIGINT;

  const Finished stopped = RunUpdater(demo, {}, ctrlC);
  EXPECT_EQ(stopped.exitCode, 1) << stopped.terminal;
  EXPECT_NE(stopped.terminal.find("Установка прервана"), std::string::npos) << stopped.terminal;
  EXPECT_EQ(stopped.terminal.find("База данных не"), std::string::npos) << stopped.terminal;
  EXPECT_EQ(test::TestEnv::ReadFile(demo.DirProgram + "tb700_h.exe"), oldH);
  EXPECT_LT(stopped.lastProgress, 543);

  const Finished next = RunUpdater(demo, {});
  EXPECT_EQ(next.exitCode, 0) << next.out << next.terminal;
  ExpectReferenceState(demo, {demo.User, "", ""}, true);
}

}  // namespace
}  // namespace tb::acceptance
