/*
 * Builds an installation plan without changing anything. A look-only data module reads each chain
 * database's version record, then the service-pack chain is simulated to predict each database's
 * steps and final level. Temporary order databases, program files, backups and preflight verdicts
 * are gathered next, and then the reasons the run would refuse. MakePlan keeps that order:
 * FollowChain needs the levels ReadDatabases found, and AddRefusals reads the levelAfter that
 * FollowChain sets. PlanLines renders the plan as text for the operator and PlanJson as ordered
 * JSON whose exit field uses the unattended mode's codes.
 */
#include "run/plan.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "installation/catalogue.h"
#include "installation/env.h"
#include "installation/install_settings.h"
#include "installation/run_lock.h"
#include "installation/run_report.h"
#include "migration/data_module.h"
#include "migration/steps/step_table.h"
#include "run/installation_run.h"

namespace tb {
namespace {

// Only leading spaces go: " Установка Service Pack 04_2" becomes "Установка Service Pack 04_2",
// and an all-space or empty label gives "".
std::string Trimmed(const std::string& label) {
  const auto first = label.find_first_not_of(' ');
  return first == std::string::npos ? "" : label.substr(first);
}

// Each database of the chain as the run would find it. Reading the version
// record is all that is done in it.
void ReadDatabases(TDM1& dm, InstallationPlan& plan) {
  // plan.databases keeps the kSpDbOrder order. A database skipped here (ServerOrders not used, or
  // no path set) gets no entry at all, so later lookups by name return nullptr for it.
  for (SpDb db : kSpDbOrder) {
    if (db == SpDb::ServerOrders && !ServerOrdersUsed()) continue;
    const std::string& path = SpDbPath(db);
    if (path.empty()) continue;
    PlannedDatabase d;
    d.name = std::string(SpDbName(db));
    d.path = path;
    d.exists = env().Files->FileExists(path);
    if (d.exists) {
      // Opening is tried only for an existing file, and the reason is taken from the module
      // straight after the failed open.
      d.opened = dm.OpenDataBase(path);
      if (!d.opened) d.whyNotOpened = dm.WhyNotOpened();
      if (d.opened) {
        // A negative version leaves level empty, which FollowChain treats as an unread record and
        // AddRefusals reports. Closing before the next pass lets the same module open the next
        // database.
        if (const int level = dm.control_Version(); level >= 0) d.level = level;
        dm.CloseDataBase();
      }
    }
    plan.databases.push_back(std::move(d));
  }
}

// Lookup is by name because plan.databases stores names, not SpDb values.
PlannedDatabase* Find(InstallationPlan& plan, SpDb db) {
  const std::string_view name = SpDbName(db);
  for (PlannedDatabase& d : plan.databases)
    if (d.name == name) return &d;
  return nullptr;
}

// Refusals are appended in a fixed order: running programs, a newer recorded level, the run lock,
// database problems, no database at all, busy program files, unwritable places.
void AddRefusals(InstallationPlan& plan) {
  for (std::string& seen : RunningProgramsSeen()) plan.refusals.push_back(std::move(seen));
  // A workplace that records level 6 while this release is 5 is refused. An equal level is not.
  if (ReadUserInteger("", "ServicePack") > plan.release) {
    plan.refusals.push_back(
        "У Вас установлено более новое обновление: на рабочем месте записан уровень " +
        std::to_string(ReadUserInteger("", "ServicePack")));
  }
  // The lock is looked at only when a database folder is known. An exception from the lock check
  // becomes a refusal instead of ending the plan.
  if (const auto folder = DatabaseFolder()) {
    const std::string lock = *folder + kRunLockFile;
    try {
      if (const auto holder = env().Locks->HeldBy(lock)) {
        plan.refusals.push_back("Эту установку уже обновляет другая программа" +
                                RunLockHolderText(*holder));
      }
    } catch (const std::exception& e) {
      plan.refusals.push_back(std::string("Файл блокировки не открылся: ") + e.what());
    }
  }
  // Per database the three branches exclude each other and the first that fits wins. An unopened
  // file therefore never also reports an unread level.
  bool anyExists = false;
  for (const PlannedDatabase& d : plan.databases) {
    anyExists = anyExists || d.exists;
    const std::string head = d.name + " (" + d.path + "): ";
    if (d.exists && !d.opened) {
      plan.refusals.push_back(head + "база данных не открылась (" + d.whyNotOpened +
                              "); установка обновила бы остальные и "
                              "закончилась бы без успеха на ней");
    } else if (d.opened && !d.level) {
      plan.refusals.push_back(head +
                              "версия базы данных не прочитана; установка остановится "
                              "до первого изменения");
    } else if (d.levelAfter && *d.levelAfter < plan.release) {
      plan.refusals.push_back(head + fmt::format("цепочка оставит её на уровне {} (начинает с {}); "
                                                 "установка закончилась бы без успеха на ней",
                                                 *d.levelAfter, d.level.value_or(0)));
    }
  }
  // With no chain database file present, carriage returns in the message become spaces so it reads
  // as one report line.
  if (!anyExists) {
    std::string text = NoDatabaseMessage(plan.basePath);
    std::replace(text.begin(), text.end(), '\r', ' ');
    plan.refusals.push_back(text);
  }
  for (const PlannedProgramFile& f : plan.programFiles) {
    if (f.busy) {
      plan.refusals.push_back(env().Setting.Dir.DirProgram + f.name +
                              ": файл занят, закройте программу");
    }
  }
  // The backup folder is checked only when a backup will actually be made: not disabled and at
  // least one database to copy.
  for (std::string& place : UnwritablePlaces(plan.backup && !plan.backups.empty()))
    plan.refusals.push_back(std::move(place));
}

// An absent size prints as "нет" in the program file lines.
std::string Size(const std::optional<std::uint64_t>& bytes) {
  return bytes ? SizeText(*bytes) : std::string("нет");
}

// These names are the JSON "check" values. The empty string is returned only for a value outside
// the listed cases.
const char* VerdictCheckName(Verdict::Check check) {
  switch (check) {
    case Verdict::Check::Access:
      return "access";
    case Verdict::Check::Catalogue:
      return "catalogue";
    case Verdict::Check::Formats:
      return "formats";
    case Verdict::Check::Level:
      return "level";
    case Verdict::Check::Path:
      return "path";
    case Verdict::Check::Structure:
      return "structure";
    case Verdict::Check::Server:
      return "server";
    case Verdict::Check::Space:
      return "space";
    case Verdict::Check::Tables:
      return "tables";
  }
  return "";
}

// What becomes of a set after a run that succeeds, and why.
std::string SetLine(const ExistingSet& set) {
  std::string line = set.folder + ": " + SizeText(set.bytes);
  if (!set.complete) return line + ", неполная, не удаляется";
  if (!set.installation) return line + ", опись без номера установки, не удаляется";
  if (set.installation != env().InstallationNumber)
    return line + fmt::format(", установки {}, не удаляется", *set.installation);
  if (!set.ours) return line + ", не удаляется (ссылка или папка не с именем копии)";
  if (set.first) return line + ", первая, хранится всегда";
  return line + (set.removed ? ", удаляется после успешной установки" : ", хранится");
}

using Json = nlohmann::ordered_json;

// Casting to int64 lets both int and uint64 fields become JSON numbers. An empty optional becomes
// null.
template <typename T>
Json OptionalNumber(const std::optional<T>& n) {
  if (n) return static_cast<std::int64_t>(*n);
  return nullptr;
}

}  // namespace

// The chain as the run takes it: a row runs while the lowest level equals
// its guard, a step works on each database that shows its required level,
// and what a step records is the level its next steps see. Every step is
// taken to succeed: a failure ends the run, and the plan says how far.
void FollowChain(InstallationPlan& plan) {
  // Steps and the lowest level are cleared first, so following the chain again on the same plan
  // does not append twice.
  plan.steps.clear();
  plan.lowestLevel.reset();
  std::map<SpDb, int> levels;
  for (SpDb db : kSpDbOrder) {
    PlannedDatabase* d = Find(plan, db);
    // Databases that did not open are left out of the simulation and get no steps or levelAfter.
    if (!d || !d->opened) continue;
    d->steps.clear();
    d->levelAfter.reset();
    // A record that does not read makes the lowest level -1: the run stops
    // before its first step.
    if (!d->level) return;
    levels[db] = *d->level;
  }
  // With no opened database there is no lowest level and no steps.
  if (levels.empty()) return;
  // The lowest level is computed afresh from the simulated levels, starting from kNoDatabaseLevel
  // as the upper bound.
  const auto lowest = [&] {
    int low = kNoDatabaseLevel;
    for (const auto& [db, level] : levels) low = std::min(low, level);
    return low;
  };
  plan.lowestLevel = lowest();
  int current = *plan.lowestLevel;
  // Each row is visited once, in order. A row runs only while its guard equals the current lowest
  // level, which changes only after a row marked reread.
  for (const RunRow& row : RunRows()) {
    if (row.guard != current) continue;
    bool first = true;
    for (const RunStep& runStep : row.steps) {
      const StepRow& step = *FindStep(runStep.method);
      const std::string label = Trimmed(runStep.label);
      // The temporary orders deletion is marked only on the first step of a row that deletes.
      plan.steps.push_back({std::string(step.name), label, step.expected, first && row.deletes});
      first = false;
      for (auto& [db, level] : levels) {
        const int n = step.Count(db);
        // A database takes a step only when the step counts operations for it and its simulated
        // level equals the step's required level. For example, at level 3 a step requiring 3 that
        // records 4 applies, and the next step requiring 4 then applies too.
        if (n == kNotVisited || n == 0 || level != step.requiredLevel) continue;
        Find(plan, db)->steps.push_back({std::string(step.name), label, n});
        if (step.record == SpRecord::ServicePack) level = step.recordValue;
      }
    }
    // Rereading uses the levels the row's steps recorded, so the next matching row's guard is
    // compared with the new minimum.
    if (row.reread) current = lowest();
  }
  for (const auto& [db, level] : levels) Find(plan, db)->levelAfter = level;
}

InstallationPlan MakePlan(int release, int build) {
  InstallationPlan plan;
  plan.installation = env().InstallationNumber;
  plan.basePath = env().Setting.Dir.BasePath;
  plan.release = release;
  plan.build = build;
  plan.backup = !env().NoBackup;
  plan.backupRoot = BackupRoot();

  // The same look-only module serves reading, backup planning and preflight.
  TDM1 dm{TDM1::LookOnly{}};
  ReadDatabases(dm, plan);
  FollowChain(plan);
  const auto& file = env().Setting.File;
  for (const std::string* path : {&file.OrdersTMPDb, &file.OrdersTMP2Db, &file.OrdersTMP3Db}) {
    if (!path->empty() && env().Files->FileExists(*path)) plan.temporaryDatabases.push_back(*path);
  }
  plan.programFiles = PlanProgramFiles();
  // Backups are planned only when not disabled. The backup set listing is told whether a new set
  // will actually be made.
  if (plan.backup) plan.backups = PlanBackups(dm, release);
  plan.backupSets = ExistingBackupSets(plan.backup && !plan.backups.empty());
  plan.verdicts = Preflight(dm, release, plan.backup);
  AddRefusals(plan);
  // canRun needs both no refusals and passing preflight verdicts; either alone blocks the run.
  plan.canRun = plan.refusals.empty() && PreflightPasses(plan.verdicts, false);
  return plan;
}

// Sections in order: heading, databases, temporary databases, program files, backup, kept and
// earlier backups, preflight, then the verdict.
std::vector<std::string> PlanLines(const InstallationPlan& plan) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("План обновления установки {} ({}) до 7.{}.{}", plan.installation,
                              plan.basePath, plan.release, plan.build));
  lines.push_back("");
  lines.push_back("Базы данных:");
  for (const PlannedDatabase& d : plan.databases) {
    std::string head = "  " + d.name + " (" + d.path + "): ";
    // Each database shows only its first problem, matching the exclusive branches of AddRefusals.
    if (!d.exists) {
      lines.push_back(head + "файла нет, не обновляется");
      continue;
    }
    if (!d.opened) {
      lines.push_back(head + "не открылась: " + d.whyNotOpened);
      continue;
    }
    if (!d.level) {
      lines.push_back(head + "версия не прочитана");
      continue;
    }
    head += fmt::format("уровень {}", *d.level);
    if (d.steps.empty()) {
      lines.push_back(head + ", шагов нет");
      continue;
    }
    std::string steps;
    int operations = 0;
    for (const PlannedStep& s : d.steps) {
      if (!steps.empty()) steps += ", ";
      // As the operator sees the step: " Установка Service Pack 04_2".
      steps += s.step.substr(s.step.rfind(' ') + 1) + " (" + std::to_string(s.operations) + ")";
      operations += s.operations;
    }
    lines.push_back(head +
                    fmt::format(", шагов {}, операций {}: {}", d.steps.size(), operations, steps));
  }
  if (!plan.temporaryDatabases.empty()) {
    lines.push_back("Удаляются временные базы данных заказов:");
    for (const std::string& path : plan.temporaryDatabases) lines.push_back("  " + path);
  }
  lines.push_back("");
  lines.push_back("Программы (" + env().Setting.Dir.DirProgram + "):");
  for (const PlannedProgramFile& f : plan.programFiles) {
    using Action = PlannedProgramFile::Action;
    std::string line = "  " + f.name + ": ";
    switch (f.action) {
      case Action::Replaced:
        line += Size(f.sizeBefore) + " → " + Size(f.sizeAfter) + ", заменяется";
        break;
      case Action::Written:
        line += "нет → " + Size(f.sizeAfter) + ", записывается";
        break;
      case Action::Kept:
        line += Size(f.sizeBefore) + ", остаётся";
        break;
      case Action::Removed:
        line += Size(f.sizeBefore) + " → нет, удаляется";
        break;
      case Action::Absent:
        line += "нет";
        break;
    }
    if (f.busy) line += " (занят)";
    lines.push_back(line);
  }
  lines.push_back("");
  // Three backup cases: disabled by option, not needed because no database would change, or listed
  // with a total size.
  if (!plan.backup) {
    lines.push_back("Резервная копия не делается (--no-backup)");
  } else if (plan.backups.empty()) {
    lines.push_back("Резервная копия не нужна: ни одна база данных не изменится");
  } else {
    std::uint64_t total = 0;
    for (const PlannedBackup& b : plan.backups) total += b.bytes;
    lines.push_back(fmt::format("Резервная копия в {}<дата-время>/: баз данных {}, до {}",
                                plan.backupRoot, plan.backups.size(), SizeText(total)));
    for (const PlannedBackup& b : plan.backups) {
      lines.push_back(
          fmt::format("  {} ({}): уровень {}, до {}", b.name, b.path, b.level, SizeText(b.bytes)));
    }
  }
  lines.push_back(fmt::format(
      "Хранятся резервные копии этой установки: первая (сделанная до первого изменения) всегда "
      "и последние {} (--keep-backups); остальные удаляются только после успешной установки",
      env().KeptBackups));
  if (!plan.backupSets.empty()) {
    lines.push_back("Прежние резервные копии:");
    for (const ExistingSet& set : plan.backupSets) lines.push_back("  " + SetLine(set));
  }
  if (!plan.verdicts.empty()) {
    lines.push_back("");
    lines.push_back("Проверка перед установкой:");
    for (const std::string& line : VerdictLines(plan.verdicts)) lines.push_back("  " + line);
  }
  lines.push_back("");
  if (plan.canRun) {
    lines.push_back("Установка возможна");
  } else {
    lines.push_back("Установка невозможна:");
    for (const std::string& r : plan.refusals) lines.push_back("  " + r);
    // The preflight refusal text comes joined with an indented line break and is added only when
    // there is some.
    const std::string text = RefusalText(plan.verdicts, false, "\n  ");
    if (!text.empty()) lines.push_back("  " + text);
  }
  return lines;
}

