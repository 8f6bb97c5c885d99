/*
 * Makes, checks, restores and prunes backup sets of this installation's databases. MakeBackup
 * creates a fresh set folder under BackupRoot. For each planned database it counts constraints,
 * privileges and rows, runs the server's backup, sums the file with CRC-32, and writes the
 * manifest last. CheckedBackupSet reads a set's manifest and refuses it for any of these: another
 * installation, duplicate or foreign entries, or files that differ from it. RestoreBackupSet
 * restores every file beside its database and checks each one; only after all pass does it swap
 * the files in. ExistingBackupSets and RemoveOldBackupSets pick and delete the older sets of this
 * installation by the order of their folder names.
 */
#include "migration/backup.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "fbclient/firebird.h"
#include "installation/env.h"
#include "installation/run_report.h"
#include "migration/broken_tables.h"
#include "migration/data_module_impl.h"
#include "migration/exclusive_access.h"
#include "migration/preflight.h"
#include "migration/step_frame.h"
#include "migration/verification.h"

namespace tb {

void TDM1::BackupDatabase(const std::string& path, const std::string& file,
                          const ServiceLines& line, const std::string& skipData) {
  // Attaches to the service manager of the host the run was given, with dm's credentials; the
  // service reads path and writes file on its own side, feeding its output lines to line as it
  // goes.
  auto service = fb::Service::Attach(fb::ServiceManagerName(env().FirebirdHost), d_->credentials);
  service.Backup(path, file, line, skipData);
}

// replace lets the service overwrite an existing file at path; RestoreRestoreSet uses it on the
// ".restoring" file, never on the database itself.
void TDM1::RestoreDatabase(const std::string& file, const std::string& path, bool replace,
                           const ServiceLines& line) {
  auto service = fb::Service::Attach(fb::ServiceManagerName(env().FirebirdHost), d_->credentials);
  service.Restore(file, path, replace, line);
}

namespace {

namespace fs = std::filesystem;

// The first manifests had neither the installation nor the counts; they
// still read.
constexpr const char* kManifestHeaderV1 = "upgrade_7_12_h backup set 1";
// Written by ManifestText; ParseManifest also takes the first header, and only this one brings the
// installation line and the counts' lines.
constexpr const char* kManifestHeader = "upgrade_7_12_h backup set 2";
// Beside the database while it is restored, until every database of the set
// has been restored and checked.
constexpr const char* kRestoringSuffix = ".restoring";

// Paths are UTF-8 throughout; the standard library would take a narrow
// string in the system's code page on Windows.
fs::path FsPath(const std::string& utf8) {
  // Copies the bytes unchanged into a u8string, so fs::path reads them as UTF-8 and not in the
  // code page.
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

// The inverse of FsPath: the path's UTF-8 bytes as a plain string.
std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// Size and CRC-32 of a backup file, as recorded in the manifest and compared again in
// CheckedBackupSet.
struct FileSum {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
};

// The backup file as this workstation reads it; nullopt when it cannot.
std::optional<FileSum> SumOf(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  // Read in 1 MiB pieces: a backup can be far larger than memory allows.
  std::vector<char> buffer(1u << 20);
  uLong crc = crc32(0L, Z_NULL, 0);
  FileSum sum;
  // The last, short read fails but still has gcount() bytes, so the condition also takes it; the
  // loop ends when a read brings nothing.
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    const auto n = static_cast<uInt>(in.gcount());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), n);
    sum.size += n;
  }
  // End of file sets failbit too; only bad() marks a read that broke off, which must not pass for
  // a whole file.
  if (in.bad()) return std::nullopt;
  sum.crc32 = static_cast<std::uint32_t>(crc);
  return sum;
}

std::uint64_t DatabaseBytes(TDM1& dm) {
  // The database's size as its page count times its page size, from the monitoring table; a
  // negative result is taken as 0.
  const auto rows = dm.QueryRead({"SELECT MON$PAGES * MON$PAGE_SIZE", "FROM MON$DATABASE"});
  dm.CommitRead();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, AsInteger(FirstField(rows))));
}

// Year in four digits, the rest in two, zero-padded: the fixed width makes names sort by time and
// is the pattern SetOrder checks.
std::string SetName(const platform::LocalDateTime& t) {
  return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", t.year, t.month, t.day, t.hour,
                     t.minute, t.second);
}

