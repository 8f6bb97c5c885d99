#include "run/plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>

#include "installation/catalogue.h"
#include "installation/env.h"
#include "installation/install_settings.h"
#include "installation/json.h"
#include "installation/run_lock.h"
#include "migration/data_module.h"
#include "migration/steps/step_table.h"
#include "run/installation_run.h"

namespace tb {
namespace {

std::string Trimmed(const std::string& label) {
  const auto first = label.find_first_not_of(' ');
  return first == std::string::npos ? "" : label.substr(first);
}

// Each database of the chain as the run would find it. Reading the version
// record is all that is done in it.
void ReadDatabases(TDM1& dm, InstallationPlan& plan) {
  for (SpDb db : kSpDbOrder) {
    if (db == SpDb::ServerOrders && !ServerOrdersUsed()) continue;
    const std::string& path = SpDbPath(db);
    if (path.empty()) continue;
    PlannedDatabase d;
    d.name = std::string(SpDbName(db));
    d.path = path;
    d.exists = env().Files->FileExists(path);
    if (d.exists) {
      d.opened = dm.OpenDataBase(path);
      if (!d.opened) d.whyNotOpened = dm.WhyNotOpened();
      if (d.opened) {
        if (const int level = dm.control_Version(); level >= 0) d.level = level;
        dm.CloseDataBase();
      }
    }
    plan.databases.push_back(std::move(d));
  }
}

PlannedDatabase* Find(InstallationPlan& plan, SpDb db) {
  const std::string_view name = SpDbName(db);
  for (PlannedDatabase& d : plan.databases)
    if (d.name == name) return &d;
  return nullptr;
}

void AddRefusals(InstallationPlan& plan) {
  for (std::string& seen : RunningProgramsSeen()) plan.refusals.push_back(std::move(seen));
  if (ReadUserInteger("", "ServicePack") > plan.release) {
    plan.refusals.push_back(
        "У Вас установлено более новое обновление: на рабочем месте записан уровень " +
        std::to_string(ReadUserInteger("", "ServicePack")));
  }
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
  for (std::string& place : UnwritablePlaces(plan.backup && !plan.backups.empty()))
    plan.refusals.push_back(std::move(place));
}

std::string Size(const std::optional<std::uint64_t>& bytes) {
  return bytes ? SizeText(*bytes) : std::string("нет");
}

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

template <typename T>
void OptionalNumber(json::Writer& w, const std::optional<T>& n) {
  if (n) {
    w.Number(static_cast<std::int64_t>(*n));
  } else {
    w.Null();
  }
}

}  // namespace

// The chain as the run takes it: a row runs while the lowest level equals
// its guard, a step works on each database that shows its required level,
// and what a step records is the level its next steps see. Every step is
// taken to succeed: a failure ends the run, and the plan says how far.
void FollowChain(InstallationPlan& plan) {
  plan.steps.clear();
  plan.lowestLevel.reset();
  std::map<SpDb, int> levels;
  for (SpDb db : kSpDbOrder) {
    PlannedDatabase* d = Find(plan, db);
    if (!d || !d->opened) continue;
    d->steps.clear();
    d->levelAfter.reset();
    // A record that does not read makes the lowest level -1: the run stops
    // before its first step.
    if (!d->level) return;
    levels[db] = *d->level;
  }
  if (levels.empty()) return;
  const auto lowest = [&] {
    int low = kNoDatabaseLevel;
    for (const auto& [db, level] : levels) low = std::min(low, level);
    return low;
  };
  plan.lowestLevel = lowest();
  int current = *plan.lowestLevel;
  for (const RunRow& row : RunRows()) {
    if (row.guard != current) continue;
    bool first = true;
    for (const RunStep& runStep : row.steps) {
      const StepRow& step = *FindStep(runStep.method);
      const std::string label = Trimmed(runStep.label);
      plan.steps.push_back({std::string(step.name), label, step.expected, first && row.deletes});
      first = false;
      for (auto& [db, level] : levels) {
        const int n = step.Count(db);
        if (n == kNotVisited || n == 0 || level != step.requiredLevel) continue;
        Find(plan, db)->steps.push_back({std::string(step.name), label, n});
        if (step.record == SpRecord::ServicePack) level = step.recordValue;
      }
    }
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

  TDM1 dm{TDM1::LookOnly{}};
  ReadDatabases(dm, plan);
  FollowChain(plan);
  const auto& file = env().Setting.File;
  for (const std::string* path : {&file.OrdersTMPDb, &file.OrdersTMP2Db, &file.OrdersTMP3Db}) {
    if (!path->empty() && env().Files->FileExists(*path)) plan.temporaryDatabases.push_back(*path);
  }
  plan.programFiles = PlanProgramFiles();
  if (plan.backup) plan.backups = PlanBackups(dm, release);
  plan.backupSets = ExistingBackupSets(plan.backup && !plan.backups.empty());
  plan.verdicts = Preflight(dm, release, plan.backup);
  AddRefusals(plan);
  plan.canRun = plan.refusals.empty() && PreflightPasses(plan.verdicts, false);
  return plan;
}

std::vector<std::string> PlanLines(const InstallationPlan& plan) {
  std::vector<std::string> lines;
  lines.push_back(fmt::format("План обновления установки {} ({}) до 7.{}.{}", plan.installation,
                              plan.basePath, plan.release, plan.build));
  lines.push_back("");
  lines.push_back("Базы данных:");
  for (const PlannedDatabase& d : plan.databases) {
    std::string head = "  " + d.name + " (" + d.path + "): ";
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
    const std::string text = RefusalText(plan.verdicts, false, "\n  ");
    if (!text.empty()) lines.push_back("  " + text);
  }
  return lines;
}

std::string PlanJson(const InstallationPlan& plan) {
  json::Writer w;
  w.BeginObject();
  w.Key("installation").Number(plan.installation);
  w.Key("base_path").String(plan.basePath);
  w.Key("release").Number(plan.release);
  w.Key("build").Number(plan.build);
  w.Key("lowest_level");
  OptionalNumber(w, plan.lowestLevel);
  w.Key("databases").BeginArray();
  for (const PlannedDatabase& d : plan.databases) {
    w.BeginObject();
    w.Key("name").String(d.name);
    w.Key("path").String(d.path);
    w.Key("exists").Bool(d.exists);
    w.Key("opened").Bool(d.opened);
    if (!d.opened && d.exists) w.Key("why_not_opened").String(d.whyNotOpened);
    w.Key("level");
    OptionalNumber(w, d.level);
    w.Key("level_after");
    OptionalNumber(w, d.levelAfter);
    w.Key("steps").BeginArray();
    for (const PlannedStep& s : d.steps) {
      w.BeginObject();
      w.Key("name").String(s.name);
      w.Key("step").String(s.step);
      w.Key("operations").Number(s.operations);
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.Key("steps").BeginArray();
  for (const PlannedRunStep& s : plan.steps) {
    w.BeginObject();
    w.Key("name").String(s.name);
    w.Key("step").String(s.step);
    w.Key("expected").Number(s.expected);
    w.Key("deletes_temporary_orders").Bool(s.deletesTemporaryOrders);
    w.EndObject();
  }
  w.EndArray();
  w.Key("temporary_databases").BeginArray();
  for (const std::string& path : plan.temporaryDatabases) w.String(path);
  w.EndArray();
  w.Key("program_folder").String(env().Setting.Dir.DirProgram);
  w.Key("program_files").BeginArray();
  for (const PlannedProgramFile& f : plan.programFiles) {
    w.BeginObject();
    w.Key("name").String(f.name);
    w.Key("action").String(ActionName(f.action));
    w.Key("size_before");
    OptionalNumber(w, f.sizeBefore);
    w.Key("size_after");
    OptionalNumber(w, f.sizeAfter);
    w.Key("busy").Bool(f.busy);
    w.EndObject();
  }
  w.EndArray();
  w.Key("backup").BeginObject();
  w.Key("made").Bool(plan.backup && !plan.backups.empty());
  w.Key("folder").String(plan.backupRoot);
  std::uint64_t total = 0;
  for (const PlannedBackup& b : plan.backups) total += b.bytes;
  w.Key("bytes").Number(static_cast<std::int64_t>(total));
  w.Key("databases").BeginArray();
  for (const PlannedBackup& b : plan.backups) {
    w.BeginObject();
    w.Key("name").String(b.name);
    w.Key("path").String(b.path);
    w.Key("level").Number(b.level);
    w.Key("bytes").Number(static_cast<std::int64_t>(b.bytes));
    w.EndObject();
  }
  w.EndArray();
  w.Key("keep").Number(env().KeptBackups);
  w.Key("existing_sets").BeginArray();
  for (const ExistingSet& set : plan.backupSets) {
    w.BeginObject();
    w.Key("folder").String(set.folder);
    w.Key("bytes").Number(static_cast<std::int64_t>(set.bytes));
    w.Key("complete").Bool(set.complete);
    w.Key("installation");
    OptionalNumber(w, set.installation);
    w.Key("first").Bool(set.first);
    w.Key("removed_after_success").Bool(set.removed);
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  w.Key("preflight").BeginArray();
  for (const Verdict& v : plan.verdicts) {
    w.BeginObject();
    w.Key("check").String(VerdictCheckName(v.check));
    w.Key("database").String(v.database);
    w.Key("path").String(v.path);
    w.Key("ok").Bool(v.ok);
    w.Key("refuses").Bool(!PreflightPasses({v}, false));
    w.Key("text").String(v.text);
    w.EndObject();
  }
  w.EndArray();
  w.Key("refusals").BeginArray();
  for (const std::string& r : plan.refusals) w.String(r);
  w.EndArray();
  w.Key("can_run").Bool(plan.canRun);
  w.Key("exit").Number(plan.canRun ? kExitInstalled : kExitRefused);
  w.EndObject();
  return w.Text();
}

}  // namespace tb
