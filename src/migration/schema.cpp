// The guarded schema primitives: catalogue tests, tables with their key
// generator and insert trigger, columns, indexes. Each asks the catalogue
// first, so a service pack can run again over a database that received it in
// part; each counts one operation when done or found done, none on a failure.
#include <algorithm>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "installation/env.h"
#include "migration/column_types.h"
#include "migration/data_module.h"
#include "migration/data_module_impl.h"
#include "migration/progress.h"

namespace tb {

namespace {

// Leading and trailing blanks and control characters removed.
std::string Trimmed(const std::string& text) {
  std::size_t begin = 0, end = text.size();
  while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ') --end;
  return text.substr(begin, end - begin);
}

SqlLines GeneratorLookup() {
  return {"SELECT COUNT(*)", "FROM RDB$GENERATORS", "WHERE RDB$GENERATOR_NAME=:p0"};
}

SqlLines CreateGenerator(const std::string& T) {
  return {"CREATE GENERATOR GEN_" + T};
}

SqlLines SetGenerator(const std::string& T, long long value) {
  return {"SET GENERATOR GEN_" + T + " TO " + std::to_string(value)};
}

SqlLines CreateTrigger(const std::string& T, const std::string& K) {
  return {"CREATE TRIGGER BI_" + T + " FOR " + T,
          "ACTIVE BEFORE INSERT POSITION 0",
          "AS",
          "BEGIN",
          "IF (NEW." + K + " IS NULL) THEN NEW." + K + " = GEN_ID(GEN_" + T + ",1);",
          "END"};
}

// The automatic key's trigger and generator go in the caller's write
// transaction. Either may be gone already (removed by hand): the other still
// goes, and neither failure ends the caller's work; a failed drop is shown in
// diagnostic mode. Returns the drops that went through: what the caller's
// commit is to make, and what a failed commit shows (Firebird checks a
// drop's dependencies only then).
SqlLines DropKeyObjects(TDM1& dm, const std::string& T) {
  SqlLines pending;
  for (const SqlLines& drop :
       {SqlLines{"DROP TRIGGER BI_" + T}, SqlLines{"DROP GENERATOR GEN_" + T}}) {
    try {
      dm.ExecWrite(drop);
      pending.insert(pending.end(), drop.begin(), drop.end());
    } catch (const std::exception&) {
      dm.ShowSqlFailureIfDiagnostic(drop);
    }
  }
  return pending;
}

// Runs `work` in the write transaction and commits it. The work keeps
// `shown` at the statement it sent last: what a failure shows in diagnostic
// mode, the commit's own included (Firebird checks what depends on a dropped
// object only then). The work returns false when it has ended the
// transaction itself and the caller is to stop. False after any failure,
// the transaction rolled back.
template <class Work>
bool WriteAndCommit(TDM1& dm, SqlLines& shown, Work&& work) {
  try {
    if (!work()) return false;
    dm.CommitWrite();
    return true;
  } catch (const std::exception&) {
    RollbackWriteQuietly(dm);
    dm.ShowSqlFailureIfDiagnostic(shown);
    return false;
  }
}

// The table's columns in their order; empty when it cannot be read.
std::vector<std::string> ColumnOrder(TDM1& dm, const std::string& T) {
  const SqlLines sql = {"SELECT TRIM(RDB$FIELD_NAME)", "FROM RDB$RELATION_FIELDS",
                        "WHERE RDB$RELATION_NAME=:p0", "ORDER BY RDB$FIELD_POSITION"};
  std::vector<std::string> names;
  try {
    for (const SqlRow& row : dm.QueryCatalogue(sql, {T})) names.push_back(AsText(row.at(0)));
  } catch (const std::exception&) {
    dm.ShowSqlFailureIfDiagnostic(sql);
    names.clear();
  }
  return names;
}

// The generator and the trigger of a table's automatic key, each made when
// missing (a crash after CREATE TABLE leaves the table without them). A new
// generator starts above the keys the table holds. False when they could not
// be made.
bool CompleteKeyObjects(TDM1& dm, const std::string& T, const std::string& K, int start) {
  SqlLines sql = GeneratorLookup();
  return WriteAndCommit(dm, sql, [&] {
    const bool generator = AsInteger(FirstField(dm.QueryWrite(sql, {"GEN_" + T}))) > 0;
    sql = {"SELECT COUNT(*)", "FROM RDB$TRIGGERS", "WHERE RDB$TRIGGER_NAME=:p0"};
    const bool trigger = AsInteger(FirstField(dm.QueryWrite(sql, {"BI_" + T}))) > 0;
    if (!generator) {
      sql = {"SELECT MAX(" + K + ")", "FROM " + T};
      const long long highest = AsInteger(FirstField(dm.QueryWrite(sql)));
      sql = CreateGenerator(T);
      dm.ExecWrite(sql);
      sql = SetGenerator(T, std::max<long long>(start, highest));
      dm.ExecWrite(sql);
    }
    if (!trigger) {
      sql = CreateTrigger(T, K);
      dm.ExecWrite(sql);
    }
    return true;
  });
}

enum class Made { Whole, Unusable, Gone };

// A table whose catalogue row has no format was left by a crash in the
// commit of its creation: nothing can be stored in it. It is dropped, so
// that it is made again, unless it turns out to hold rows; then the run
// stops and names it, as those rows are not this program's to drop.
Made TableFormat(TDM1& dm, const std::string& T) {
  const SqlLines sql = {"SELECT RDB$FORMAT", "FROM RDB$RELATIONS", "WHERE RDB$RELATION_NAME=:p0"};
  try {
    const SqlValue format = FirstField(dm.QueryCatalogue(sql, {T}));
    if (!std::holds_alternative<std::monostate>(format)) return Made::Whole;
  } catch (const std::exception&) {
    dm.ShowSqlFailureIfDiagnostic(sql);
    return Made::Unusable;
  }
  std::int64_t rows = 0;
  try {
    rows = AsInteger(FirstField(dm.QueryRead({"SELECT COUNT(*)", "FROM " + T})));
    dm.CommitRead();
  } catch (const std::exception&) {
    // Without a format no row can have been stored: there is nothing to lose.
    CommitReadQuietly(dm);
  }
  if (rows == 0 && RunWrite(dm, {"DROP TABLE " + T})) return Made::Gone;
  env().Ui->ShowMessage("Установка невозможна\rТаблица " + T +
                        " создана не полностью, её нужно удалить или восстановить вручную");
  return Made::Unusable;
}

}  // namespace

// ------------------------------------------------------------ inspection

namespace {

// True when the count `sql` reads is above zero. A look-up that fails counts
// as nothing found and is shown in diagnostic mode.
bool CountsAny(TDM1& dm, const SqlLines& sql, const SqlParams& params) {
  try {
    return AsInteger(FirstField(dm.QueryCatalogue(sql, params))) > 0;
  } catch (const std::exception&) {
    dm.ShowSqlFailureIfDiagnostic(sql);
    return false;
  }
}

}  // namespace

bool TDM1::bbTableControl(const std::string& table) {
  return CountsAny(*this,
                   {"SELECT COUNT(*)", "FROM RDB$RELATIONS", "WHERE (RDB$RELATION_NAME = :p0)"},
                   {UpperAZ(table)});
}

bool TDM1::bbColumnControl(const std::string& table, const std::string& column) {
  return CountsAny(*this,
                   {"SELECT Count(*)", "FROM RDB$RELATION_FIELDS",
                    "WHERE RDB$RELATION_NAME=:p0 AND RDB$FIELD_NAME=:p1"},
                   {UpperAZ(table), UpperAZ(column)});
}

void TDM1::ccTableRowNULL(const std::string& table) {
  RunWrite(*this, {"DELETE", "FROM " + table});
  step_Progress(1);
}

// ------------------------------------------------------------ tables

void TDM1::aaTableAdd(const std::string& table, const std::string& columns, const std::string& key,
                      int start) {
  const std::string T = UpperAZ(table);
  if (bbTableControl(table)) {
    switch (TableFormat(*this, T)) {
      case Made::Unusable:
        return;
      case Made::Whole:
        if (!Trimmed(key).empty() && !CompleteKeyObjects(*this, T, UpperAZ(key), start)) return;
        step_Progress(1);
        return;
      case Made::Gone:
        break;  // made again below
    }
  }
  const SqlLines create = {"CREATE TABLE " + T + " (" + UpperAZ(columns) + ")"};
  if (!RunWrite(*this, create)) return;
  // A kill inside an earlier CREATE TABLE's commit can leave pages recorded
  // for a table id that the next table then gets, and that table commits
  // without a format: it is dropped and made again at once, under a new id.
  switch (TableFormat(*this, T)) {
    case Made::Unusable:
      return;
    case Made::Gone:
      if (!RunWrite(*this, create) || TableFormat(*this, T) != Made::Whole) return;
      break;
    case Made::Whole:
      break;
  }
  // The table stays when its generator or trigger cannot be made.
  if (!key.empty() && !RunWriteChange(*this, {CreateGenerator(T), SetGenerator(T, start),
                                              CreateTrigger(T, UpperAZ(key))}))
    return;
  step_Progress(1);
}

void TDM1::aaTableGeneratorAdd(const std::string& table, const std::string& key, int start) {
  if (!bbTableControl(table) || Trimmed(key).empty()) {
    step_Progress(1);
    return;
  }
  const std::string T = UpperAZ(table);
  const std::string K = UpperAZ(key);
  SqlLines sql;
  try {
    sql = GeneratorLookup();
    if (AsInteger(FirstField(QueryWrite(sql, {"GEN_" + T}))) > 0) {
      sql = {"SELECT RDB$TRIGGER_SOURCE", "FROM RDB$TRIGGERS", "WHERE RDB$TRIGGER_NAME=:p0"};
      const std::string source = UpperAZ(AsText(FirstField(QueryWrite(sql, {"BI_" + T}))));
      if (source.find(K) != std::string::npos) {
        // Already numbered: the write transaction stays open with nothing in it.
        step_Progress(1);
        return;
      }
    }
    sql = CreateGenerator(T);
    ExecWrite(sql);
    sql = SetGenerator(T, start);
    ExecWrite(sql);
    sql = CreateTrigger(T, K);
    ExecWrite(sql);
    CommitWrite();
  } catch (const std::exception&) {
    RollbackWriteQuietly(*this);
    ShowSqlFailureIfDiagnostic(sql);
    return;
  }
  step_Progress(1);
}

void TDM1::aaTableDelete(const std::string& table) {
  if (!bbTableControl(table)) {
    step_Progress(1);
    return;
  }
  const std::string T = UpperAZ(table);
  SqlLines sql = GeneratorLookup();
  const bool keyObjectsGone = WriteAndCommit(*this, sql, [&] {
    if (AsInteger(FirstField(QueryWrite(sql, {"GEN_" + T}))) > 0) {
      if (SqlLines drops = DropKeyObjects(*this, T); !drops.empty()) sql = std::move(drops);
    }
    return true;
  });
  if (!keyObjectsGone || !RunWrite(*this, {"DROP TABLE " + T})) return;
  step_Progress(1);
}

// ------------------------------------------------------------ columns

void TDM1::aaColumnAdd(const std::string& t, const std::string& c, const std::string& code,
                       int position) {
  if (bbColumnControl(t, c)) {
    // A column found last while its place is before the last was added by a
    // run that ended before moving it: it is moved now (a move adds no
    // format version). A column found elsewhere has been moved since by a
    // later operation and stays.
    if (position >= 1) {
      const std::vector<std::string> order = ColumnOrder(*this, UpperAZ(t));
      if (!order.empty() && order.back() == UpperAZ(c) && position < static_cast<int>(order.size()))
        bbColumnPereNumber(t, c, position);
    }
    step_Progress(1);
    return;
  }
  if (!RunWrite(*this, {"ALTER TABLE " + t, "ADD " + c + " " + ColumnTypeText(code)})) return;
  if (position >= 1) bbColumnPereNumber(t, c, position);
  step_Progress(1);
}

void TDM1::aaColumnDelete(const std::string& t, const std::string& c) {
  if (!bbColumnControl(t, c)) {
    step_Progress(1);
    return;
  }
  if (!RunWrite(*this, {"ALTER TABLE " + t, "DROP " + c})) return;
  step_Progress(1);
}

void TDM1::aaColumnPereType(const std::string& t, const std::string& c, const std::string& code) {
  if (!bbColumnControl(t, c)) {
    step_Progress(1);
    return;
  }
  if (!RunWrite(*this, {"ALTER TABLE " + t, "ALTER COLUMN " + c + " TYPE " + ColumnTypeText(code)}))
    return;
  step_Progress(1);
}

void TDM1::bbColumnPereNumber(const std::string& t, const std::string& c, int position) {
  if (!bbColumnControl(t, c)) return;
  RunWrite(*this,
           {"ALTER TABLE " + t, "ALTER COLUMN " + c, "POSITION " + std::to_string(position)});
}

void TDM1::aaColumnPereName(const std::string& t, const std::string& oldName,
                            const std::string& newName) {
  if (!bbColumnControl(t, oldName)) {
    step_Progress(1);
    return;
  }
  const std::string T = UpperAZ(t);

  // First transaction: when the column is the table's automatic key, its
  // trigger (which names the column and so blocks the rename) and generator
  // go, and the generator's value is kept for their re-creation.
  bool carried = false;
  long long value = 0;
  std::string oldSource;
  SqlLines sql = GeneratorLookup();
  const bool keyObjectsGone = WriteAndCommit(*this, sql, [&] {
    if (AsInteger(FirstField(QueryWrite(sql, {"GEN_" + T}))) > 0) {
      sql = {"SELECT RDB$TRIGGER_SOURCE FROM RDB$TRIGGERS", "WHERE RDB$TRIGGER_NAME=:p0"};
      oldSource = AsText(FirstField(QueryWrite(sql, {"BI_" + T})));
      if (UpperAZ(oldSource).find(UpperAZ(oldName)) != std::string::npos) {
        const SqlLines read = {"SELECT GEN_ID (GEN_" + T + ",0) FROM RDB$DATABASE"};
        try {
          value = AsInteger(FirstField(QueryWrite(read)));
        } catch (const std::exception&) {
          // Without the value the key numbering could not go on where it
          // stood: nothing is dropped and the rename does not happen.
          RollbackWriteQuietly(*this);
          ShowSqlFailure(read);
          return false;
        }
        carried = true;
        if (SqlLines drops = DropKeyObjects(*this, T); !drops.empty()) sql = std::move(drops);
      }
    }
    return true;
  });
  if (!keyObjectsGone) return;

  // Second transaction: the rename.
  if (!RunWrite(*this, {"ALTER TABLE " + t, "ALTER COLUMN " + oldName + " TO " + newName})) {
    if (carried) {
      // The table is not to be left without its automatic key: the
      // generator comes back at its old value and the trigger with its old
      // body.
      RunWriteChange(*this, {CreateGenerator(T),
                             SetGenerator(T, value),
                             {"CREATE TRIGGER BI_" + T + " FOR " + T,
                              "ACTIVE BEFORE INSERT POSITION 0", oldSource}});
    }
    return;
  }

  // Third transaction: generator and trigger for the new name.
  if (carried && !RunWriteChange(*this, {CreateGenerator(T), SetGenerator(T, value),
                                         CreateTrigger(T, UpperAZ(newName))}))
    return;
  step_Progress(1);
}

// ------------------------------------------------------------ indexes

void TDM1::aaIndexAdd(const std::string& table, const std::string& column,
                      const std::string& kind) {
  const std::string name = UpperAZ(table) + "_" + UpperAZ(column);
  const SqlLines lookup = {"SELECT Count (*)", "FROM RDB$INDICES", "WHERE RDB$INDEX_NAME = :p0"};
  std::int64_t count = 0;
  try {
    count = AsInteger(FirstField(QueryCatalogue(lookup, {name})));
  } catch (const std::exception&) {
    ShowSqlFailureIfDiagnostic(lookup);
    return;
  }
  if (count > 0) return;
  // Appended, not "(" + temporary: GCC 12 at -O3 takes that for an
  // overlapping copy and the Release build stops on the warning.
  std::string onTable = "ON ", onColumn = "(";
  onTable += UpperAZ(table);
  onColumn += UpperAZ(column);
  onColumn += ")";
  const SqlLines create = {"CREATE " + kind + " INDEX " + name, onTable, onColumn};
  try {
    auto statement = PrepareWrite(create);
    statement->Execute({});
    statement.reset();
    CommitWrite();
  } catch (const std::exception&) {
    RollbackWriteQuietly(*this);
    ShowSqlFailureIfDiagnostic(create);
  }
}

}  // namespace tb
