// tb_bench_chain: the service-pack chain of the installation run on an
// installation (TAMBRIS_REGISTRY_DIR), timed, with where its time went.
//
//   tb_bench_chain [--installation-number N] [--capture DIR] [--fixes] [--no-keepers]
//                  [--safe-run]
//
// Prints "key value" lines: the chain's seconds, the tally of Firebird calls
// and, with --fixes, the seconds of each data fix. --capture writes, per
// database, the statements that were committed, as an isql script and as one
// change per step for sqitch (DIR/<name>/<step>.sql), for the peers to replay.
// --safe-run runs the chain inside the stages that make a run safe (the run
// lock, the databases secured and re-checked, the verification) and prints
// their seconds next to the chain's (safe_run.cpp).
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <thread>

#include "bench_env.h"
#include "fb_probe.h"
#include "installation/alias_lookup.h"
#include "installation/installation_all.h"
#include "migration/steps/step_table.h"
#include "program_files/remove_file.h"
#include "run/installation_run.h"
#include "safe_run.h"

namespace tb::bench {
namespace {

// The step now running, for the memory sampler's thread: always a name of
// static storage.
std::atomic<const char*> runningStep{"level"};

void EnterStep(std::string_view name, const char* staticName) {
  probe().step = std::string(name);
  runningStep = staticName;
}

// Samples the resident set every few milliseconds and keeps the largest per
// step: where the memory of a run goes.
class MemorySampler {
 public:
  MemorySampler() : thread_([this] { Run(); }) {}
  ~MemorySampler() {
    stop_ = true;
    thread_.join();
  }
  std::map<std::string, long> PeakKb() {
    std::lock_guard lock(mutex_);
    return peak_;
  }

 private:
  static long ResidentKb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
      if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
      std::fclose(f);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
  }
  void Run() {
    while (!stop_) {
      const long kb = ResidentKb();
      {
        std::lock_guard lock(mutex_);
        long& peak = peak_[runningStep.load()];
        if (kb > peak) peak = kb;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::map<std::string, long> peak_;
  std::thread thread_;
};

// The chain's databases held open by keepers from their first opening to
// the end of the chain, as the installation run holds them (off with
// --no-keepers, for a comparison). Their release is part of the chain's time.
class Keeping {
 public:
  explicit Keeping(bool on) { TDM1::KeepDatabasesOpen(on); }
  ~Keeping() {
    TDM1::KeepDatabasesOpen(false);
    TDM1::ReleaseKept();
  }
  Keeping(const Keeping&) = delete;
  Keeping& operator=(const Keeping&) = delete;
};

// The chain as the installation run works through it: rows by guard, the
// temporary orders database deleted where a row asks for it, re-reads of
// the lowest level. False when a step failed.
bool RunChain(bool keepers) {
  const Keeping keeping(keepers);
  env().Progress.SetPosition(0);
  env().Progress.SetMaximum(RunProgressMaximum());
  env().Setting.File.ServerOrdersDb = FindServerOrdersPath();
  EnterStep("level", "level");
  int level = ReadMiniServicePack();
  for (const RunRow& row : RunRows()) {
    if (row.guard != level) {
      SkipProgress(row.Share());
      continue;
    }
    if (row.deletes) RemoveFile(env().Setting.File.OrdersTMPDb);
    for (const RunStep& step : row.steps) {
      const std::string_view name = FindStep(step.method)->name;
      EnterStep(name, name.data());
      if (!RunSP(step.method)) {
        std::fprintf(stderr, "chain: %s failed\n", probe().step.c_str());
        return false;
      }
    }
    EnterStep("level", "level");
    if (row.reread) level = ReadMiniServicePack();
  }
  return true;
}

// Catalogue name of a database path ("BaseDb"), or the file's stem.
std::string NameOf(const std::string& path) {
  const auto& f = env().Setting.File;
  const std::pair<const std::string*, const char*> names[] = {
      {&f.BaseDb, "BaseDb"},     {&f.ConfigDb, "ConfigDb"},
      {&f.OrdersDb, "OrdersDb"}, {&f.ServerOrdersDb, "ServerOrdersDb"},
      {&f.VedanDb, "VedanDb"},   {&f.PriceDb, "PriceDb"},
      {&f.ZaproDb, "ZaproDb"},   {&f.CutvelDb, "CutvelDb"},
      {&f.SystemDb, "SystemDb"}};
  for (const auto& [p, name] : names)
    if (!p->empty() && *p == path) return name;
  return std::filesystem::path(path).stem().string();
}

// DIR/<name>.sql: one script for isql-fb; DIR/<name>/<step>.sql: the same
// statements cut by step, DIR/<name>.steps naming them in their order;
// DIR/<name>.path: the database.
void WriteCapture(const std::string& dir) {
  namespace fs = std::filesystem;
  fs::create_directories(dir);
  for (const auto& [path, statements] : probe().committed) {
    const std::string name = NameOf(path);
    std::ofstream(dir + "/" + name + ".path") << path << "\n";
    const std::string head = "SET AUTODDL OFF;\nSET TERM ^ ;\n";
    std::ofstream whole(dir + "/" + name + ".sql");
    whole << head;
    fs::create_directories(dir + "/" + name);
    std::string step;
    std::ofstream part;
    std::ofstream steps(dir + "/" + name + ".steps");
    for (const SentStatement& s : statements) {
      if (s.step != step) {
        if (part.is_open()) part << "SET TERM ; ^\n";
        part.close();
        step = s.step;
        steps << step << "\n";
        part.open(dir + "/" + name + "/" + step + ".sql", std::ios::app);
        // Names the step, so that two steps that send the same statements
        // (the same record, say) still differ for a tool that hashes scripts.
        part << "-- " << step << " on " << name << "\n" << head;
      }
      const std::string text = Literal(s);
      whole << text << "^\n";
      part << text << "^\n";
    }
    if (part.is_open()) part << "SET TERM ; ^\n";
    whole << "SET TERM ; ^\n";
  }
}

int Main(int argc, char** argv) {
  std::string captureDir;
  bool fixes = false;
  bool keepers = true;
  bool safeRun = false;
  int number = 7;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--capture" && i + 1 < argc) {
      captureDir = argv[++i];
    } else if (a == "--fixes") {
      fixes = true;
    } else if (a == "--no-keepers") {
      keepers = false;
    } else if (a == "--safe-run") {
      safeRun = true;
    } else if (a == "--installation-number" && i + 1 < argc) {
      number = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr,
                   "usage: tb_bench_chain [--installation-number N] [--capture DIR] [--fixes] "
                   "[--no-keepers] [--safe-run]\n");
      return 2;
    }
  }