std::string PlanJson(const InstallationPlan& plan) {
  // Keys in the order written: scripts and support read them top down.
  Json databases = Json::array();
  for (const PlannedDatabase& d : plan.databases) {
    Json database;
    database["name"] = d.name;
    database["path"] = d.path;
    database["exists"] = d.exists;
    database["opened"] = d.opened;
    // The reason is written only for a file that exists but did not open; other databases have no
    // such key.
    if (!d.opened && d.exists) database["why_not_opened"] = d.whyNotOpened;
    database["level"] = OptionalNumber(d.level);
    database["level_after"] = OptionalNumber(d.levelAfter);
    Json steps = Json::array();
    for (const PlannedStep& s : d.steps) {
      Json step;
      step["name"] = s.name;
      step["step"] = s.step;
      step["operations"] = s.operations;
      steps.push_back(std::move(step));
    }
    database["steps"] = std::move(steps);
    databases.push_back(std::move(database));
  }
  Json runSteps = Json::array();
  for (const PlannedRunStep& s : plan.steps) {
    Json step;
    step["name"] = s.name;
    step["step"] = s.step;
    step["expected"] = s.expected;
    step["deletes_temporary_orders"] = s.deletesTemporaryOrders;
    runSteps.push_back(std::move(step));
  }
  Json programFiles = Json::array();
  for (const PlannedProgramFile& f : plan.programFiles) {
    Json file;
    file["name"] = f.name;
    file["action"] = ActionName(f.action);
    file["size_before"] = OptionalNumber(f.sizeBefore);
    file["size_after"] = OptionalNumber(f.sizeAfter);
    file["busy"] = f.busy;
    programFiles.push_back(std::move(file));
  }
  Json backup;
  // "made" uses the same condition as UnwritablePlaces and the backup set listing.
  backup["made"] = plan.backup && !plan.backups.empty();
  backup["folder"] = plan.backupRoot;
  std::uint64_t total = 0;
  for (const PlannedBackup& b : plan.backups) total += b.bytes;
  backup["bytes"] = total;
  backup["databases"] = Json::array();
  for (const PlannedBackup& b : plan.backups) {
    Json database;
    database["name"] = b.name;
    database["path"] = b.path;
    database["level"] = b.level;
    database["bytes"] = b.bytes;
    backup["databases"].push_back(std::move(database));
  }
  backup["keep"] = env().KeptBackups;
  backup["existing_sets"] = Json::array();
  for (const ExistingSet& set : plan.backupSets) {
    Json existing;
    existing["folder"] = set.folder;
    existing["bytes"] = set.bytes;
    existing["complete"] = set.complete;
    existing["installation"] = OptionalNumber(set.installation);
    existing["first"] = set.first;
    existing["removed_after_success"] = set.removed;
    backup["existing_sets"].push_back(std::move(existing));
  }
  Json preflight = Json::array();
  for (const Verdict& v : plan.verdicts) {
    Json verdict;
    verdict["check"] = VerdictCheckName(v.check);
    verdict["database"] = v.database;
    verdict["path"] = v.path;
    verdict["ok"] = v.ok;
    // Passing the verdict alone tells whether that one verdict would refuse the run.
    verdict["refuses"] = !PreflightPasses({v}, false);
    verdict["text"] = v.text;
    preflight.push_back(std::move(verdict));
  }

  Json out;
  out["installation"] = plan.installation;
  out["base_path"] = plan.basePath;
  out["release"] = plan.release;
  out["build"] = plan.build;
  out["lowest_level"] = OptionalNumber(plan.lowestLevel);
  out["databases"] = std::move(databases);
  out["steps"] = std::move(runSteps);
  out["temporary_databases"] = plan.temporaryDatabases;
  out["program_folder"] = env().Setting.Dir.DirProgram;
  out["program_files"] = std::move(programFiles);
  out["backup"] = std::move(backup);
  out["preflight"] = std::move(preflight);
  out["refusals"] = plan.refusals;
  out["can_run"] = plan.canRun;
  // A plan never runs anything, so exit is only 0 (could run) or 2 (refused), never 1.
  out["exit"] = plan.canRun ? kExitInstalled : kExitRefused;
  return report::DumpJson(out);
}

}  // namespace tb