// A new set folder: two runs within a second get two.
std::string NewSetFolder() {
  const std::string root = BackupRoot();
  const std::string name = SetName(env().Clock->Now());
  std::string folder = root + name;
  // A second set in the same second gets "_2", then "_3", until a name is free; SetOrder reads
  // these numbers back.
  for (int n = 2; env().Files->DirectoryExists(folder); ++n)
    folder = root + name + "_" + std::to_string(n);
  if (!env().Files->ForceDirectories(folder)) {
    throw BackupFailed(fmt::format(
        "Резервная копия не сделана: папка {} не создана\r"
        "Укажите другую папку (--backup-folder) или запустите без резервной копии (--no-backup)",
        folder));
  }
  // Callers append file names directly, so the folder ends with its separator.
  return folder + "/";
}

// Removes only the files this run wrote, so anything else put in the folder survives.
void RemoveSet(const BackupSet& set, const std::vector<std::string>& files) {
  for (const std::string& file : files) env().Files->RemoveFile(set.folder + file);
  std::error_code ec;
  // Fails without effect while other files remain; the error is dropped on purpose through ec.
  fs::remove(FsPath(set.folder), ec);  // only when nothing else is in it
}

// A table's name on a manifest line: Firebird lets a quoted name hold the
// manifest's separators.
std::string Escaped(const std::string& name) {
  // Percent-encodes the manifest's separators and the percent sign itself, so the encoding can be
  // undone: a name holding a tab, "A<tab>B", becomes "A%09B". CountsOf keys its rows with the same
  // form, so recorded and restored counts compare alike.
  std::string out;
  for (char c : name) {
    if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
      out += fmt::format("%{:02X}", static_cast<unsigned char>(c));
    } else {
      out += c;
    }
  }
  return out;
}

std::string ManifestText(const BackupSet& set) {
  std::string text = std::string(kManifestHeader) + "\n";
  // A set without an installation number records 0.
  text += fmt::format("installation\t{}\n", set.installation.value_or(0));
  for (const BackupEntry& e : set.entries) {
    text += fmt::format("{}\t{}\t{}\t{}\t{:08x}\t{}\n", e.name, e.path, e.level, e.size, e.crc32,
                        e.file);
    // Every entry must carry counts (value() throws otherwise); MakeBackup always fills them.
    const DatabaseCounts& counts = e.counts.value();
    text += fmt::format("constraints\t{}\nprivileges\t{}\n", counts.constraints, counts.privileges);
    for (const auto& [table, rows] : counts.rows)
      text += fmt::format("rows\t{}\t{}\n", table, rows);
  }
  text += fmt::format("end\t{}\n", set.entries.size());
  return text;
}

