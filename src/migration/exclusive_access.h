// The databases out of other users' reach while the chain changes them.
//
// Before the first change, every database that a pending step will change
// must have no other attachment; the run waits a bounded time
// (env().WaitSeconds) for others to leave and otherwise refuses, naming
// them. The run then keeps one attachment of its own to each such database
// (its keeper, TDM1::KeepAttachment) until the chain ends, so that a second
// updater through the server (from a
// computer that does not share the data folder, where the run lock cannot
// reach it) sees this run and is refused by the same check. Before each step
// changes a database the check is made again: whoever got in meanwhile makes
// the step wait, then fail before it changes anything.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "migration/data_module.h"
#include "migration/steps/step_table.h"

namespace tb {

// An attachment of someone else, as the server knows it.
struct OtherAttachment {
  std::string user;
  std::string host;     // the remote host name, else its address; "" when local
  std::string program;  // the remote process, as its client gave it
  // "user (host, program)", leaving out what is unknown.
  std::string Describe() const;
};

// Whose wait it is: the words of its refusal.
enum class WaitFor { Run, Restore };

// The attachments to the database open in dm that are not this run's own
// (this one, its keeper) nor the engine's.
std::vector<OtherAttachment> OthersAttached(TDM1& dm);

// Waits until the database open in dm has no other attachment, at most
// env().WaitSeconds; the step text says on whom it waits. Throws WaitEnded
// naming them when they stay, or when the operator asks to stop meanwhile.
void WaitUntilAlone(TDM1& dm, WaitFor purpose = WaitFor::Run);

// Embedded, the programs of this computer that hold the database file open
// ("name (процесс id), ..."); empty through a server or when none is seen.
std::string ProgramsHolding(const std::string& path);

// A database file about to be replaced is free when it does not exist, or
// when it opens and no one else is attached (true: left open in dm). One that
// exists but does not open is not free (embedded, another program holds it):
// it is waited on like an attachment, at most env().WaitSeconds, then
// refused naming what holds it. Throws WaitEnded.
bool WaitUntilFree(TDM1& dm, const std::string& path);

// A database file and the complete file that is to take its place, beside it.
struct DatabaseSwap {
  std::string database;
  std::string replacement;
};

// Puts every replacement in its database's place (FileSystem::PutFileInPlace:
// owner, group and mode kept) with no one else attached at the instant of
// the swap and no one able to attach from the last look to it: each database
// that exists is waited free (WaitUntilFree), taken to single-user shutdown
// and held by this process's one attachment, all of them before the first
// swap; each is looked at again just before its rename. Those that were not
// replaced are brought back online; a replaced one is gone with its hold.
// `swapped` is told of each swap as it is made. Throws WaitEnded (nothing
// replaced) or platform::FileError from a swap (those told of stay
// replaced).
void SwapDatabaseFiles(const std::vector<DatabaseSwap>& swaps,
                       const std::function<void(const DatabaseSwap&)>& swapped);

// The look again before a step changes a database: WaitUntilAlone while a
// run holds the databases it took (SecureDatabases). A step run on its own,
// outside such a run (a step's tests, the benchmark), is not fenced.
void WaitUntilAloneInRun(TDM1& dm);

// Each database of the chain that a run up to `release` will change: it
// exists, opens on `dm` and stands at or below `release` (the server-side
// orders database only when used). One at `release` is changed too: the
// steps that require that level run on it again in every run (they record
// their build and mend what they find missing). `each` gets it open, with its level; the
// connection is closed after each, also when `each` throws.
void ForEachDatabaseToChange(TDM1& dm, int release,
                             const std::function<void(SpDb db, int level)>& each);

// The check before the first change: each database of the chain that exists
// and is at or below `release` must be free of others (WaitUntilAlone) and is
// then kept attached until ReleaseKeptDatabases. Throws WaitEnded; the
// databases kept so far are then let go.
void SecureDatabases(int release);
// Ends the hold of SecureDatabases and detaches every keeper.
void ReleaseKeptDatabases();

}  // namespace tb
