#include "migration/exclusive_access.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "installation/env.h"
#include "migration/data_module_impl.h"
#include "migration/steps/step_table.h"

namespace tb {

void TDM1::ShutDownDatabase(const std::string& path) {
  auto service = fb::Service::Attach(fb::ServiceManagerName(env().FirebirdHost), d_->credentials);
  service.ShutDownSingle(path);
}

void TDM1::BringDatabaseOnline(const std::string& path) {
  auto service = fb::Service::Attach(fb::ServiceManagerName(env().FirebirdHost), d_->credentials);
  service.BringOnline(path);
}

namespace {

using namespace std::chrono_literals;

constexpr auto kPoll = 500ms;

// The engine's own attachments (garbage collector, cache writer) carry the
// system flag. The monitoring snapshot lasts as long as its transaction, so
// each look commits it.
const SqlLines kOthers = {
    "SELECT MON$ATTACHMENT_ID, TRIM(MON$USER), TRIM(MON$REMOTE_HOST),",
    " TRIM(MON$REMOTE_ADDRESS), TRIM(MON$REMOTE_PROCESS)", "FROM MON$ATTACHMENTS",
    "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION AND COALESCE(MON$SYSTEM_FLAG, 0) = 0",
    "ORDER BY MON$ATTACHMENT_ID"};
// A structure older than Firebird 3.0's (a 2.1 or 2.5 server's) has neither
// the host name nor the system flag, and its engine lists no attachment of
// its own.
const SqlLines kOthersBefore3 = {
    "SELECT MON$ATTACHMENT_ID, TRIM(MON$USER), CAST(NULL AS VARCHAR(1)),",
    " TRIM(MON$REMOTE_ADDRESS), TRIM(MON$REMOTE_PROCESS)", "FROM MON$ATTACHMENTS",
    "WHERE MON$ATTACHMENT_ID <> CURRENT_CONNECTION", "ORDER BY MON$ATTACHMENT_ID"};

const SqlLines& OthersQuery(TDM1& dm) {
  if (FirebirdVersion >= 30) return kOthers;
  const SqlLines systemFlag = {"SELECT COUNT(*)", "FROM RDB$RELATION_FIELDS",
                               "WHERE RDB$RELATION_NAME = 'MON$ATTACHMENTS'",
                               "AND RDB$FIELD_NAME = 'MON$SYSTEM_FLAG'"};
  return AsInteger(FirstField(dm.QueryCatalogue(systemFlag))) > 0 ? kOthers : kOthersBefore3;
}

std::string List(const std::vector<OtherAttachment>& others) {
  std::string list;
  for (const auto& other : others) {
    if (!list.empty()) list += ", ";
    list += other.Describe();
  }
  return list;
}

// Set while a run holds the databases it took: the look again before each
// step is made then only.
bool fenced = false;

bool StopAsked() {
  return env().StopRequested && env().StopRequested();
}

std::string Refused(WaitFor purpose) {
  return purpose == WaitFor::Run ? "Установка невозможна"
                                 : "Восстановление невозможно\rБазы данных не изменены";
}

std::string Retry(WaitFor purpose) {
  return purpose == WaitFor::Run ? "установку" : "восстановление";
}

// Each database of a swap that exists, waited free and then held: in
// single-user shutdown, with this process's attachment as the one let in.
// Ends the holds it has not handed over: each database not replaced is
// brought back online.
class Holds {
 public:
  Holds() = default;
  Holds(const Holds&) = delete;
  Holds& operator=(const Holds&) = delete;
  ~Holds() { Release(); }

