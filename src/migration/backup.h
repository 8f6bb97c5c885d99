// The backup before the first change, and its restore. Each database that a
// pending step will change is backed up with Firebird's own backup through
// the service manager (embedded or through a server) into a set folder
// `<root>/<date-time>/<database>.fbk`; the set's manifest is written last, so
// a set without a complete manifest is never taken for one. After a run that
// succeeded, the sets of this installation beyond the newest few are removed
// (RemoveOldBackupSets), all but its first set, which is kept always.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "migration/steps/step_table.h"

namespace tb {

// A database as a backup would take it.
struct PlannedBackup {
  std::string name;  // "BaseDb"
  std::string path;
  int level = 0;            // its ServicePack now
  std::uint64_t bytes = 0;  // its pages: what its backup needs at most
  // Its tables whose pages a kill inside their DROP TABLE's commit freed
  // (TablesWithoutPages): any read of them ends the attachment, so the
  // backup keeps their definitions and leaves their rows, which are gone.
  std::vector<std::string> withoutPages = {};
};

// The databases that a run up to `release` would change (each that exists,
// opens, and stands below `release`, or at it where NeedsBackup says so),
// with the space their backups need. Reads only.
std::vector<PlannedBackup> PlanBackups(int release);
std::vector<PlannedBackup> PlanBackups(TDM1& dm, int release);
// The same of one database, open in `dm` at `level`.
PlannedBackup PlannedFor(TDM1& dm, SpDb db, int level);
// Whether the database `p`, open in `dm` as `db`, needs a copy before a run
// up to `release`: below it always; at it only when the steps that run there
// again would change something (a promise of the chain not kept in its
// catalogue, a table without pages, rows they still fix). A re-run on an
// installation already up to date makes no set.
bool NeedsBackup(TDM1& dm, SpDb db, const PlannedBackup& p, int release);

// Where the sets go: env().BackupFolder, else the Info folder's backup/.
// With a separator at its end.
std::string BackupRoot();

// What a backup recorded of its database, to judge the restored one by:
// the rows of each table (by name, as the manifest writes it) and the
// constraints and privileges on the tables.
struct DatabaseCounts {
  std::map<std::string, std::uint64_t> rows;
  std::uint64_t constraints = 0;
  std::uint64_t privileges = 0;
  bool operator==(const DatabaseCounts&) const = default;
};

struct BackupEntry {
  std::string name;  // "BaseDb"
  std::string path;  // of the database
  int level = 0;
  std::uint64_t size = 0;  // of the backup file
  std::uint32_t crc32 = 0;
  std::string file;  // the backup file's name in the set's folder
  // nullopt in a manifest written before the counts were recorded.
  std::optional<DatabaseCounts> counts;
};

struct BackupSet {
  std::string folder;  // with a separator at its end
  std::vector<BackupEntry> entries;
  // The installation number it was made for; nullopt in a manifest written
  // before it was recorded.
  std::optional<std::int64_t> installation;
};

// A backup that could not be made, or a set that cannot be restored; the
// text names the database or the file and what to do.
struct BackupFailed : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A restore refused before any database was replaced.
struct NothingRestored : BackupFailed {
  using BackupFailed::BackupFailed;
};

inline constexpr const char* kManifestName = "manifest.txt";

// Backs up each planned database into a new set folder under BackupRoot()
// and then writes its manifest. Progress goes to the label. Throws
// BackupFailed; the files of the unfinished set are removed then.
BackupSet MakeBackup(const std::vector<PlannedBackup>& plan);

// The set in `folder` (a set's folder, or its name under BackupRoot());
// empty: the latest set, among the folders named as MakeBackup names them,
// with a whole manifest. Throws BackupFailed when there is none, when its
// manifest is incomplete, when it belongs to another installation, when an
// entry is not one of this installation's databases as the catalogue
// resolves them (name and path) or its database is no regular file, or when
// a file is missing or differs from what the manifest says of it.
BackupSet CheckedBackupSet(const std::string& folder);

// Puts every database of a checked set back in its place. Each is restored
// beside its database first; it counts as restored when the service
// finished it (the database came online), it stands at the manifest's level
// and holds what the manifest recorded of it (rows of every table,
// constraints, privileges). Only when all are is each put in place, with the
// exclusive access of a run (SwapDatabaseFiles), so a failed restore
// replaces nothing. The caller holds the run lock; a database someone else
// is attached to at the swap, or that exists and does not open, is waited
// for (WaitEnded: nothing replaced). Throws NothingRestored when nothing was
// replaced, else BackupFailed. Returns one line per database for the
// operator.
std::vector<std::string> RestoreBackupSet(const BackupSet& set);

// A set folder found under BackupRoot(), as the plan lists it and the
// keeping of sets judges it.
struct ExistingSet {
  std::string folder;       // with a separator at its end
  std::uint64_t bytes = 0;  // of its files
  bool complete = false;    // its manifest is whole: --restore-backup takes it
  // This installation's, as the manifest says; nullopt when it does not
  // (incomplete, or written before the number was recorded).
  std::optional<std::int64_t> installation;
  // A whole set of this installation, named as MakeBackup names them, in a
  // folder that is no link: the only kind ever removed.
  bool ours = false;
  bool first = false;    // the oldest of ours: made before the first change, kept always
  bool removed = false;  // beyond the newest kept: removed after a run that succeeds
};
// Oldest first. `newSetComing`: the run makes one more set, which counts
// among the newest kept.
std::vector<ExistingSet> ExistingBackupSets(bool newSetComing = false);

// After a run that succeeded: removes the sets that ExistingBackupSets marks
// removed, each only when every file of its manifest is a regular file, the
// manifest last, so that a removal cut short is finished by the next run.
// Returns one line per set for the operator; a set that stays is a warning,
// never a failure of the run.
std::vector<std::string> RemoveOldBackupSets();

// The command that puts the set back, for the message of a failed run.
std::string RestoreCommand(const BackupSet& set);

}  // namespace tb
