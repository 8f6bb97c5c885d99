// The plan of a run, made before it and changing nothing: which databases
// the chain would reach and which of its steps would work on each, the
// program files it would replace, the backup it would make and the verdicts
// of the checks before its first change. The run itself decides the same
// things again as it goes; the plan reads them as the run would find them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "migration/backup.h"
#include "migration/preflight.h"
#include "program_files/program_file_phase.h"

namespace tb {

// A step of the chain as it would work on one database.
struct PlannedStep {
  std::string name;  // "z_SP_05"
  std::string step;  // "Установка Service Pack 05", as the run report names it
  int operations = 0;
};

struct PlannedDatabase {
  std::string name;  // "BaseDb"
  std::string path;
  bool exists = true;        // its file is there (one that is not belongs to no module here)
  bool opened = false;       // it opened
  std::string whyNotOpened;  // when it did not: why, in the operator's words
  std::optional<int> level;  // its ServicePack; nullopt when its record does not read
  std::vector<PlannedStep> steps;
  std::optional<int> levelAfter;  // where the chain leaves it (when the chain runs)
};

// A step of the chain as the run would take it, over all its databases.
struct PlannedRunStep {
  std::string name;
  std::string step;
  int expected = 0;  // the operations the step counts in all
  bool deletesTemporaryOrders = false;
};

struct InstallationPlan {
  int installation = 0;
  std::string basePath;
  int release = 0;  // what the run records: this updater's own version
  int build = 0;
  // The lowest level among the databases that opened; nullopt when none did
  // or when one's version record does not read (the run stops at once then).
  std::optional<int> lowestLevel;
  std::vector<PlannedDatabase> databases;
  std::vector<PlannedRunStep> steps;
  std::vector<std::string> temporaryDatabases;  // deleted by the run
  std::vector<PlannedProgramFile> programFiles;
  bool backup = true;  // false with --no-backup
  std::string backupRoot;
  std::vector<PlannedBackup> backups;
  std::vector<ExistingSet> backupSets;
  std::vector<Verdict> verdicts;
  // Why a run would not go ahead, beyond the verdicts (one line each).
  std::vector<std::string> refusals;
  bool canRun = false;
};

// The plan for bringing the installation of env() (its catalogue built) to
// `release`/`build`. Opens every database and reads; writes nothing, deletes
// nothing, asks nothing. Throws what an unexpected failure raises.
InstallationPlan MakePlan(int release, int build);

// The chain as the run would take it on the levels of plan.databases: the
// steps in their order (plan.steps), the steps that work on each database,
// where each is left (levelAfter) and the lowest level. Reads nothing.
void FollowChain(InstallationPlan& plan);

// The plan as the operator reads it, one line each.
std::vector<std::string> PlanLines(const InstallationPlan& plan);

// The plan as one JSON object (docs/manual.md lists its fields).
std::string PlanJson(const InstallationPlan& plan);

}  // namespace tb
