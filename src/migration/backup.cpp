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
#include "migration/broken_tables.h"
#include "migration/data_module_impl.h"
#include "migration/exclusive_access.h"

namespace tb {

void TDM1::BackupDatabase(const std::string& path, const std::string& file,
                          const ServiceLines& line, const std::string& skipData) {
  auto service = fb::Service::Attach(fb::ServiceManagerName(env().FirebirdHost), d_->credentials);
  service.Backup(path, file, line, skipData);
}

void TDM1::RestoreDatabase(const std::string& file, const std::string& path, bool replace,
                           const ServiceLines& line) {
  auto service = fb::Service::Attach(fb::ServiceManagerName(env().FirebirdHost), d_->credentials);
  service.Restore(file, path, replace, line);
}

namespace {

namespace fs = std::filesystem;

constexpr const char* kManifestHeader = "upgrade_7_12_h backup set 1";
// Beside the database while it is restored, until every database of the set
// has been restored and checked.
constexpr const char* kRestoringSuffix = ".restoring";

// Paths are UTF-8 throughout; the standard library would take a narrow
// string in the system's code page on Windows.
fs::path FsPath(const std::string& utf8) {
  return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

struct FileSum {
  std::uint64_t size = 0;
  std::uint32_t crc32 = 0;
};

// The backup file as this workstation reads it; nullopt when it cannot.
std::optional<FileSum> SumOf(const std::string& path) {
  std::ifstream in(FsPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<char> buffer(1u << 20);
  uLong crc = crc32(0L, Z_NULL, 0);
  FileSum sum;
  while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
    const auto n = static_cast<uInt>(in.gcount());
    crc = crc32(crc, reinterpret_cast<const Bytef*>(buffer.data()), n);
    sum.size += n;
  }
  if (in.bad()) return std::nullopt;
  sum.crc32 = static_cast<std::uint32_t>(crc);
  return sum;
}

std::uint64_t DatabaseBytes(TDM1& dm) {
  const auto rows = dm.QueryRead({"SELECT MON$PAGES * MON$PAGE_SIZE", "FROM MON$DATABASE"});
  dm.CommitRead();
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, AsInteger(FirstField(rows))));
}

std::string SetName(const platform::LocalDateTime& t) {
  return fmt::format("{:04}-{:02}-{:02}_{:02}-{:02}-{:02}", t.year, t.month, t.day, t.hour,
                     t.minute, t.second);
}

// A new set folder: two runs within a second get two.
std::string NewSetFolder() {
  const std::string root = BackupRoot();
  const std::string name = SetName(env().Clock->Now());
  std::string folder = root + name;
  for (int n = 2; env().Files->DirectoryExists(folder); ++n)
    folder = root + name + "_" + std::to_string(n);
  if (!env().Files->ForceDirectories(folder)) {
    throw BackupFailed(fmt::format(
        "Резервная копия не сделана: папка {} не создана\r"
        "Укажите другую папку (--backup-folder) или запустите без резервной копии (--no-backup)",
        folder));
  }
  return folder + "/";
}

void RemoveSet(const BackupSet& set, const std::vector<std::string>& files) {
  for (const std::string& file : files) env().Files->RemoveFile(set.folder + file);
  std::error_code ec;
  fs::remove(FsPath(set.folder), ec);  // only when nothing else is in it
}

std::string ManifestText(const BackupSet& set) {
  std::string text = std::string(kManifestHeader) + "\n";
  for (const BackupEntry& e : set.entries) {
    text += fmt::format("{}\t{}\t{}\t{}\t{:08x}\t{}\n", e.name, e.path, e.level, e.size, e.crc32,
                        e.file);
  }
  text += fmt::format("end\t{}\n", set.entries.size());
  return text;
}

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
    fields.push_back(line.substr(start, tab - start));
    if (tab == std::string::npos) return fields;
    start = tab + 1;
  }
}

