/*
 * Runs one service-pack step over the databases it visits, in kSpDbOrder, giving the step's block
 * only those at its required level and writing the record when the block's count allows. RunGroup
 * maps each data-written Op onto a TDM1 primitive. KolvoOperation ties it together: primitives and
 * skipped databases raise it, and FinishStep compares it with the row's expected total.
 */
#include "migration/step_frame.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "installation/env.h"
#include "installation/run_report.h"
#include "migration/data_module_impl.h"
#include "migration/exclusive_access.h"
#include "migration/progress.h"

namespace tb::sp {

void RunGroup(TDM1& dm, std::span<const Op> ops) {
  for (const Op& op : ops) {
    switch (op.kind) {
      case Op::Kind::TableAdd:
        dm.aaTableAdd(op.table, op.arg, op.key, op.number);
        break;
      case Op::Kind::TableDelete:
        dm.aaTableDelete(op.table);
        break;
      case Op::Kind::ColumnAdd:
        dm.aaColumnAdd(op.table, op.arg, op.key, op.number);
        break;
      case Op::Kind::ColumnDelete:
        dm.aaColumnDelete(op.table, op.arg);
        break;
      case Op::Kind::ColumnPereType:
        dm.aaColumnPereType(op.table, op.arg, op.key);
        break;
      case Op::Kind::ColumnPereName:
        dm.aaColumnPereName(op.table, op.arg, op.key);
        break;
      case Op::Kind::IndexAdd:
        dm.aaIndexAdd(op.table, op.arg, op.key);
        break;
      // Only promised for the verification: the step's own logic inserts these rows, so nothing
      // runs or counts here.
      case Op::Kind::Rows:
        break;
    }
  }
}

std::span<const Op> Groups::operator[](SpDb db) const {
  switch (db) {
    case SpDb::Base:
      return base;
    case SpDb::Config:
      return config;
    case SpDb::Orders:
      return orders;
    case SpDb::ServerOrders:
      return serverOrders;
    case SpDb::Vedan:
      return vedan;
    case SpDb::Price:
      return price;
    case SpDb::Zapro:
      return zapro;
    case SpDb::Cutvel:
      return cutvel;
    case SpDb::System:
      return system;
  }
  // Reached only for a value outside the enumerators; the empty span makes RunGroup do nothing.
  return {};
}

bool DataStatement(TDM1& dm, const SqlLines& sql, const SqlParams& params) {
  return RunWrite(dm, sql, params);
}

namespace {

bool Due(TDM1& dm, const StepRow& row, SpDb db, int n) {
  // A zero count means nothing to do here. An unused ServerOrders database, or a database that
  // will not open, is not due either.
  if (n == 0) return false;
  if (db == SpDb::ServerOrders && !ServerOrdersUsed()) return false;
  if (!dm.OpenDataBase(SpDbPath(db))) return false;
  // Equality, not at-least: a database already past the level is skipped, which keeps a rerun from
  // touching it again.
  return dm.control_Version() == row.requiredLevel;
}

void WriteRecord(TDM1& dm, const StepRow& row) {
  switch (row.record) {
    case SpRecord::ServicePack:
      dm.aaWrite_ServicePack(row.recordValue);
      break;
    case SpRecord::Build:
      dm.aaWrite_Build(row.recordValue);
      break;
    case SpRecord::Nothing:
      break;
  }
}

}  // namespace

bool RunStep(TDM1& dm, const StepRow& row, const Block& block) {
  bool unrecorded = false;
  for (SpDb db : kSpDbOrder) {
    const int n = row.Count(db);
    // Databases the row never visits add nothing; skipped but visited ones still add their n, so
    // the total can match.
    if (n == kNotVisited) continue;
    // Closes the connection when this iteration ends, also when the block throws.
    CloseGuard close(dm);
    if (!Due(dm, row, db, n)) {
      step_Progress(n);
      continue;
    }
    // The block's operations count one each when done or found done; the
    // record counts the last one. A database whose block fell short keeps
    // its level, so the next run redoes the step there instead of meeting a
    // half-made database that no step will look at again.
    WaitUntilAloneInRun(dm);
    const int before = KolvoOperation;
    switch (block(db)) {
      case BlockEnd::EndStep:
        return false;
      case BlockEnd::Unrecorded:
        unrecorded = true;
        break;
      case BlockEnd::Record:
        // The record counts the last operation. With n = 5 and a record, the block must add 4;
        // with SpRecord::Nothing, all 5. Short of that, the database keeps its level.
        if (KolvoOperation - before < n - (row.record == SpRecord::Nothing ? 0 : 1)) {
          unrecorded = true;
          break;
        }
        WriteRecord(dm, row);
        break;
    }
  }
  // A fix that did not go through is never reported as done, whatever the count.
  return FinishStep(row) && !unrecorded;
}

bool PromisedFrom(std::span<const NamedGroups> steps, std::string_view step, SpDb db,
                  Promised& out) {
  for (const NamedGroups& named : steps) {
    if (named.step != step) continue;
    out.push_back((*named.groups)[db]);
    return true;
  }
  return false;
}

Promised PromisedBy(const StepRow& row, SpDb db) {
  Promised out;
  const int n = row.Count(db);
  // Record-only steps and databases without operations promise nothing.
  if (row.recordOnly || n == kNotVisited || n == 0) return out;
  if (Promised01To04(row.name, db, out) || Promised05To06(row.name, db, out) ||
      Promised08(row.name, db, out) || Promised09To12(row.name, db, out))
    return out;
  // Every step with operations must be answered by one of the groups above.
  throw std::logic_error("no promise for the step " + std::string(row.name));
}

bool RunStep(TDM1& dm, const StepRow& row, const Groups& groups) {
  return RunStep(dm, row, [&](SpDb db) {
    RunGroup(dm, groups[db]);
    // Always Record: whether the record is written is left to RunStep's count check.
    return BlockEnd::Record;
  });
}

bool RunRecordOnly(TDM1& dm, const StepRow& row) {
  dm.install_SP(row.recordValue, row.requiredLevel);
  return FinishStep(row);
}

bool MarkRowsPending(TDM1& dm) {
  // No WHERE: every row of tb_Setting gets the mark.
  return RunWrite(dm, {"UPDATE tb_Setting", "SET Build = :p0"}, {std::int64_t{kRowsPendingBuild}});
}

bool RowsPending(TDM1& dm) {
  try {
    // The read transaction ends on both paths, so the next read starts fresh.
    const bool pending = AsInteger(FirstField(dm.QueryRead({"SELECT Build", "FROM tb_Setting"}))) ==
                         kRowsPendingBuild;
    dm.CommitRead();
    return pending;
  } catch (const std::exception&) {
    CommitReadQuietly(dm);
    return false;
  }
}

SqlLines ClearRowsPending() {
  // The WHERE leaves any other Build value untouched; only the mark goes back to 0.
  return {"UPDATE tb_Setting", "SET Build = 0",
          "WHERE Build = " + std::to_string(kRowsPendingBuild)};
}

std::string CountMessage(const StepRow& row, int counter) {
  // With counter 7 and expected 9: prefix, "7", two carriage returns, tag, "9".
  std::string text(row.prefix);
  text += std::to_string(counter);
  text += "\r\r";
  text += row.tag;
  text += std::to_string(row.expected);
  return text;
}

bool FinishStep(const StepRow& row) {
  report::Line("step", {{"step", report::CurrentStep()},
                        {"count", std::int64_t{KolvoOperation}},
                        {"expected", std::int64_t{row.expected}}});
  // Exact equality: a count above the expected total fails too.
  if (KolvoOperation == row.expected) return true;
  if (env().Setting.DiagnosticMode) env().Ui->ShowMessage(CountMessage(row, KolvoOperation));
  return false;
}

}  // namespace tb::sp
