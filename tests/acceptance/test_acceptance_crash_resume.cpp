// Crash and resume: the unattended run is killed (SIGKILL) at points spread
// over the chain and the file phase, then started again until it succeeds.
// Afterwards the installation must be what an uninterrupted run leaves: the
// same catalogue, the same rows, the new program files, and at any time each
// program whole, old or new.
//
// The points are chosen by what the program shows on its terminal (the count
// of operations on the progress bar, the label) or by the temporary file of a
// program being unpacked, so that the product carries no test hook. This test
// runs a handful of them; TB_CRASH_SWEEP=full (scripts/crash-resume) runs
// them all.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "acceptance_support.h"
#include "support/test_env.h"

namespace tb::acceptance {
namespace {

namespace fs = std::filesystem;

const char* const kPrograms[] = {"tb5.bpl", "zelar700.exe", "tb700_h.exe", "tb700_d.exe"};

std::vector<KillPoint> AllPoints(const std::string& programDir) {
  std::vector<KillPoint> points;
  // The chain counts 543 operations; a point every 20 of them reaches every
  // group of steps, the data fixes among them.
  for (int p = 1; p <= 541; p += 20) {
    points.push_back({"operation " + std::to_string(p), p, "", ""});
  }
  points.push_back({"deleting the old programs", std::nullopt, "Удаление: tb700_h.exe", ""});
  // tb5.bpl unpacks within a millisecond, too fast to catch its temporary
  // file: the kill comes with its label, in the pause before it or while it
  // is written.
  points.push_back({"unpacking tb5.bpl", std::nullopt, "Установка tb5.bpl", ""});
  points.push_back({"unpacking zelar700.exe", std::nullopt, "", programDir + "zelar700.exe"});
  points.push_back({"unpacking tb700_h.exe", std::nullopt, "", programDir + "tb700_h.exe"});
  points.push_back({"after the last program", std::nullopt, "Регистрация", ""});
  return points;
}

// A few points over the whole run for every test run: early in the chain, a
// data fix, late in the chain, a program half unpacked, the registration.
std::vector<KillPoint> ReducedPoints(const std::string& programDir) {
  std::vector<KillPoint> all = AllPoints(programDir), some;
  for (const std::size_t i : {1, 9, 22, 31, 32}) some.push_back(all.at(i));
  return some;
}

bool FullSweep() {
  const char* v = std::getenv("TB_CRASH_SWEEP");
  return v && std::string(v) == "full";
}

struct State {
  std::map<std::string, std::vector<std::string>> catalogue, data;
};

State Read(const test::DemoInstallation& demo) {
  State s;
  const Access access{demo.User, "", ""};
  for (const auto& db : ChainDatabases(demo)) {
    s.catalogue[db.Name] = CatalogueDump(access, db.Path);
    s.data[db.Name] = DataDump(access, db.Path);
  }
  return s;
}

class CrashResume : public ::testing::Test {
 protected:
  test::DemoInstallation Demo(const std::string& name) {
    auto demo = test::MakeDemoInstallation(t.Path(name));
    WriteAsync(demo);
    return demo;
  }

  // Each program file is the old one or the new one: never a part, never
  // none. tb700_d.exe, which this release retires, is the old one or gone.
  static void ExpectNoPartialProgram(const test::DemoInstallation& demo,
                                     const std::map<std::string, std::string>& old) {
    for (const char* f : kPrograms) {
      const std::string path = demo.DirProgram + f;
      const bool retired = std::string(f) == "tb700_d.exe";
      EXPECT_TRUE(retired || fs::exists(path)) << f << " is missing";
      if (!fs::exists(path)) continue;
      const std::string now = test::TestEnv::ReadFile(path);
      const bool isNew = std::string(f) != "tb700_d.exe" && now == EmbeddedProgram(f);
      EXPECT_TRUE(now == old.at(f) || isNew)
          << f << " is neither the old nor the new program (" << now.size() << " bytes)";
    }
  }

  // The failed checks of this test so far.
  static int FailedParts() {
    const auto* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
    int failed = 0;
    for (int i = 0; i < result->total_part_count(); ++i) {
      failed += result->GetTestPartResult(i).failed() ? 1 : 0;
    }
    return failed;
  }

  test::TestEnv t;
};

TEST_F(CrashResume, KilledRunsResumeToTheStateOfAnUninterruptedOne) {
  const auto clean = Demo("clean");
  std::map<std::string, std::string> oldPrograms;
  for (const char* f : kPrograms) {
    oldPrograms[f] = test::TestEnv::ReadFile(clean.DirProgram + f);
  }
  const Finished uninterrupted = RunUpdater(clean, {});
  ASSERT_EQ(uninterrupted.exitCode, 0) << uninterrupted.out << uninterrupted.terminal;
  const State expected = Read(clean);
  ExpectReferenceState(clean, {clean.User, "", ""}, true);

  // Every point works on a copy of its own, so the points are independent;
  // the template keeps the folder names equal.
  const std::string probeDir = t.Path("point/Program/");
  const auto points = FullSweep() ? AllPoints(probeDir) : ReducedPoints(probeDir);
  int survived = 0;
  std::vector<std::string> report;
  for (const KillPoint& point : points) {
    SCOPED_TRACE(point.name);
    fs::remove_all(t.Path("point"));
    const auto demo = Demo("point");
    ASSERT_EQ(demo.DirProgram, probeDir);
    const int failuresBefore = FailedParts();

    const Finished killed = RunUpdater(demo, {}, point);
    EXPECT_TRUE(killed.killed) << "the run ended (exit " << killed.exitCode
                               << ") before the point was reached";
    ExpectNoPartialProgram(demo, oldPrograms);

    int runs = 0;
    Finished resumed;
    do {
      resumed = RunUpdater(demo, {});
      ++runs;
      ExpectNoPartialProgram(demo, oldPrograms);
    } while (resumed.exitCode != 0 && runs < 3);
    EXPECT_EQ(resumed.exitCode, 0) << resumed.out << resumed.terminal;
    EXPECT_EQ(runs, 1) << "the first run after the kill did not finish the update";

    const State after = Read(demo);
    for (const auto& [name, lines] : expected.catalogue) {
      EXPECT_TRUE(after.catalogue.at(name) == lines)
          << name << ":" << Difference(lines, after.catalogue.at(name));
      EXPECT_TRUE(after.data.at(name) == expected.data.at(name))
          << name << ":" << Difference(expected.data.at(name), after.data.at(name));
    }
    for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_h.exe"}) {
      EXPECT_TRUE(test::TestEnv::ReadFile(demo.DirProgram + f) == EmbeddedProgram(f)) << f;
    }
    EXPECT_FALSE(fs::exists(demo.DirProgram + "tb700_d.exe"));
    for (const auto& entry : fs::directory_iterator(demo.DirProgram)) {
      EXPECT_NE(entry.path().extension(), ".tmp") << entry.path() << " was left behind";
    }

    const bool ok = FailedParts() == failuresBefore;
    if (ok) ++survived;
    report.push_back(point.name + ": killed at operation " + std::to_string(killed.lastProgress) +
                     " (" + killed.lastLabel + "), " + (ok ? "survived" : "FAILED"));
  }
  std::printf("crash and resume: %d of %zu kill points survived\n", survived, points.size());
  for (const auto& line : report) std::printf("  %s\n", line.c_str());
  EXPECT_EQ(survived, static_cast<int>(points.size()));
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