template <class T>
std::optional<T> Number(const std::string& text, int base = 10) {
  if (text.empty()) return std::nullopt;
  std::size_t used = 0;
  try {
    const unsigned long long value = std::stoull(text, &used, base);
    if (used != text.size() || text.front() == '-' || text.front() == '+') return std::nullopt;
    return static_cast<T>(value);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The manifest's entries; nullopt when it is not whole (a line missing, a
// field that does not read, the closing count not the number of entries).
std::optional<std::vector<BackupEntry>> ParseManifest(const std::string& text) {
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kManifestHeader) return std::nullopt;
  std::vector<BackupEntry> entries;
  while (std::getline(in, line)) {
    const auto f = Fields(line);
    if (f.size() == 2 && f[0] == "end") {
      const auto count = Number<std::size_t>(f[1]);
      std::string rest;
      if (!count || *count != entries.size() || entries.empty() || std::getline(in, rest))
        return std::nullopt;
      return entries;
    }
    if (f.size() != 6) return std::nullopt;
    const auto level = Number<int>(f[2]);
    const auto size = Number<std::uint64_t>(f[3]);
    const auto crc = Number<std::uint32_t>(f[4], 16);
    // A file name that leads out of the set's folder is no part of the set.
    if (!level || !size || !crc || f[0].empty() || f[1].empty() || f[5].empty() ||
        f[5].find_first_of("/\\") != std::string::npos || f[5] == "..")
      return std::nullopt;
    entries.push_back({f[0], f[1], *level, *size, *crc, f[5]});
  }
  return std::nullopt;
}

std::string WithSlash(std::string folder) {
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// The latest set folder that holds a manifest: names are date-times, so they
// sort as the sets were made. Folders without one are backups that were
// interrupted.
std::vector<std::string> SetNames() {
  std::vector<std::string> names;
  std::error_code ec;
  for (fs::directory_iterator it(FsPath(BackupRoot()), ec), end; !ec && it != end;
       it.increment(ec)) {
    if (it->is_directory(ec)) names.push_back(Utf8(it->path().filename()));
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> LatestSet() {
  const std::string root = BackupRoot();
  std::vector<std::string> names = SetNames();
  std::reverse(names.begin(), names.end());
  for (const std::string& name : names) {
    if (env().Files->FileExists(root + name + "/" + kManifestName)) return root + name + "/";
  }
  return std::nullopt;
}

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

[[noreturn]] void RestoreRefused(const BackupSet& set, const std::string& why) {
  RemoveRestoring(set);
  throw BackupFailed("Восстановление невозможно\r" + why + "\rБазы данных не изменены");
}

}  // namespace

std::string BackupRoot() {
  if (!env().BackupFolder.empty()) return WithSlash(env().BackupFolder);
  return env().Setting.Dir.DirInfo + "backup/";
}

std::vector<PlannedBackup> PlanBackups(int release) {
  TDM1 dm;
  return PlanBackups(dm, release);
}

std::vector<PlannedBackup> PlanBackups(TDM1& dm, int release) {
  std::vector<PlannedBackup> plan;
  ForEachDatabaseToChange(dm, release,
                          [&](SpDb db, int level) { plan.push_back(PlannedFor(dm, db, level)); });
  return plan;
}

PlannedBackup PlannedFor(TDM1& dm, SpDb db, int level) {
  return {std::string(SpDbName(db)), SpDbPath(db), level, DatabaseBytes(dm),
          TablesWithoutPages(dm)};
}

BackupSet MakeBackup(const std::vector<PlannedBackup>& plan) {
  BackupSet set{NewSetFolder(), {}};
  std::vector<std::string> written;
  try {
    TDM1 dm;
    for (const PlannedBackup& p : plan) {
      const std::string file = p.name + ".fbk";
      const std::string target = set.folder + file;
      written.push_back(file);
      try {
        dm.BackupDatabase(p.path, target, ProgressLabel(" Резервная копия " + p.name),
                          SkipDataPattern(p.withoutPages));
      } catch (const std::exception& e) {
        throw BackupFailed(
            fmt::format("Резервная копия {} ({}) не сделана:\r{}", p.name, p.path, e.what()));
      }
      const auto sum = SumOf(target);
      if (!sum) {
        throw BackupFailed(fmt::format(
            "Резервная копия {} не читается с этого компьютера: {}\r"
            "Укажите папку, доступную серверу и этому компьютеру по одному пути (--backup-folder)",
            p.name, target));
      }
      set.entries.push_back({p.name, p.path, p.level, sum->size, sum->crc32, file});
    }
    WriteManifest(set);
  } catch (const BackupFailed&) {
    RemoveSet(set, written);
    throw;
  } catch (const std::exception& e) {
    RemoveSet(set, written);
    throw BackupFailed(std::string("Резервная копия не сделана:\r") + e.what());
  }
  return set;
}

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
  }
  const std::string manifest = set.folder + kManifestName;
  std::optional<std::string> text;
  try {
    text = platform::ReadWholeFile(manifest);
  } catch (const std::exception& e) {
    throw BackupFailed(std::string("Опись резервной копии не прочитана: ") + e.what());
  }
  if (!text) throw BackupFailed("Резервная копия неполная: нет описи " + manifest);
  auto entries = ParseManifest(*text);
  if (!entries) throw BackupFailed("Резервная копия неполная: опись " + manifest + " не закончена");
  for (const BackupEntry& e : *entries) {
    const std::string file = set.folder + e.file;
    const auto sum = SumOf(file);
    if (!sum) throw BackupFailed("Резервная копия неполная: нет файла " + file);
    if (sum->size != e.size || sum->crc32 != e.crc32)
      throw BackupFailed("Резервная копия повреждена: файл " + file + " не совпадает с описью");
  }
  set.entries = std::move(*entries);
  return set;
}

std::vector<std::string> RestoreBackupSet(const BackupSet& set) {
  TDM1 dm;
  // The same access as a run's: no one else in a database about to be replaced.
  for (const BackupEntry& e : set.entries) {
    CloseGuard close(dm);
    if (dm.OpenDataBase(e.path)) WaitUntilAlone(dm);
  }
  for (const BackupEntry& e : set.entries) {
    const std::string restoring = e.path + kRestoringSuffix;
    if (!env().Files->RemoveFile(restoring)) RestoreRefused(set, "не удалён файл " + restoring);
    env().Files->ForceDirectories(Utf8(FsPath(e.path).parent_path()));
    try {
      dm.RestoreDatabase(set.folder + e.file, restoring, true,
                         ProgressLabel(" Восстановление " + e.name));
    } catch (const std::exception& ex) {
      RestoreRefused(set,
                     e.name + " не восстановлена из " + set.folder + e.file + ":\r" + ex.what());
    }
    CloseGuard close(dm);
    const int level = dm.OpenDataBase(restoring) ? dm.control_Version() : -1;
    if (level != e.level) {
      RestoreRefused(
          set, fmt::format("{} восстановлена с уровнем {} вместо {}", e.name, level, e.level));
    }
  }
  std::vector<std::string> done;
  for (const BackupEntry& e : set.entries) {
    std::error_code ec;
    fs::rename(FsPath(e.path + kRestoringSuffix), FsPath(e.path), ec);
    if (ec) {
      std::string message = "База данных " + e.path + " не заменена: " + ec.message();
      if (!done.empty()) message += "\rУже восстановлены: " + std::to_string(done.size());
      throw BackupFailed(message + "\rПовторите восстановление");
    }
    done.push_back(fmt::format("{}: {} восстановлена из {} (уровень {})", e.name, e.path,
                               set.folder + e.file, e.level));
  }
  return done;
}

std::string RestoreCommand(const BackupSet& set) {
  std::string folder = set.folder;
  if (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  std::string command =
      fmt::format("upgrade_7_12_h --installation-number {}", env().InstallationNumber);
  if (!env().FirebirdHost.empty()) command += " --firebird-host " + env().FirebirdHost;
  return command + " --restore-backup \"" + folder + "\"";
}

std::vector<ExistingSet> ExistingBackupSets() {
  std::vector<ExistingSet> sets;
  const std::string root = BackupRoot();
  for (const std::string& name : SetNames()) {
    ExistingSet set{root + name + "/", 0, false};
    std::error_code ec;
    for (fs::directory_iterator it(FsPath(set.folder), ec), end; !ec && it != end;
         it.increment(ec)) {
      if (!it->is_regular_file(ec)) continue;
      const auto size = it->file_size(ec);
      if (!ec) set.bytes += size;
    }
    try {
      const auto text = platform::ReadWholeFile(set.folder + kManifestName);
      set.complete = text && ParseManifest(*text).has_value();
    } catch (const std::exception&) {
      // A manifest that cannot be read makes no set to restore.
    }
    sets.push_back(std::move(set));
  }
  return sets;
}

}  // namespace tb
