#include "migration/exclusive_access.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>

#include "installation/env.h"
#include "migration/data_module_impl.h"
#include "migration/steps/step_table.h"

namespace tb {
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

void WaitUntilAlone(TDM1& dm) {
  const auto limit = std::chrono::milliseconds(std::chrono::seconds(env().WaitSeconds));
  std::chrono::milliseconds waited{0};
  for (;;) {
    const auto others = OthersAttached(dm);
    if (others.empty()) return;
    if (StopAsked()) throw WaitEnded{dm.DatabaseName(), true};
    if (waited >= limit) {
      throw WaitEnded{fmt::format("Установка невозможна\rК базе данных {} подключены: {}\r"
                                  "Закройте их программы и повторите установку",
                                  dm.DatabaseName(), List(others)),
                      false};
    }
    const auto left = std::chrono::duration_cast<std::chrono::seconds>(limit - waited).count();
    env().Ui->ShowStepText(fmt::format(" Ожидание отключения от {}: {} (ещё {} с)",
                                       dm.DatabaseName(), List(others), left));
    env().Clock->Wait(kPoll);
    waited += kPoll;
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
