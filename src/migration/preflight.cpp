#include "migration/preflight.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <span>

#include "installation/env.h"
#include "migration/backup.h"
#include "migration/broken_tables.h"
#include "migration/data_module_impl.h"
#include "migration/exclusive_access.h"
#include "migration/step_frame.h"
#include "migration/verification.h"

namespace tb {
namespace {

using sp::Op;

// The oldest on-disk structure the run can work on: the first with the
// monitoring tables (Firebird 2.1's; see kOldestServer).
constexpr int kMinOdsMajor = 11;
constexpr int kMinOdsMinor = 1;

// The volume of a folder that may not exist yet: that of its nearest
// existing parent.
std::optional<std::uint64_t> FreeSpaceAt(std::string path) {
  while (!path.empty() && !env().Files->DirectoryExists(path) && !env().Files->FileExists(path)) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    const auto cut = path.find_last_of("/\\");
    if (cut == std::string::npos) return std::nullopt;
    path.resize(cut + 1);
  }
  return path.empty() ? std::nullopt : env().Files->FreeSpace(path);
}

Verdict AccessVerdict(TDM1& dm, const PlannedBackup& p) {
  Verdict v{Verdict::Check::Access, p.name, p.path, true, "других подключений нет"};
  std::string list;
  for (const OtherAttachment& other : OthersAttached(dm)) {
    if (!list.empty()) list += ", ";
    list += other.Describe();
  }
  if (!list.empty()) {
    v.ok = false;
    v.text = fmt::format(
        "подключены: {}; установка ждёт их отключения до {} с (--wait), потом остановится "
        "без изменений",
        list, env().WaitSeconds);
  }
  return v;
}

Verdict StructureVerdict(TDM1& dm, const PlannedBackup& p) {
  const auto rows = dm.QueryRead({"SELECT MON$ODS_MAJOR, MON$ODS_MINOR", "FROM MON$DATABASE"});
  dm.CommitRead();
  const auto major = rows.empty() ? 0 : AsInteger(rows[0].at(0));
  const auto minor = rows.empty() ? 0 : AsInteger(rows[0].at(1));
  Verdict v{Verdict::Check::Structure, p.name, p.path, true,
            fmt::format("ODS {}.{}", major, minor)};
  if (major < kMinOdsMajor || (major == kMinOdsMajor && minor < kMinOdsMinor)) {
    v.ok = false;
    v.text = fmt::format(
        "структура ODS {}.{} старше {}.{}: сделайте резервную копию старой версией Firebird и "
        "восстановите её текущей (gbak -b, затем gbak -c)",
        major, minor, kMinOdsMajor, kMinOdsMinor);
  }
  return v;
}

Verdict FormatsVerdict(TDM1& dm, SpDb db, const PlannedBackup& p) {
  std::map<std::string, int> now;
  for (const SqlRow& r :
       dm.QueryRead({"SELECT TRIM(RDB$RELATION_NAME), RDB$FORMAT", "FROM RDB$RELATIONS",
                     "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"}))
    now[AsText(r.at(0))] = static_cast<int>(AsInteger(r.at(1)));
  dm.CommitRead();
  Verdict v{Verdict::Check::Formats, p.name, p.path, true, ""};
  int least = kMaxFormats;
  std::string over;
  for (const FormatsAdded& added : PendingFormats(db, p.level)) {
    const auto it = now.find(added.table);
    const int current = it == now.end() ? 0 : it->second;
    least = std::min(least, kMaxFormats - current - added.formats);
    if (current + added.formats <= kMaxFormats) continue;
    if (!over.empty()) over += ", ";
    over += fmt::format("{} ({} + {})", added.table, current, added.formats);
  }
  if (over.empty()) {
    v.text = fmt::format("запас версий формата таблиц не меньше {}", least);
  } else {
    v.ok = false;
    v.text = fmt::format(
        "таблицы превысят предел {} версий формата: {}; сделайте резервную копию базы данных и "
        "восстановите её (gbak -b, затем gbak -rep): счёт версий начнётся заново",
        kMaxFormats, over);
  }
  return v;
}

std::string Joined(const std::vector<std::string>& list) {
  std::string text;
  for (const std::string& item : list) text += (text.empty() ? "" : ", ") + item;
  return text;
}

// The catalogue as the check after the chain will judge it: what it would
// reject and no due operation changes refuses now, while nothing has
// changed; what the chain takes as it finds it is said, and goes.
Verdict CatalogueVerdict(TDM1& dm, SpDb db, const PlannedBackup& p) {
  const CatalogueFindings found = PredictCatalogue(dm, db, p.level);
  Verdict v{Verdict::Check::Catalogue, p.name, p.path, true, "каталог как ждёт обновление"};
  if (!found.warnings.empty()) v.text = "принимается как есть: " + Joined(found.warnings);
  if (!found.differences.empty()) {
    v.ok = false;
    v.text = "каталог не таков, как ждёт обновление, и установка этого не изменит: " +
             Joined(found.differences) +
             "; исправьте это (или верните базу данных из резервной копии) и запустите "
             "обновление снова";
  }
  return v;
}

// A table without pages is mended by the run only when the chain drops it
// anyway (its rows are gone with its pages); one without a format only when
// the chain creates it (it is made again). Any other stops the run here:
// only the backup made before the kill has it whole.
std::optional<Verdict> TablesVerdict(TDM1& dm, SpDb db, const PlannedBackup& p) {
  Verdict v{Verdict::Check::Tables, p.name, p.path, true, ""};
  const auto dropped = TablesDroppedFrom(db, p.level);
  const auto created = TablesCreatedIn(db, p.level);
  std::string mended, stranded;
  auto place = [&](const std::string& table, bool mends, const char* what) {
    std::string& list = mends ? mended : stranded;
    list += fmt::format("{}{} ({})", list.empty() ? "" : ", ", table, what);
  };
  for (const std::string& t : p.withoutPages) place(t, dropped.count(t) > 0, "нет страниц данных");
  for (const std::string& t : TablesWithoutFormat(dm))
    place(t, created.count(t) > 0, "нет формата");
  if (!stranded.empty()) {
    v.ok = false;
    const auto command = LatestRestoreCommand();
    v.text = fmt::format(
        "таблицы повреждены прерванным изменением: {}; восстановите базы данных из резервной "
        "копии{}",
        stranded, command ? ": " + *command : " (в " + BackupRoot() + " её нет)");
  } else if (!mended.empty()) {
    v.text = "таблицы прерванного изменения будут пересозданы обновлением: " + mended;
  } else {
    return std::nullopt;
  }
  return v;
}

Verdict SpaceVerdict(const PlannedBackup& p, bool withBackup) {
  const std::uint64_t need = (withBackup ? p.bytes : 0) + kSpaceMargin;
  Verdict v{Verdict::Check::Space, p.name, p.path, true, ""};
  const auto free = FreeSpaceAt(p.path);
  if (!free) {
    v.text = "свободное место не известно";
  } else if (*free < need) {
    v.ok = false;
    v.text = fmt::format("на диске свободно {}, нужно не меньше {}; освободите место",
                         SizeText(*free), SizeText(need));
  } else {
    v.text = "на диске свободно " + SizeText(*free);
  }
  return v;
}

Verdict BackupFolderVerdict(const std::vector<PlannedBackup>& plan) {
  std::uint64_t need = kSpaceMargin;
  for (const PlannedBackup& p : plan) need += p.bytes;
  const std::string folder = BackupRoot();
  Verdict v{Verdict::Check::Space, "", folder, true, ""};
  const auto free = FreeSpaceAt(folder);
  if (!free) {
    v.text = "свободное место не известно";
  } else if (*free < need) {
    v.ok = false;
    // Older sets are removed only after a run that succeeded: the new one
    // needs its room beside them.
    v.text = fmt::format(
        "для резервной копии свободно {}, нужно не меньше {} (прежние копии удаляются только "
        "после успешной установки); освободите место, укажите другую папку (--backup-folder) или "
        "установите без резервной копии (--no-backup)",
        SizeText(*free), SizeText(need));
  } else {
    v.text =
        fmt::format("для резервной копии нужно {}, свободно {}", SizeText(need), SizeText(*free));
  }
  return v;
}

std::optional<Verdict> ServerVerdict() {
  if (FirebirdVersion <= 0) return std::nullopt;  // not asked, or no figure in its answer
  const std::string where = env().FirebirdHost.empty() ? "встроенный" : env().FirebirdHost;
  const std::string figure = fmt::format("{}.{}", FirebirdVersion / 10, FirebirdVersion % 10);
  Verdict v{Verdict::Check::Server, "", where, true, "Firebird " + figure};
  if (FirebirdVersion < kOldestServer) {
    v.ok = false;
    v.text = fmt::format(
        "Firebird {} старше {}.{}: без таблиц мониторинга установка не может проверить, кто "
        "подключён к базам данных; обновите сервер Firebird",
        figure, kOldestServer / 10, kOldestServer % 10);
  } else if (FirebirdVersion < kRecommendedServer) {
    // The operator's Yes to the question about it is what lets the run go on.
    v.text = fmt::format(
        "Firebird {} старше {}.{}: установка идёт после ответа «Да» на вопрос "
        "«Продолжить установку?»",
        figure, kRecommendedServer / 10, kRecommendedServer % 10);
  }
  return v;
}

// A server converts every file name to its own locale's character set; one
// started without a locale (as a service is, by default) cannot spell the
// Cyrillic of the default backup folder, whatever the client sends, and
// would refuse the backup only after the first database was secured. Asked
// by a name in that folder, which the server then looks for and does not
// find.
std::optional<Verdict> BackupPathVerdict(TDM1& dm) {
  if (env().FirebirdHost.empty()) return std::nullopt;
  const std::string folder = BackupRoot();
  const auto refused = dm.FileNameRefused(folder + "upgrade_7_12_h.probe");
  if (!refused) return std::nullopt;
  std::string engine = *refused;
  std::replace(engine.begin(), engine.end(), '\n', ' ');
  return Verdict{
      Verdict::Check::Server, "", env().FirebirdHost, false,
      fmt::format("сервер не может записать резервную копию в {}: путь не переводится в кодировку "
                  "сервера ({}); запустите сервер Firebird с локалью UTF-8 (например, "
                  "LANG=C.UTF-8) или укажите папку, путь к которой он примет (--backup-folder)",
                  folder, engine)};
}

// Firebird 3's Windows client converts a database's file name to the
// workstation's ANSI code page, even when it is sent as UTF-8: a path with a
// letter that code page lacks (a Greek one under 1251) never reaches the
// server, and the run would stop at the first step that opens it. Asked
// only of a database that did not open, by the client itself. The client's
// own text is left out: its last line is the system's, in that code page.
// Elsewhere the same refusal comes from a server that cannot spell the path.
std::optional<Verdict> UnspelledPathVerdict(TDM1& dm, SpDb db) {
  if (!dm.FileNameRefused(SpDbPath(db))) return std::nullopt;
#ifdef _WIN32
  const char* text =
      "клиент Firebird не может передать путь к базе данных: в нём есть знаки, которых нет в "
      "кодовой странице этого компьютера (Cannot transliterate character); переименуйте папку "
      "так, чтобы в пути были только латинские буквы и буквы языка Windows, или смените язык "
      "программ, не поддерживающих Юникод, в настройках Windows";
#else
  const char* text =
      "путь к базе данных не переводится в кодировку сервера Firebird (Cannot transliterate "
      "character); запустите сервер с локалью UTF-8 (например, LANG=C.UTF-8) или переименуйте "
      "папку латиницей";
#endif
  return Verdict{Verdict::Check::Path, std::string(SpDbName(db)), SpDbPath(db), false, text};
}

// A database above `release` belongs to a later release: every step passes
// it over, and the run would then put this release's programs over it and
// record the older level. Each such database refuses, whether or not any
// other is to change.
std::vector<Verdict> NewerVerdicts(TDM1& dm, int release) {
  std::vector<Verdict> verdicts;
  for (SpDb db : kSpDbOrder) {
    if (db == SpDb::ServerOrders && !ServerOrdersUsed()) continue;
    CloseGuard close(dm);
    if (!dm.OpenDataBase(SpDbPath(db))) {
      if (auto path = UnspelledPathVerdict(dm, db)) verdicts.push_back(std::move(*path));
      continue;
    }
    const int level = dm.control_Version();
    if (level <= release) continue;
    verdicts.push_back({Verdict::Check::Level, std::string(SpDbName(db)), SpDbPath(db), false,
                        fmt::format("уровень {} новее этого обновления (7.{}): база данных "
                                    "обновлена более новой версией; установите обновление не "
                                    "старше 7.{}",
                                    level, release, level)});
  }
  return verdicts;
}

// What a verdict is about, as the operator reads it.
std::string Subject(const Verdict& v) {
  if (v.check == Verdict::Check::Server) return "Сервер (" + v.path + ")";
  if (v.database.empty()) return "Папка резервных копий " + v.path;
  return v.database + " (" + v.path + ")";
}

bool Refuses(const Verdict& v, bool countAccess) {
  return !v.ok && (countAccess || v.check != Verdict::Check::Access);
}

}  // namespace

