// tb_bench_backup: the backup stage of a run on an installation
// (TAMBRIS_REGISTRY_DIR), timed: every database a run to 12 would change,
// backed up through the service manager into a new set, checksums and
// manifest included.
//
//   tb_bench_backup [--installation-number N]
//
// Prints "key value" lines: backup_seconds, backup_databases, backup_bytes and
// backup_set (the set's folder).
#include <fmt/format.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench_env.h"
#include "installation/installation_all.h"
#include "migration/backup.h"

int main(int argc, char** argv) {
  using namespace tb;
  int number = 7;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--installation-number" && i + 1 < argc) {
      number = std::atoi(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: tb_bench_backup [--installation-number N]\n");
      return 2;
    }
  }
  bench::BenchEnv services(number);
  const platform::FakeUi& ui = services.ui;
  if (!CheckEnvironment(kVariant) || !BuildCatalogue()) {
    for (const auto& m : ui.messages) std::fprintf(stderr, "backup: %s\n", m.c_str());
    return 1;
  }
  const auto start = std::chrono::steady_clock::now();
  try {
    const BackupSet set = MakeBackup(PlanBackups(12));
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    std::uint64_t bytes = 0;
    for (const BackupEntry& entry : set.entries) bytes += entry.size;
    fmt::print("backup_seconds {:.4f}\nbackup_databases {}\nbackup_bytes {}\nbackup_set {}\n",
               seconds.count(), set.entries.size(), bytes, set.folder);
  } catch (const std::exception& ex) {
    std::fprintf(stderr, "backup: %s\n", ex.what());
    return 1;
  }
  return 0;
}