  // Takes the database; false (nothing held of it) when someone got in
  // between the look and the shutdown, or the shutdown failed; `why` then
  // says what happened.
  bool Take(const std::string& path, std::string& why) {
    {
      TDM1 dm;
      if (!WaitUntilFree(dm, path)) return true;  // no file: nothing to hold
      // A hold that a killed restore left: its database is single-user still.
      const bool shut =
          AsInteger(FirstField(dm.QueryRead({"SELECT MON$SHUTDOWN_MODE FROM MON$DATABASE"}))) != 0;
      dm.CommitRead();
      dm.CloseDataBase();
      if (shut) {
        try {
          dm.BringDatabaseOnline(path);
        } catch (const std::exception&) {
          // The shutdown below says what is wrong.
        }
      }
      try {
        dm.ShutDownDatabase(path);
      } catch (const std::exception& e) {
        why = e.what();
        return false;
      }
    }
    held_.push_back({path, std::make_unique<TDM1>(), false});
    Held& held = held_.back();
    if (!held.dm->OpenDataBase(path)) {
      why = "к базе данных подключился другой пользователь";
      return false;
    }
    return Alone(held, why);
  }

  // Looks at the database again just before its swap.
  bool Alone(const std::string& path, std::string& why) {
    for (Held& held : held_)
      if (held.path == path) return Alone(held, why);
    return true;
  }

  void Replaced(const std::string& path) {
    for (Held& held : held_)
      if (held.path == path) held.replaced = true;
  }

  void Release() noexcept {
    for (Held& held : held_) {
      try {
        held.dm->CloseDataBase();
        if (!held.replaced) held.dm->BringDatabaseOnline(held.path);
      } catch (const std::exception&) {
        // A database left single-user is taken back by the next restore; the
        // owner can still open it.
      }
    }
    held_.clear();
  }

 private:
  struct Held {
    std::string path;
    std::unique_ptr<TDM1> dm;
    bool replaced;
  };

  static bool Alone(Held& held, std::string& why) {
    const auto others = OthersAttached(*held.dm);
    if (others.empty()) return true;
    why = "подключены: " + List(others);
    return false;
  }