  BenchEnv services(number);
  Env& e = env();
  const platform::FakeUi& ui = services.ui;
  if (!CheckEnvironment(kVariant) || !e.Files->ForceDirectories(e.Setting.Dir.DirInfo) ||
      !BuildCatalogue()) {
    for (const auto& m : ui.messages) std::fprintf(stderr, "chain: %s\n", m.c_str());
    return 1;
  }

  Probe& p = probe();
  p.capture = !captureDir.empty();
  if (fixes) {
    // The three data fixes whose cost grows with the rows.
    p.classify = [](const std::string& sql) -> std::string {
      static const std::regex otkos("p_Razmer|SET pOtkos", std::regex::icase);
      static const std::regex kprice("k_Price", std::regex::icase);
      static const std::regex zapro("UPDATE Zapro", std::regex::icase);
      if (std::regex_search(sql, otkos)) return "fix_otkos";
      if (std::regex_search(sql, kprice)) return "fix_kprice";
      if (std::regex_search(sql, zapro)) return "fix_zapro";
      return {};
    };
  }

  std::optional<MemorySampler> sampler;
  if (fixes) sampler.emplace();
  SafeRunSeconds safe;
  const auto start = Clock::now();
  const auto chain = [keepers] { return RunChain(keepers); };
  const bool ok = safeRun ? TimedSafeRun(chain, safe) : chain();
  const double seconds = safeRun ? safe.chain : Seconds(Clock::now() - start);
  std::map<std::string, long> peakKb;
  if (sampler) peakKb = sampler->PeakKb();
  sampler.reset();
  if (!ok) {
    for (const auto& m : ui.messages) std::fprintf(stderr, "chain: %s\n", m.c_str());
    return 1;
  }

  double firebird = 0;
  fmt::print("chain_seconds {:.4f}\n", seconds);
  for (const auto& [kind, t] : p.tally) {
    fmt::print("calls {} {} {:.4f}\n", kind, t.calls, t.seconds);
    firebird += t.seconds;
  }
  fmt::print("outside_firebird_seconds {:.4f}\n", seconds - firebird);
  for (const auto& [fix, s] : p.fixSeconds) fmt::print("{}_seconds {:.4f}\n", fix, s);
  for (const auto& [step, kb] : peakKb) fmt::print("peak_rss_kb {} {}\n", step, kb);
  if (safeRun) PrintSafeRun(safe);
  if (p.capture) WriteCapture(captureDir);
  return 0;
}

}  // namespace
}  // namespace tb::bench

int main(int argc, char** argv) {
  return tb::bench::Main(argc, argv);
}
