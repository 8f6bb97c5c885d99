// The checks before the first change of a run: what would make the chain
// fail half-way, found while nothing has been changed yet. Each database
// that a pending step will change is opened and asked; nothing is written.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "migration/steps/step_table.h"

namespace tb {

// 255 format versions per table; the change that would make the 256th fails.
inline constexpr int kMaxFormats = 255;
// Room left beyond a database's backup on its volume, and beyond the whole
// set on the backup folder's: the chain's own growth (new tables, copied rows).
inline constexpr std::uint64_t kSpaceMargin = 16u << 20;

struct Verdict {
  enum class Check {
    Access,     // other attachments (the run waits a bounded time for them)
    Catalogue,  // what the check after the chain would reject that the chain leaves
    Formats,    // format-version headroom of the tables the pending steps alter
    Level,      // a database above this updater's level (a later release's)
    Path,       // a database's path the client cannot pass on
    Structure,  // the on-disk structure the engine can alter
    Server,     // the server's version
    Space,      // free space for the backup and the chain's growth
    Tables,     // tables a kill left without pages or without a format
  };
  Check check;
  std::string database;  // "BaseDb"; empty for the server and the backup folder
  std::string path;      // the database's, the backup folder's; the server's name
  bool ok = true;
  std::string text;  // what was found; when not ok, also what to do
};

// The verdicts for a run up to `release`; `withBackup`: the run makes a
// backup, so its folder's volume is checked too. Attachments are looked at
// once, without waiting. None when no database is to change and none stands
// above `release`.
std::vector<Verdict> Preflight(int release, bool withBackup);
// The same through a module of the caller's (the plan's, which only looks).
std::vector<Verdict> Preflight(TDM1& dm, int release, bool withBackup);

// True when no verdict refuses; the others' attachments are the run's to
// wait for, so only `countAccess` makes them refuse.
bool PreflightPasses(const std::vector<Verdict>& verdicts, bool countAccess);

// The verdicts one line per database (and one for the server and the backup
// folder), for the report and the terminal.
std::vector<std::string> VerdictLines(const std::vector<Verdict>& verdicts);

// The refusing verdicts' texts, one a line (lineEnd between them).
std::string RefusalText(const std::vector<Verdict>& verdicts, bool countAccess,
                        const std::string& lineEnd);

// A size as the verdicts write it: "67 байт", "12.3 КБ", "12.3 МБ", "1.5 ГБ".
std::string SizeText(std::uint64_t bytes);

// The formats that the pending steps add to each
// table of database `db` at `level`, counted as each ADD, DROP and type
// change commits on its own (the most they can add). Upper-case names.
struct FormatsAdded {
  std::string table;
  int formats = 0;
};
std::vector<FormatsAdded> PendingFormats(SpDb db, int level);

}  // namespace tb
