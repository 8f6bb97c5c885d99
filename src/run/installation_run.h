// The installation run that the Install button starts: the chain of
// service-pack steps guarded by the lowest level among the databases, the
// replacement of the program files and the record of the new level. It talks
// to the installation page only through env().Ui (step text, report lines, progress,
// message boxes, cursor), so the wizard and the unattended mode share it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "migration/steps/step_table.h"

namespace tb {

enum class RunOutcome {
  Installed,        // every step done, the program files replaced (and recorded)
  NotInstalled,     // a step failed or a program file could not be replaced
  UnexpectedError,  // a failure raised during the run (event 98)
  Declined,         // the operator answered No to an old server: end the program
  Diagnosed,        // diagnostic mode: the count was checked, nothing replaced
  Interrupted,      // the operator asked to stop: the run ended between steps
};

// The unattended mode's exit codes.
inline constexpr int kExitInstalled = 0;
inline constexpr int kExitNotInstalled = 1;
inline constexpr int kExitRefused = 2;

// The outcome as the run report names it, and the unattended mode's exit
// code for it.
const char* OutcomeName(RunOutcome outcome);
int ExitCodeOf(RunOutcome outcome);

struct RunStep {
  std::string label;    // the step text just before the step
  StepMethod method;    // a service-pack method of TDM1
  std::string failure;  // the message box when the step returns false
};

struct RunRow {
  int guard;     // the row runs when CurrentServicePack equals it
  bool deletes;  // deletes OrdersTMPDb before its steps
  std::vector<RunStep> steps;
  bool reread;  // reads CurrentServicePack again after success
  std::string skipLabel;
  int Share() const;  // the steps' expected operation counts
};

// The 19 rows of the chain, in order, made from the chain table.
const std::vector<RunRow>& RunRows();

// The progress maximum during a run: every row's share plus one unit for each of
// the six parts of the file replacement.
int RunProgressMaximum();

// One step on a fresh data module with KolvoOperation reset; the module is
// freed on every path and a failure raised in the step passes on.
bool RunSP(StepMethod method);
// The lowest level among the databases (f_miniServicePack) on a fresh module.
int ReadMiniServicePack();
// Detaches every database the run keeps open (its keepers, which hold each
// database of the chain open from its first opening): to be called before
// anything backs up, restores, replaces or drops a database file. While the
// chain runs, its next opening of a database keeps that one again.
void ReleaseDatabaseKeepers();
// Advances the progress by n; at its maximum it starts again from 0 after 100 ms.
void SkipProgress(int n);

// What the run will write and could not, one line each naming the place:
// the event log, the Info folder (the run report), the backup folder when
// `backup` (a backup will be made), and each program file to be written.
// Looked at by the same writers' checks the run's files go through
// (FileSystem::WhyNotWritable), changing nothing; the run refuses on any
// before its first change, and the plan says so.
std::vector<std::string> UnwritablePlaces(bool backup);

// The whole run. The caller has hidden its Install button; updateRelease and
// updateBuild are what a successful run records (the updater's own version).
// In diagnostic mode the caller ends the program afterwards.
RunOutcome RunInstallation(int updateRelease, int updateBuild);

}  // namespace tb
