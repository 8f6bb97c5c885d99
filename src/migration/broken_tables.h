// Tables that a kill left half made or half dropped. Firebird 3 frees a
// dropped table's pages, and records a new table's first pages, during the
// commit and partly outside the transaction that a kill rolls back:
//   - killed inside the commit of DROP TABLE, the table stays in the
//     catalogue with no pointer page; any statement on it, a backup
//     included, is an internal consistency failure that ends the attachment;
//   - killed inside the commit of CREATE TABLE, the next CREATE TABLE may
//     commit a table without a format, in which nothing can be stored.
// Both are found from the catalogue alone, never by touching the table.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "migration/backup.h"
#include "migration/data_module.h"
#include "migration/steps/step_table.h"

namespace tb {

// The user tables of the database open in dm without a pointer page; and
// those without a format. Upper-case names, sorted.
std::vector<std::string> TablesWithoutPages(TDM1& dm);
std::vector<std::string> TablesWithoutFormat(TDM1& dm);

// The tables that the steps pending for database `db` at `level` drop, and
// those they create. Upper-case names.
std::set<std::string> TablesDroppedFrom(SpDb db, int level);
std::set<std::string> TablesCreatedIn(SpDb db, int level);

// The backup's pattern (SIMILAR TO, whole names) that leaves out the rows of
// exactly these tables; empty for none.
std::string SkipDataPattern(const std::vector<std::string>& tables);

// The command that restores the latest whole backup set, or nullopt when
// there is none.
std::optional<std::string> LatestRestoreCommand();

// Before the chain, under the run's hold: each database with a table without
// pages that its pending steps drop (the pre-flight lets no other through)
// is restored from a backup that leaves that table's rows out, so that the
// chain can drop the table. The backup is the run's set `made`; without one
// a set of those databases alone is made first. The hold is let go for the
// restore and taken again. Returns a line per database restored. Throws
// BackupFailed (nothing replaced) and WaitEnded.
std::vector<std::string> RepairTablesWithoutPages(int release,
                                                  const std::optional<BackupSet>& made);

}  // namespace tb
