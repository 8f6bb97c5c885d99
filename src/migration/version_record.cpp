// The version record tb_Setting (Version, ServicePack, Build) that guards
// every service pack, and the level readers of the wizard and the run.
#include "installation/env.h"
#include "installation/run_report.h"
#include "migration/data_module.h"
#include "migration/data_module_impl.h"
#include "migration/exclusive_access.h"
#include "migration/progress.h"
#include "migration/steps/step_table.h"

namespace tb {

namespace {

const SqlLines kSelectVersion = {"SELECT Version", "FROM tb_Setting"};
const SqlLines kSelectServicePack = {"SELECT ServicePack", "FROM tb_Setting"};
const SqlLines kSelectBuild = {"SELECT Build", "FROM tb_Setting"};
const SqlLines kSelectRecord = {"SELECT Version, ServicePack, Build", "FROM tb_Setting"};
const SqlLines kWriteServicePack = {"UPDATE tb_Setting", "SET ServicePack = :p0, Build = :p1"};
const SqlLines kWriteBuild = {"UPDATE tb_Setting", "SET Build = :p0"};

}  // namespace

namespace {

// A database that never received a service pack may lack the ServicePack or
// Build column; nothing else in the chain adds them, so the first write of
// the record adds what is missing, committed on its own (a column added in
// the transaction of the UPDATE would be unknown to it). False when it fails.
bool AddMissingRecordColumns(TDM1& dm) {
  const bool hasServicePack = dm.bbColumnControl("tb_Setting", "ServicePack");
  const bool hasBuild = dm.bbColumnControl("tb_Setting", "Build");
  if (hasServicePack && hasBuild) return true;
  // Without the table the write fails on its own, with its own message.
  if (!dm.bbTableControl("tb_Setting")) return true;
  SqlLines sql;
  try {
    if (!hasServicePack) {
      sql = {"ALTER TABLE tb_Setting", "ADD ServicePack INTEGER"};
      dm.ExecWrite(sql);
    }
    if (!hasBuild) {
      sql = {"ALTER TABLE tb_Setting", "ADD Build INTEGER"};
      dm.ExecWrite(sql);
    }
    dm.CommitWrite();
  } catch (const std::exception&) {
    RollbackWriteQuietly(dm);
    dm.ShowSqlFailureIfDiagnostic(sql);
    return false;
  }
  return true;
}

// One integer of the record by the read pattern; the read transaction is
// committed whatever happens. Throws on a failed read.
std::int64_t ReadRecordValue(TDM1& dm, const SqlLines& sql) {
  std::vector<SqlRow> rows;
  try {
    rows = dm.QueryRead(sql);
  } catch (...) {
    CommitReadQuietly(dm);
    throw;
  }
  dm.CommitRead();
  return AsInteger(FirstField(rows));
}

}  // namespace

int TDM1::control_Version() {
  if (!ConnectionLive()) return -1;
  try {
    if (ReadRecordValue(*this, kSelectVersion) != 700) return -1;
    int level = 0;
    if (bbColumnControl("tb_Setting", "ServicePack")) {
      level = static_cast<int>(ReadRecordValue(*this, kSelectServicePack));
    }
    report::Line("level", {{"database", DatabaseName()}, {"level", std::int64_t{level}}});
    return level;
  } catch (const std::exception&) {
    CommitReadQuietly(*this);
    return -1;
  }
}

bool TDM1::control_Build(int version, int level, int build) {
  if (!ConnectionLive()) return false;
  try {
    if (ReadRecordValue(*this, kSelectVersion) != version) return false;
    if (!bbColumnControl("tb_Setting", "ServicePack") ||
        ReadRecordValue(*this, kSelectServicePack) != level)
      return false;
    if (!bbColumnControl("tb_Setting", "Build") || ReadRecordValue(*this, kSelectBuild) != build)
      return false;
    return true;
  } catch (const std::exception&) {
    CommitReadQuietly(*this);
    return false;
  }
}

bool TDM1::aaRead_ServicePack(const std::string& path, int& version, int& level, int& build) {
  if (!OpenDataBase(path)) return false;
  bool ok = false;
  try {
    const std::vector<SqlRow> rows = QueryRead(kSelectRecord);
    const SqlRow row = rows.empty() ? SqlRow(3) : rows.front();
    version = static_cast<int>(AsInteger(row.at(0)));
    level = static_cast<int>(AsInteger(row.at(1)));
    build = static_cast<int>(AsInteger(row.at(2)));
    CommitRead();
    ok = true;
  } catch (const std::exception&) {
    try {
      RollbackRead();
    } catch (const std::exception&) {
    }
    ShowSqlFailureIfDiagnostic(kSelectRecord);
  }
  CloseDataBase();
  return ok;
}

void TDM1::aaWrite_ServicePack(int level) {
  if (!AddMissingRecordColumns(*this)) return;
  if (!RunWrite(*this, kWriteServicePack, {std::int64_t{level}, std::int64_t{0}})) return;
  step_Progress(1);
}

void TDM1::aaWrite_Build(int build) {
  if (!AddMissingRecordColumns(*this)) return;
  if (!RunWrite(*this, kWriteBuild, {std::int64_t{build}})) return;
  step_Progress(1);
}

void TDM1::install_SP(int newLevel, int requiredLevel) {
  // A failure raised here is no database that is not due: it passes to the
  // run (event 98) instead of being counted and passed over.
  for (SpDb db : kSpDbOrder) {
    CloseGuard close(*this);
    if (OpenDataBase(SpDbPath(db)) && control_Version() == requiredLevel) {
      WaitUntilAloneInRun(*this);
      aaWrite_ServicePack(newLevel);
    } else {
      step_Progress(1);
    }
  }
}

int TDM1::f_miniServicePack() {
  // Every database that exists, ConfigDb too: a Config that one run could
  // not bring up would otherwise never lower the level again, and every
  // later run would skip its steps and stop at the check after the chain.
  int lowest = kNoDatabaseLevel;
  // A failure raised here passes to the run (event 98): a level taken from
  // the databases looked at before it would select the wrong rows.
  CloseGuard close(*this);
  for (SpDb db : kSpDbOrder) {
    if (!OpenDataBase(SpDbPath(db))) continue;
    const int level = control_Version();
    if (level < lowest) lowest = level;
  }
  return lowest;
}

}  // namespace tb