std::string SizeText(std::uint64_t n) {
  if (n >= (1u << 30)) return fmt::format("{:.1f} ГБ", static_cast<double>(n) / (1u << 30));
  if (n >= (1u << 20)) return fmt::format("{:.1f} МБ", static_cast<double>(n) / (1u << 20));
  if (n >= 1024) return fmt::format("{:.1f} КБ", static_cast<double>(n) / 1024);
  return fmt::format("{} байт", n);
}

std::vector<FormatsAdded> PendingFormats(SpDb db, int level) {
  std::map<std::string, int> added;
  for (const StepRow& row : AllSteps()) {
    if (row.requiredLevel < level) continue;
    for (std::span<const Op> group : sp::PromisedBy(row, db)) {
      for (const Op& op : group) {
        if (op.kind == Op::Kind::ColumnAdd || op.kind == Op::Kind::ColumnDelete ||
            op.kind == Op::Kind::ColumnPereType)
          ++added[UpperAZ(op.table)];
      }
    }
  }
  std::vector<FormatsAdded> out;
  for (const auto& [table, formats] : added) out.push_back({table, formats});
  return out;
}

std::vector<Verdict> Preflight(int release, bool withBackup) {
  TDM1 dm;
  return Preflight(dm, release, withBackup);
}

std::vector<Verdict> Preflight(TDM1& dm, int release, bool withBackup) {
  std::vector<PlannedBackup> plan;
  std::vector<Verdict> verdicts;
  if (auto server = ServerVerdict()) verdicts.push_back(std::move(*server));
  const std::vector<Verdict> newer = NewerVerdicts(dm, release);
  verdicts.insert(verdicts.end(), newer.begin(), newer.end());
  bool any = false;
  ForEachDatabaseToChange(dm, release, [&](SpDb db, int level) {
    const PlannedBackup p = PlannedFor(dm, db, level);
    verdicts.push_back(AccessVerdict(dm, p));
    verdicts.push_back(StructureVerdict(dm, p));
    verdicts.push_back(FormatsVerdict(dm, db, p));
    if (auto tables = TablesVerdict(dm, db, p)) verdicts.push_back(std::move(*tables));
    const bool copied = withBackup && NeedsBackup(dm, db, p, release);
    verdicts.push_back(SpaceVerdict(p, copied));
    verdicts.push_back(CatalogueVerdict(dm, db, p));
    if (copied) plan.push_back(p);
    any = true;
  });
  if (!any && newer.empty()) return {};  // nothing will change
  if (withBackup && !plan.empty()) {
    verdicts.push_back(BackupFolderVerdict(plan));
    if (auto path = BackupPathVerdict(dm)) verdicts.push_back(std::move(*path));
  }
  return verdicts;
}

bool PreflightPasses(const std::vector<Verdict>& verdicts, bool countAccess) {
  return std::none_of(verdicts.begin(), verdicts.end(),
                      [&](const Verdict& v) { return Refuses(v, countAccess); });
}

std::vector<std::string> VerdictLines(const std::vector<Verdict>& verdicts) {
  std::vector<std::string> lines;
  std::string subject;
  for (const Verdict& v : verdicts) {
    const std::string head = Subject(v);
    // Others attached are waited for, not refused (unless counted so).
    const char* mark = v.ok ? "" : v.check == Verdict::Check::Access ? "ЖДЁТ: " : "НЕЛЬЗЯ: ";
    const std::string text = mark + v.text;
    if (head == subject) {
      lines.back() += "; " + text;
    } else {
      lines.push_back(head + ": " + text);
      subject = head;
    }
  }
  return lines;
}

std::string RefusalText(const std::vector<Verdict>& verdicts, bool countAccess,
                        const std::string& lineEnd) {
  std::string text;
  for (const Verdict& v : verdicts) {
    if (!Refuses(v, countAccess)) continue;
    if (!text.empty()) text += lineEnd;
    text += Subject(v) + ": " + v.text;
  }
  return text;
}

}  // namespace tb