  std::vector<Held> held_;
};

}  // namespace

std::string OtherAttachment::Describe() const {
  std::string where;
  for (const std::string* part : {&host, &program}) {
    if (part->empty()) continue;
    if (!where.empty()) where += ", ";
    where += *part;
  }
  const std::string who = user.empty() ? std::string("?") : user;
  return where.empty() ? who : who + " (" + where + ")";
}

std::vector<OtherAttachment> OthersAttached(TDM1& dm) {
  std::vector<SqlRow> rows;
  try {
    rows = dm.QueryRead(OthersQuery(dm));
  } catch (...) {
    CommitReadQuietly(dm);
    throw;
  }
  dm.CommitRead();
  const std::optional<std::int64_t> keeper = dm.KeeperId();
  std::vector<OtherAttachment> others;
  for (const SqlRow& row : rows) {
    if (keeper && AsInteger(row.at(0)) == *keeper) continue;
    OtherAttachment other{AsText(row.at(1)), AsText(row.at(2)), AsText(row.at(4))};
    if (other.host.empty()) other.host = AsText(row.at(3));
    others.push_back(std::move(other));
  }
  return others;
}

void WaitUntilAlone(TDM1& dm, WaitFor purpose) {
  const auto limit = std::chrono::milliseconds(std::chrono::seconds(env().WaitSeconds));
  std::chrono::milliseconds waited{0};
  for (;;) {
    const auto others = OthersAttached(dm);
    if (others.empty()) return;
    if (StopAsked()) throw WaitEnded{dm.DatabaseName(), true};
    if (waited >= limit) {
      throw WaitEnded{
          fmt::format("{}\rК базе данных {} подключены: {}\r"
                      "Закройте их программы и повторите {}",
                      Refused(purpose), dm.DatabaseName(), List(others), Retry(purpose)),
          false};
    }
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(limit - waited).count();
    env().Ui->ShowStepText(fmt::format(" Ожидание отключения от {}: {} (ещё {} с)",
                                       dm.DatabaseName(), List(others), left));
    env().Clock->Wait(kPoll);
    waited += kPoll;
  }
}

std::string ProgramsHolding(const std::string& path) {
  if (!env().FirebirdHost.empty()) return "";
  std::string list;
  for (const auto& user : env().Locks->ProgramsUsing(path)) {
    if (!list.empty()) list += ", ";
    list += (user.program.empty() ? std::string("?") : user.program) + " (процесс " + user.process +
            ")";
  }
  return list;
}

bool WaitUntilFree(TDM1& dm, const std::string& path) {
  const auto limit = std::chrono::milliseconds(std::chrono::seconds(env().WaitSeconds));
  std::chrono::milliseconds waited{0};
  for (;;) {
    if (!env().Files->FileExists(path)) return false;
    if (dm.OpenDataBase(path)) {
      WaitUntilAlone(dm, WaitFor::Restore);
      return true;
    }
    if (StopAsked()) throw WaitEnded{path, true};
    const std::string holders = ProgramsHolding(path);
    const std::string who =
        holders.empty() ? ": " + dm.WhyNotOpened() : ": файл занят программой " + holders;
    if (waited >= limit) {
      throw WaitEnded{fmt::format("{}\rБаза данных {} не открылась{}\r"
                                  "Закройте программы, которые с ней работают, и повторите "
                                  "восстановление; если она испорчена, переименуйте её файл",
                                  Refused(WaitFor::Restore), path, who),
                      false};
    }
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(limit - waited).count();
    env().Ui->ShowStepText(
        fmt::format(" Ожидание: база данных {} не открывается{} (ещё {} с)", path, who, left));
    env().Clock->Wait(kPoll);
    waited += kPoll;
  }
}

void SwapDatabaseFiles(const std::vector<DatabaseSwap>& swaps,
                       const std::function<void(const DatabaseSwap&)>& swapped) {
  Holds holds;
  // Someone who gets in between the wait and the shutdown is waited for
  // again, a few times at most.
  constexpr int kAttempts = 3;
  for (int attempt = 1;; ++attempt) {
    std::string why;
    std::string where;
    bool all = true;
    for (const DatabaseSwap& swap : swaps) {
      if (!holds.Take(swap.database, why)) {
        where = swap.database;
        all = false;
        break;
      }
    }
    if (all) break;
    holds.Release();
    if (StopAsked()) throw WaitEnded{where, true};
    if (attempt == kAttempts) {
      throw WaitEnded{fmt::format("{}\rБаза данных {} не закрыта для других: {}\r"
                                  "Закройте программы, которые с ней работают, и повторите "
                                  "восстановление",
                                  Refused(WaitFor::Restore), where, why),
                      false};
    }
  }
  for (const DatabaseSwap& swap : swaps) {
    std::string why;
    // Single-user with this process's attachment as the one: no one can be
    // here. Looked at all the same, since a swap under a user loses commits.
    if (!holds.Alone(swap.database, why))
      throw platform::FileError("cannot replace " + swap.database + ": " + why);
    env().Files->PutFileInPlace(swap.replacement, swap.database);
    holds.Replaced(swap.database);
    swapped(swap);
  }
}

void WaitUntilAloneInRun(TDM1& dm) {
  if (fenced) WaitUntilAlone(dm);
}

void ForEachDatabaseToChange(TDM1& dm, int release,
                             const std::function<void(SpDb db, int level)>& each) {
  for (SpDb db : kSpDbOrder) {
    CloseGuard close(dm);
    // One that does not open is no one's to take; the run names it after
    // the chain (a database left behind).
    if (db == SpDb::ServerOrders && !ServerOrdersUsed()) continue;
    if (!dm.OpenDataBase(SpDbPath(db))) continue;
    const int level = dm.control_Version();
    if (level < 0 || level > release) continue;
    each(db, level);
  }
}

void SecureDatabases(int release) {
  try {
    TDM1 dm;
    ForEachDatabaseToChange(dm, release, [&](SpDb, int) {
      WaitUntilAlone(dm);
      dm.KeepAttachment();
    });
    fenced = true;
  } catch (...) {
    ReleaseKeptDatabases();
    throw;
  }
}

void ReleaseKeptDatabases() {
  fenced = false;
  TDM1::ReleaseKept();
}

}  // namespace tb
