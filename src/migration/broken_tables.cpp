/*
 * Finds tables that a kill left broken and repairs those a pending step drops. Each broken table
 * is found by a catalogue query alone, and the tables that pending steps drop or create come from
 * the step table. RepairTablesWithoutPages picks the planned databases that have tables without
 * pages and takes their backup from the run's set or from a new one. It turns the keepers off
 * while RestoreBackupSet replaces the files, then turns them back on.
 */
#include "migration/broken_tables.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>

#include "installation/env.h"
#include "migration/data_module_impl.h"
#include "migration/exclusive_access.h"
#include "migration/step_frame.h"

namespace tb {
namespace {

using sp::Op;

// Views have no pages of their own; page type 4 is a pointer page.
const SqlLines kWithoutPages = {
    "SELECT TRIM(r.RDB$RELATION_NAME)",
    "FROM RDB$RELATIONS r",
    "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 AND r.RDB$VIEW_BLR IS NULL",
    "AND NOT EXISTS (SELECT 1 FROM RDB$PAGES p",
    "  WHERE p.RDB$RELATION_ID = r.RDB$RELATION_ID AND p.RDB$PAGE_TYPE = 4)",
    "ORDER BY 1"};

// A table counts here when RDB$FORMAT is null or RDB$FORMATS has no row for it. Views are left
// out, as in the query above.
const SqlLines kWithoutFormat = {
    "SELECT TRIM(r.RDB$RELATION_NAME)",
    "FROM RDB$RELATIONS r",
    "WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 AND r.RDB$VIEW_BLR IS NULL",
    "AND (r.RDB$FORMAT IS NULL OR NOT EXISTS (SELECT 1 FROM RDB$FORMATS f",
    "  WHERE f.RDB$RELATION_ID = r.RDB$RELATION_ID))",
    "ORDER BY 1"};

// A failure leaves the read to the caller's closing of the connection.
std::vector<std::string> Names(TDM1& dm, const SqlLines& sql) {
  const std::vector<SqlRow> rows = dm.QueryRead(sql);
  // The read is committed as soon as its rows are in hand, so no catalogue read stays open between
  // questions.
  dm.CommitRead();
  std::vector<std::string> names;
  for (const SqlRow& row : rows) names.push_back(AsText(row.at(0)));
  return names;
}

std::set<std::string> TablesOf(SpDb db, int level, Op::Kind kind) {
  std::set<std::string> tables;
  for (const StepRow& row : AllSteps()) {
    // Every step at or above `level` counts as pending. The set removes duplicates when several
    // steps name the same upper-case table.
    if (row.requiredLevel < level) continue;
    for (std::span<const Op> group : sp::PromisedBy(row, db)) {
      for (const Op& op : group) {
        if (op.kind == kind) tables.insert(UpperAZ(op.table));
      }
    }
  }
  return tables;
}

}  // namespace

std::vector<std::string> TablesWithoutPages(TDM1& dm) {
  return Names(dm, kWithoutPages);
}

std::vector<std::string> TablesWithoutFormat(TDM1& dm) {
  return Names(dm, kWithoutFormat);
}

std::set<std::string> TablesDroppedFrom(SpDb db, int level) {
  return TablesOf(db, level, Op::Kind::TableDelete);
}

std::set<std::string> TablesCreatedIn(SpDb db, int level) {
  return TablesOf(db, level, Op::Kind::TableAdd);
}

std::string SkipDataPattern(const std::vector<std::string>& tables) {
  // In SIMILAR TO "_" is any character: K_PRICE would leave out KAPRICE too.
  // Every character but a letter or digit goes in brackets of its own.
  std::string pattern;
  for (const std::string& table : tables) {
    if (!pattern.empty()) pattern += '|';
    for (const char c : table) {
      // The char is cast to unsigned char because isalnum is undefined for negative values. For
      // example, {"K_PRICE", "AB"} gives "K[_]PRICE|AB".
      if (std::isalnum(static_cast<unsigned char>(c))) {
        pattern += c;
      } else {
        pattern += std::string("[") + c + "]";
      }
    }
  }
  return pattern;
}

std::optional<std::string> LatestRestoreCommand() {
  const std::vector<ExistingSet> sets = ExistingBackupSets();
  // Sets come oldest first, so the walk from the back finds the newest complete one. Only its
  // folder is passed on.
  for (auto set = sets.rbegin(); set != sets.rend(); ++set) {
    if (set->complete) return RestoreCommand(BackupSet{set->folder, {}, std::nullopt});
  }
  return std::nullopt;
}

std::vector<std::string> RepairTablesWithoutPages(int release,
                                                  const std::optional<BackupSet>& made) {
  std::vector<PlannedBackup> broken;
  for (const PlannedBackup& p : PlanBackups(release)) {
    if (!p.withoutPages.empty()) broken.push_back(p);
  }
  // With no broken database, no backup is made and the keepers stay as they are.
  if (broken.empty()) return {};
  BackupSet source;
  if (made) {
    source = *made;
    // The run's set may hold databases with no broken tables. Only entries whose name is among the
    // broken ones are restored.
    std::erase_if(source.entries, [&](const BackupEntry& e) {
      return std::none_of(broken.begin(), broken.end(),
                          [&](const PlannedBackup& p) { return p.name == e.name; });
    });
  } else {
    source = MakeBackup(broken);
  }
  // The restore replaces the files: nothing of this run may hold them, and
  // no keeper may be opened on the restored copies beside them.
  TDM1::KeepDatabasesOpen(false);
  ReleaseKeptDatabases();
  std::vector<std::string> lines;
  try {
    lines = RestoreBackupSet(source);
  } catch (...) {
    TDM1::KeepDatabasesOpen(true);
    throw;
  }
  TDM1::KeepDatabasesOpen(true);
  SecureDatabases(release);
  for (const PlannedBackup& p : broken) {
    std::string tables;
    // The names are joined with ", ", as in "A, B".
    for (const std::string& t : p.withoutPages) tables += (tables.empty() ? "" : ", ") + t;
    lines.push_back(
        fmt::format("{}: таблицы без страниц данных ({}) восстановлены пустыми, "
                    "их удаляет обновление",
                    p.name, tables));
  }
  return lines;
}

}  // namespace tb