// The manifest is what marks a set finished for LatestSet and ExistingBackupSets, so it is written
// only after every backup file is summed.
void WriteManifest(const BackupSet& set) {
  auto file = env().Files->CreateAtomic(set.folder + kManifestName);
  const std::string text = ManifestText(set);
  file->Append(text.data(), text.size());
  file->Commit();
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  for (;;) {
    const auto tab = line.find('\t', start);
    // Without a further tab, substr takes the rest of the line; an empty line gives one empty
    // field, two adjacent tabs an empty field between them.
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

// Parses the whole text as an unsigned number in base, nullopt otherwise; "00ff" in base 16 gives
// 255.
template <class T>
std::optional<T> Number(const std::string& text, int base = 10) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  try {
    const unsigned long long value = std::stoull(text, &used, base);
    // stoull accepts a sign and wraps "-1" to the largest value, so a leading sign is refused
    // here, as are trailing characters.
    if (used != text.size() || text.front() == '-' || text.front() == '+') return std::nullopt;
    return static_cast<T>(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The manifest's entries; nullopt when it is not whole (a line missing, a
// field that does not read, the closing count not the number of entries).
struct Manifest {
  // Only the counted (second) header carries it; the first leaves it empty.
  std::optional<std::int64_t> installation;
  std::vector<BackupEntry> entries;
};

// The counts' lines of a manifest, after their entry's line; false when one
// does not read.
bool ParseCounts(const std::vector<std::string>& f, std::vector<BackupEntry>& entries) {
  // A counts' line needs an entry before it that was opened with counts, which happens only under
  // the second header.
  if (entries.empty() || !entries.back().counts) return false;
  DatabaseCounts& counts = *entries.back().counts;
  if (f.size() == 3 && f[0] == "rows") {
    const auto rows = Number<std::uint64_t>(f[2]);
    // A table named twice for one entry makes the manifest unreadable; emplace reports the
    // duplicate.
    return rows && !f[1].empty() && counts.rows.emplace(f[1], *rows).second;
  }
  // constraints and privileges take two fields each; a repeated line of either overwrites the
  // earlier value.
  const auto number = f.size() == 2 ? Number<std::uint64_t>(f[1]) : std::nullopt;
  if (number && f[0] == "constraints") counts.constraints = *number;
  if (number && f[0] == "privileges") counts.privileges = *number;
  return number && (f[0] == "constraints" || f[0] == "privileges");
}

// Reads header, installation line (second header only), then entry lines of six fields; under the
// second header any other line is a counts' line of the last entry. The text must end with
// "end<tab>N", where N is the number of entries, at least one. Nothing may follow. Example: the
// first header, one entry line and "end<tab>1" give one entry without counts.
std::optional<Manifest> ParseManifest(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || (line != kManifestHeader && line != kManifestHeaderV1))
    return std::nullopt;
  // counted decides both whether the installation line is required and whether lines other than
  // entries may appear.
  const bool counted = line == kManifestHeader;
  Manifest manifest;
  if (counted) {
    if (!std::getline(in, line)) return std::nullopt;
    const auto f = Fields(line);
    manifest.installation =
        f.size() == 2 && f[0] == "installation" ? Number<std::int64_t>(f[1]) : std::nullopt;
    if (!manifest.installation) return std::nullopt;
  }
  std::vector<BackupEntry>& entries = manifest.entries;
  while (std::getline(in, line)) {
    const auto f = Fields(line);
    // Checked before entry lines, since an "end" line has two fields and could otherwise be read
    // as counts.
    if (f.size() == 2 && f[0] == "end") {
      const auto count = Number<std::size_t>(f[1]);
      std::string rest;
      // Anything after the end line, even an empty line, makes the manifest unfinished.
      if (!count || *count != entries.size() || entries.empty() || std::getline(in, rest))
        return std::nullopt;
      return manifest;
    }
    if (counted && f.size() != 6) {
      if (!ParseCounts(f, entries)) return std::nullopt;
      continue;
    }
    if (f.size() != 6) return std::nullopt;
    const auto level = Number<int>(f[2]);
    const auto size = Number<std::uint64_t>(f[3]);
    // The CRC is written as eight hex digits by ManifestText.
    const auto crc = Number<std::uint32_t>(f[4], 16);
    // A file name that leads out of the set's folder is no part of the set.
    if (!level || !size || !crc || f[0].empty() || f[1].empty() || f[5].empty() ||
        f[5].find_first_of("/\\") != std::string::npos || f[5] == "..")
      return std::nullopt;
    entries.push_back({f[0], f[1], *level, *size, *crc, f[5], std::nullopt});
    // Each entry of a counted manifest starts with empty counts that the following lines fill.
    if (counted) entries.back().counts.emplace();
  }
  // Reaching the end of the text without an "end" line means the manifest was cut short.
  return std::nullopt;
}

// An empty folder stays empty; a backslash is accepted as an ending separator as well.
std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// The place of a folder among the sets, when its name is one NewSetFolder
// gives: its date-time, then its number within the second (1 for none).
std::optional<std::pair<std::string, int>> SetOrder(const std::string& name) {
  // Each '0' stands for any digit; every other character must match exactly.
  static const std::string kPattern = "0000-00-00_00-00-00";
  if (name.size() < kPattern.size()) return std::nullopt;
  for (std::size_t i = 0; i < kPattern.size(); ++i) {
    const bool digit = name[i] >= '0' && name[i] <= '9';
    if (kPattern[i] == '0' ? !digit : name[i] != kPattern[i]) return std::nullopt;
  }
  if (name.size() == kPattern.size()) return std::make_pair(name, 1);
  // At most nine characters after the underscore, so the number fits in an int.
  const auto n = name[kPattern.size()] == '_' && name.size() <= kPattern.size() + 10
                     ? Number<int>(name.substr(kPattern.size() + 1))
                     : std::nullopt;
  // Only numbers from 2 up without a leading zero are ones NewSetFolder gives: "_1" and "_02" are
  // passed over.
  if (!n || *n < 2 || name[kPattern.size() + 1] == '0') return std::nullopt;
  // Pairs compare by stamp first, then by number, so "_10" comes after "_9", where a plain name
  // sort would put it before.
  return std::make_pair(name.substr(0, kPattern.size()), *n);
}

// No manifest, one that cannot be read, and one that does not parse all give nullopt.
std::optional<Manifest> ManifestOf(const std::string& folder) {
  try {
    const auto text = platform::ReadWholeFile(folder + kManifestName);
    if (text) return ParseManifest(*text);
  } catch (const std::exception&) {
    // A manifest that cannot be read makes no set to restore.
  }
  return std::nullopt;
}

std::vector<std::string> SetNames() {
  std::vector<std::string> names;
  std::error_code ec;
  // An error while listing ends the list quietly; only directories are taken.
  for (fs::directory_iterator it(FsPath(BackupRoot()), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_directory(ec)) names.push_back(Utf8(it->path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The latest set that MakeBackup made and finished: a folder of its naming
// with a whole manifest. Any other folder (a backup interrupted, a name
// that only sorts last) is passed over.
std::optional<std::string> LatestSet() {
  // Order comes from SetOrder, not from the name sort. The installation is not checked here:
  // CheckedBackupSet refuses a set of another one.
  const std::string root = BackupRoot();
  std::optional<std::pair<std::string, int>> latest;
  std::string folder;
  for (const std::string& name : SetNames()) {
    const auto order = SetOrder(name);
    // A set is taken only when it is at least as late as the best so far and its manifest parses.
    if (!order || (latest && *order < *latest) || !ManifestOf(root + name + "/")) continue;
    latest = order;
    folder = root + name + "/";
  }
  if (!latest) return std::nullopt;
  return folder;
}

// The constraints, privileges and rows of every table of the database open
// in dm, read in one snapshot. A table without pages is not read (any read
// of it is a bugcheck that can take the engine down): the backup leaves its
// rows out, so it has none in the set.
DatabaseCounts CountsOf(TDM1& dm, const std::vector<std::string>& withoutPages = {}) {
  // Only user tables: a system flag of 0 or null.
  const std::string userTables = "COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0";
  DatabaseCounts counts;
  counts.constraints = static_cast<std::uint64_t>(AsInteger(FirstField(
      dm.QueryRead({"SELECT COUNT(*) FROM RDB$RELATION_CONSTRAINTS c JOIN RDB$RELATIONS r",
                    "ON r.RDB$RELATION_NAME = c.RDB$RELATION_NAME WHERE " + userTables}))));
  counts.privileges = static_cast<std::uint64_t>(AsInteger(FirstField(
      dm.QueryRead({"SELECT COUNT(*) FROM RDB$USER_PRIVILEGES p JOIN RDB$RELATIONS r",
                    "ON r.RDB$RELATION_NAME = p.RDB$RELATION_NAME WHERE " + userTables}))));
  // Views and external tables hold no rows of their own in a backup, so only base tables are
  // counted.
  const auto tables = dm.QueryRead({"SELECT TRIM(TRAILING FROM r.RDB$RELATION_NAME)",
                                    "FROM RDB$RELATIONS r WHERE " + userTables,
                                    "AND r.RDB$VIEW_BLR IS NULL AND r.RDB$EXTERNAL_FILE IS NULL"});
  for (const SqlRow& row : tables) {
    const std::string name = AsText(row.at(0));
    // Recorded as 0: the backup leaves their data out, so a restore has none to compare.
    if (std::find(withoutPages.begin(), withoutPages.end(), name) != withoutPages.end()) {
      counts.rows[Escaped(name)] = 0;
      continue;
    }
    std::string quoted;
    // Double quotes in the name are doubled so the quoted identifier takes the exact name, mixed
    // case included.
    for (char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    counts.rows[Escaped(name)] = static_cast<std::uint64_t>(
        AsInteger(FirstField(dm.QueryRead({"SELECT COUNT(*) FROM \"" + quoted + "\""}))));
  }
  // All counts come from one read transaction, ended here.
  dm.CommitRead();
  return counts;
}

// What differs between the restored database and what its backup recorded;
// empty when nothing does.
std::string CountsDiffer(const DatabaseCounts& recorded, const DatabaseCounts& restored) {
  if (restored.constraints != recorded.constraints)
    return fmt::format("ограничений {} вместо {}", restored.constraints, recorded.constraints);
  if (restored.privileges != recorded.privileges)
    return fmt::format("прав {} вместо {}", restored.privileges, recorded.privileges);
  for (const auto& [table, rows] : recorded.rows) {
    const auto found = restored.rows.find(table);
    if (found == restored.rows.end()) return "нет таблицы " + table;
    if (found->second != rows)
      return fmt::format("в таблице {} строк {} вместо {}", table, found->second, rows);
  }
  for (const auto& [table, rows] : restored.rows) {
    if (!recorded.rows.count(table)) return "лишняя таблица " + table;
  }
  return "";
}

// The entry is one of this installation's databases, as this run's
// catalogue resolves them (its name and its path), and that database is a
// regular file or none: a restore replaces nothing else.
std::string NotOurs(const BackupEntry& e) {
  // Looked up by name; a name no database of this installation has falls through to the refusal at
  // the end.
  for (SpDb db : kSpDbOrder) {
    if (SpDbName(db) != e.name) continue;
    // The path must equal the catalogue's exactly, or the restore could write over a file the
    // installation does not use.
    if (SpDbPath(db) != e.path) {
      return fmt::format("{}: в описи {}, у этой установки {}", e.name, e.path,
                         SpDbPath(db).empty() ? std::string("не задана") : SpDbPath(db));
    }
    std::error_code ec;
    // symlink_status does not follow a link, so a link at the database's place is seen as one; a
    // missing file is allowed, since the restore creates it.
    const auto status = fs::symlink_status(FsPath(e.path), ec);
    if (!ec && status.type() != fs::file_type::regular && status.type() != fs::file_type::not_found)
      return fmt::format("{}: {} не обычный файл (ссылка или особый файл)", e.name, e.path);
    return "";
  }
  return fmt::format("{} ({}) не база данных этой установки", e.name, e.path);
}

// Removes the ".restoring" file of every entry, whether or not this run got to make it.
void RemoveRestoring(const BackupSet& set) {
  for (const BackupEntry& e : set.entries) env().Files->RemoveFile(e.path + kRestoringSuffix);
}

// The service's lines on the label, one every quarter second at most: a
// large database gives thousands, and a terminal that is no screen prints
// each label on a line of its own.
TDM1::ServiceLines ProgressLabel(const std::string& prefix) {
  env().Ui->ShowStepText(prefix);
  auto shown = std::chrono::steady_clock::now();
  return [prefix, shown](const std::string& line) mutable {
    const auto now = std::chrono::steady_clock::now();
    if (now - shown < std::chrono::milliseconds(250)) return;
    shown = now;
    env().Ui->ShowStepText(prefix + ": " + line);
  };
}

// Called only before the swap, so no database has been touched when it throws.
[[noreturn]] void RestoreRefused(const BackupSet& set, const std::string& why) {
  RemoveRestoring(set);
  throw NothingRestored("Восстановление невозможно\r" + why + "\rБазы данных не изменены");
}

}  // namespace

// A --backup-folder value wins and gets its separator; otherwise a "backup" folder inside the Info
// folder.
std::string BackupRoot() {
  if (!env().BackupFolder.empty()) return WithSlash(env().BackupFolder);
  return env().Setting.Dir.DirInfo + "backup/";
}

std::vector<PlannedBackup> PlanBackups(int release) {
  TDM1 dm;
  return PlanBackups(dm, release);
}

// ForEachDatabaseToChange gives each database with its level; only those NeedsBackup accepts are
// planned.
std::vector<PlannedBackup> PlanBackups(TDM1& dm, int release) {
  std::vector<PlannedBackup> plan;
  ForEachDatabaseToChange(dm, release, [&](SpDb db, int level) {
    PlannedBackup p = PlannedFor(dm, db, level);
    if (NeedsBackup(dm, db, p, release)) plan.push_back(std::move(p));
  });
  return plan;
}

bool NeedsBackup(TDM1& dm, SpDb db, const PlannedBackup& p, int release) {
  // Below the release the database will be changed, so it is always backed up.
  if (p.level < release) return true;
  // At the release it is still backed up when it has tables without pages or its level's data is
  // not settled.
  if (!p.withoutPages.empty() || !sp::DataOfLevelSettled(dm, db, p.level)) return true;
  // Otherwise only a catalogue that differs from the expected one, or a check that fails, calls
  // for a backup.
  try {
    return !VerifyCatalogue(dm, db).differences.empty();
  } catch (const std::exception&) {
    // Ends the read transaction the failed check left open before dm is used again.
    CommitReadQuietly(dm);
    return true;
  }
}

// Size and tables without pages come from the database open in dm.
PlannedBackup PlannedFor(TDM1& dm, SpDb db, int level) {
  return {std::string(SpDbName(db)), SpDbPath(db), level, DatabaseBytes(dm),
          TablesWithoutPages(dm)};
}

BackupSet MakeBackup(const std::vector<PlannedBackup>& plan) {
  // The set folder exists from here on; any failure below removes what was written into it.
  BackupSet set{NewSetFolder(), {}, env().InstallationNumber};
  std::vector<std::string> written;
  try {
    TDM1 dm;
    for (const PlannedBackup& p : plan) {
      const std::string file = p.name + ".fbk";
      const std::string target = set.folder + file;
      // Listed before the backup runs, so a file the service left half written is removed too.
      written.push_back(file);
      // Others are kept out of the database meanwhile (SecureDatabases): the
      // backup holds what is counted here.
      DatabaseCounts counts;
      try {
        // The counting connection closes at the end of this block, before the service backs the
        // database up.
        CloseGuard close(dm);
        if (!dm.OpenDataBase(p.path))
          throw std::runtime_error("база данных не открылась: " + dm.WhyNotOpened());
        // Counted before the backup; with others kept out meanwhile, the numbers stand for the
        // backup's content.
        counts = CountsOf(dm, p.withoutPages);
      } catch (const std::exception& e) {
        throw BackupFailed(
            fmt::format("Резервная копия {} ({}) не сделана:\r{}", p.name, p.path, e.what()));
      }
      try {
        // Tables without pages are passed as a pattern whose data the backup leaves out.
        dm.BackupDatabase(p.path, target, ProgressLabel(" Резервная копия " + p.name),
                          SkipDataPattern(p.withoutPages));
      } catch (const std::exception& e) {
        throw BackupFailed(
            fmt::format("Резервная копия {} ({}) не сделана:\r{}", p.name, p.path, e.what()));
      }
      // The service writes target on the server's side; reading it here proves the same path
      // reaches this workstation, which the restore and the checks need.
      const auto sum = SumOf(target);
      if (!sum) {
        throw BackupFailed(fmt::format(
            "Резервная копия {} не читается с этого компьютера: {}\r"
            "Укажите папку, доступную серверу и этому компьютеру по одному пути (--backup-folder)",
            p.name, target));
      }
      set.entries.push_back({p.name, p.path, p.level, sum->size, sum->crc32, file, counts});
    }
    WriteManifest(set);
  } catch (const BackupFailed&) {
    // Removes the files written and the folder if empty, then passes the failure on unchanged.
    RemoveSet(set, written);
    throw;
  } catch (const std::exception& e) {
    // Any other failure is wrapped in BackupFailed with its text.
    RemoveSet(set, written);
    throw BackupFailed(std::string("Резервная копия не сделана:\r") + e.what());
  }
  return set;
}

// An empty folder means the latest finished set. A folder that exists is taken as given. Anything
// else is a name under BackupRoot, and a bare name shows its full path in the message.
BackupSet CheckedBackupSet(const std::string& folder) {
  BackupSet set;
  if (folder.empty()) {
    const auto latest = LatestSet();
    if (!latest) throw BackupFailed("Резервных копий нет в " + BackupRoot());
    set.folder = *latest;
  } else if (env().Files->DirectoryExists(folder)) {
    set.folder = WithSlash(folder);
  } else {
    set.folder = BackupRoot() + WithSlash(folder);
    if (!env().Files->DirectoryExists(set.folder)) {
      const bool named = folder.find_first_of("/\\") == std::string::npos;
      throw BackupFailed("Резервной копии нет: нет папки " + (named ? set.folder : folder));
    }
  }
  const std::string manifest = set.folder + kManifestName;
  std::optional<std::string> text;
  try {
    text = platform::ReadWholeFile(manifest);
  } catch (const std::exception& e) {
    throw BackupFailed(std::string("Опись резервной копии не прочитана: ") + e.what());
  }
  if (!text) throw BackupFailed("Резервная копия неполная: нет описи " + manifest);
  // A manifest that does not parse is reported as unfinished, like one cut short.
  auto parsed = ParseManifest(*text);
  if (!parsed) throw BackupFailed("Резервная копия неполная: опись " + manifest + " не закончена");
  const auto refused = [&](const std::string& why) {
    return BackupFailed("Восстановление невозможно: резервная копия " + set.folder +
                        " не этой установки\r" + why + "\rБазы данных не изменены");
  };
  // First-header manifests carry no installation and skip this check.
  if (parsed->installation && *parsed->installation != env().InstallationNumber) {
    throw refused(fmt::format("Опись сделана для установки {}, это установка {}",
                              *parsed->installation, env().InstallationNumber));
  }
  std::vector<BackupEntry>& entries = parsed->entries;
  // Each entry is compared with those before it: two entries with one name or one path would
  // restore one database twice.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (entries[j].name == entries[i].name || entries[j].path == entries[i].path)
        throw refused(entries[i].name + " (" + entries[i].path + ") дважды в описи");
    }
    if (const std::string why = NotOurs(entries[i]); !why.empty()) throw refused(why);
  }
  // Every file is summed from this workstation and must match the manifest in size and CRC before
  // anything is restored.
  for (const BackupEntry& e : entries) {
    const std::string file = set.folder + e.file;
    const auto sum = SumOf(file);
    if (!sum) throw BackupFailed("Резервная копия неполная: нет файла " + file);
    if (sum->size != e.size || sum->crc32 != e.crc32)
      throw BackupFailed("Резервная копия повреждена: файл " + file + " не совпадает с описью");
  }
  // entries is moved into the set only after every check passed.
  set.entries = std::move(entries);
  set.installation = parsed->installation;
  return set;
}

// Restores into "<database>.restoring" files first and checks each one. A restore that did not
// finish, a wrong level, or counts that differ all refuse the set. Only then are all of them
// swapped in. Entries are handled in manifest order.
std::vector<std::string> RestoreBackupSet(const BackupSet& set) {
  TDM1 dm;
  // The databases themselves are not opened until the swap: a set refused
  // leaves them as they were, byte for byte.
  for (const BackupEntry& e : set.entries) {
    const std::string restoring = e.path + kRestoringSuffix;
    // A leftover ".restoring" file that cannot be removed refuses the set before the service is
    // asked.
    if (!env().Files->RemoveFile(restoring)) RestoreRefused(set, "не удалён файл " + restoring);
    // The database's folder may not exist yet, when the database itself is missing.
    env().Files->ForceDirectories(Utf8(FsPath(e.path).parent_path()));
    try {
      dm.RestoreDatabase(set.folder + e.file, restoring, true,
                         ProgressLabel(" Восстановление " + e.name));
    } catch (const std::exception& ex) {
      RestoreRefused(set,
                     e.name + " не восстановлена из " + set.folder + e.file + ":\r" + ex.what());
    }
    // The connection to the restored file closes at the end of each entry, before the next restore
    // or the swap.
    CloseGuard close(dm);
    if (!dm.OpenDataBase(restoring))
      RestoreRefused(set, e.name + " не открылась после восстановления");
    // The service brings the database online as the last act of a restore
    // it finished: one cut short stays shut down, whatever the service said.
    const bool online =
        AsInteger(FirstField(dm.QueryRead({"SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"}))) == 0;
    // The mode is read in its own transaction, ended before level and counts are read.
    dm.CommitRead();
    if (!online) {
      RestoreRefused(
          set, e.name + " восстановлена не до конца: файл " + set.folder + e.file + " неполный");
    }
    // The version record of the restored file must match the level the backup recorded.
    const int level = dm.control_Version();
    if (level != e.level) {
      RestoreRefused(
          set, fmt::format("{} восстановлена с уровнем {} вместо {}", e.name, level, e.level));
    }
    // First-header manifests have no counts: only the finished restore and the level are checked
    // for them.
    if (e.counts) {
      const std::string differs = CountsDiffer(*e.counts, CountsOf(dm));
      if (!differs.empty()) {
        RestoreRefused(set, fmt::format("{} восстановлена не такой, какой сохранена: {}\r"
                                        "Файл {} неполный",
                                        e.name, differs, set.folder + e.file));
      }
    }
  }
  // In the order of set.entries, so the callback's count of swaps done indexes the matching entry.
  std::vector<DatabaseSwap> swaps;
  for (const BackupEntry& e : set.entries) swaps.push_back({e.path, e.path + kRestoringSuffix});
  std::vector<std::string> done;
  try {
    SwapDatabaseFiles(swaps, [&](const DatabaseSwap& swap) {
      // Relies on SwapDatabaseFiles reporting swaps in the order given.
      const BackupEntry& e = set.entries.at(done.size());
      done.push_back(fmt::format("{}: {} восстановлена из {} (уровень {}{})", e.name, swap.database,
                                 set.folder + e.file, e.level,
                                 e.counts ? ""
                                          : "; опись без числа строк: проверено только "
                                            "завершение восстановления"));
    });
  } catch (const WaitEnded&) {
    // Leftover ".restoring" files are removed, and the end of the wait is passed on as it is.
    RemoveRestoring(set);
    throw;
  } catch (const std::exception& ex) {
    RemoveRestoring(set);
    // done's size is the index of the entry whose swap failed.
    const BackupEntry& e = set.entries.at(done.size());
    std::string message = "База данных " + e.path + " не заменена: " + ex.what();
    // With no swap done, no database changed; after some, the message counts them and asks for a
    // retry.
    if (done.empty()) throw NothingRestored(message + "\rБазы данных не изменены");
    throw BackupFailed(message + "\rУже восстановлены: " + std::to_string(done.size()) +
                       "\rПовторите восстановление");
  }
  return done;
}

std::string RestoreCommand(const BackupSet& set) {
  std::string folder = set.folder;
  // One trailing separator is dropped so the quoted path does not end in a backslash before the
  // quote; a lone "/" is kept.
  if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  std::string command =
      fmt::format("upgrade_7_12_h --installation-number {}", env().InstallationNumber);
  // The host is added only when the run was given one.
  if (!env().FirebirdHost.empty()) command += " --firebird-host " + env().FirebirdHost;
  return command + " --restore-backup \"" + folder + "\"";
}

// Lists every folder under BackupRoot with its size and manifest state. A set counts as ours only
// when its name is a set name, the folder is no link and its manifest names this installation.
// First-header and unfinished sets are never ours.
std::vector<ExistingSet> ExistingBackupSets(bool newSetComing) {
  std::vector<ExistingSet> sets;
  const std::string root = BackupRoot();
  std::vector<std::pair<std::pair<std::string, int>, std::size_t>> ours;
  for (const std::string& name : SetNames()) {
    ExistingSet set{root + name + "/", 0, false, std::nullopt, false, false, false};
    std::error_code ec;
    // Only regular files directly in the folder are counted; a size that cannot be read is
    // skipped.
    for (fs::directory_iterator it(FsPath(set.folder), ec), end; !ec && it != end;
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const auto size = it->file_size(ec);
      if (!ec) set.bytes += size;
    }
    const auto manifest = ManifestOf(set.folder);
    set.complete = manifest.has_value();
    if (manifest) set.installation = manifest->installation;
    const auto order = SetOrder(name);
    const bool link = fs::is_symlink(FsPath(root + name), ec);
    // An optional with no value never equals the number, so a set without a readable installation
    // is not ours.
    set.ours = order && !link && set.installation == env().InstallationNumber;
    if (set.ours) ours.emplace_back(*order, sets.size());
    sets.push_back(std::move(set));
  }
  // Oldest first; the set this run makes is the newest of all.
  std::sort(ours.begin(), ours.end());
  // max keeps at least one set, and the subtraction cannot underflow. Example: KeptBackups 3 with
  // a new set coming keeps 2; of five sets of ours, indexes 1 and 2 are removed.
  const std::size_t kept =
      static_cast<std::size_t>(std::max(env().KeptBackups, 1)) - (newSetComing ? 1 : 0);
  for (std::size_t i = 0; i < ours.size(); ++i) {
    ExistingSet& set = sets[ours[i].second];
    // The oldest set of ours is marked first and never removed.
    set.first = i == 0;
    // Removed when at least kept newer sets of ours follow it.
    set.removed = !set.first && i + kept < ours.size();
  }
  return sets;
}

std::vector<std::string> RemoveOldBackupSets() {
  std::vector<std::string> lines;
  for (const ExistingSet& set : ExistingBackupSets()) {
    if (!set.removed) continue;
    // Read again here: the file list comes from the manifest, not from the folder's content.
    const auto manifest = ManifestOf(set.folder);
    std::string why;
    std::vector<std::string> files;
    // Without a readable manifest nothing of the set is removed.
    if (!manifest) why = "опись не прочитана";
    for (const BackupEntry& e : manifest ? manifest->entries : std::vector<BackupEntry>{})
      files.push_back(e.file);
    // The manifest is the last file removed.
    files.push_back(kManifestName);
    // Any file that is a link or a special file refuses the whole set before a single file is
    // removed.
    for (const std::string& file : files) {
      std::error_code ec;
      const auto type = fs::symlink_status(FsPath(set.folder + file), ec).type();
      if (why.empty() && type != fs::file_type::regular && type != fs::file_type::not_found)
        why = file + " не обычный файл (ссылка или особый файл)";
    }
    // Stops at the first file that cannot be removed; the files before it are already gone.
    for (std::size_t i = 0; why.empty() && i < files.size(); ++i) {
      if (!env().Files->RemoveFile(set.folder + files[i])) why = "не удалён файл " + files[i];
    }
    std::error_code ec;
    // Removes the folder only when nothing else is left in it.
    if (why.empty()) fs::remove(FsPath(set.folder), ec);  // only when nothing else is in it
    // True when every file went but the folder remains, holding other files.
    const bool folderLeft = why.empty() && fs::exists(FsPath(set.folder), ec);
    // One report line per set removed or refused.
    report::Line("backup_removed", {{"folder", set.folder}, {"removed", why.empty()}});
    if (!why.empty()) {
      lines.push_back("Предупреждение: прежняя резервная копия " + set.folder +
                      " не удалена: " + why);
    } else {
      lines.push_back("Удалена прежняя резервная копия " + set.folder + " (" + SizeText(set.bytes) +
                      ")" + (folderLeft ? "; папка оставлена: в ней есть другие файлы" : ""));
    }
  }
  return lines;
}

}  // namespace tb
