#include "migration/verification.h"

#include <algorithm>
#include <exception>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "installation/env.h"
#include "migration/column_types.h"
#include "migration/data_module_impl.h"
#include "migration/step_frame.h"

namespace tb {
namespace {

using sp::Op;

// A type as one text, so that a declared type ("Int", "NUMERIC(8,2)", a
// column-type code's text) and a catalogue's fields compare.
std::string CanonicalType(const std::string& declared) {
  std::string text;
  for (char c : UpperAZ(declared))
    if (c != ' ') text += c;
  if (text == "INT") return "INTEGER";
  return text;
}

std::string CatalogueType(std::int64_t type, std::int64_t sub, std::int64_t precision,
                          std::int64_t scale, std::int64_t charLength, std::int64_t length) {
  const auto number = [&](const char* plain) -> std::string {
    if (scale < 0 || sub == 1 || sub == 2)
      return std::string(sub == 2 ? "DECIMAL(" : "NUMERIC(") + std::to_string(precision) + "," +
             std::to_string(-scale) + ")";
    return plain;
  };
  const std::int64_t chars = charLength > 0 ? charLength : length;
  switch (type) {
    case 7:
      return number("SMALLINT");
    case 8:
      return number("INTEGER");
    case 16:
      return number("BIGINT");
    case 10:
      return "FLOAT";
    case 27:
      return "DOUBLEPRECISION";
    case 12:
      return "DATE";
    case 13:
      return "TIME";
    case 35:
      return "TIMESTAMP";
    case 37:
      return "VARCHAR(" + std::to_string(chars) + ")";
    case 14:
      return "CHAR(" + std::to_string(chars) + ")";
    case 261:
      return "BLOBSUB_TYPE" + std::to_string(sub);
    default:
      return "TYPE" + std::to_string(type);
  }
}

bool IsNull(const SqlValue& v) {
  return std::holds_alternative<std::monostate>(v);
}

// A column list of a table's declaration split at the commas outside
// parentheses: name and type.
std::vector<std::pair<std::string, std::string>> DeclaredColumns(const std::string& list) {
  std::vector<std::pair<std::string, std::string>> columns;
  std::string part;
  int depth = 0;
  const auto flush = [&] {
    const auto begin = part.find_first_not_of(' ');
    if (begin != std::string::npos) {
      const auto blank = part.find(' ', begin);
      columns.emplace_back(UpperAZ(part.substr(begin, blank - begin)),
                           blank == std::string::npos ? "" : CanonicalType(part.substr(blank)));
    }
    part.clear();
  };
  for (char c : list) {
    if (c == '(') ++depth;
    if (c == ')') --depth;
    if (c == ',' && depth == 0) {
      flush();
    } else {
      part += c;
    }
  }
  flush();
  return columns;
}

struct ActualColumn {
  std::string name;
  std::string type;
};

struct ActualTable {
  bool hasFormat = false;
  std::vector<ActualColumn> columns;  // in their order
};

struct Catalogue {
  std::map<std::string, ActualTable> tables;
  std::set<std::string> generators;
  std::map<std::string, std::pair<std::string, bool>> triggers;  // name -> table, active
  std::map<std::string, std::pair<std::string, bool>> indexes;   // name -> table, unique
};

Catalogue ReadCatalogue(TDM1& dm) {
  Catalogue c;
  for (const SqlRow& r :
       dm.QueryRead({"SELECT TRIM(RDB$RELATION_NAME), RDB$FORMAT", "FROM RDB$RELATIONS",
                     "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"}))
    c.tables[AsText(r.at(0))].hasFormat = !IsNull(r.at(1));
  for (const SqlRow& r : dm.QueryRead(
           {"SELECT TRIM(RF.RDB$RELATION_NAME), TRIM(RF.RDB$FIELD_NAME), F.RDB$FIELD_TYPE,",
            "F.RDB$FIELD_SUB_TYPE, F.RDB$FIELD_PRECISION, F.RDB$FIELD_SCALE,",
            "F.RDB$CHARACTER_LENGTH, F.RDB$FIELD_LENGTH", "FROM RDB$RELATION_FIELDS RF",
            "JOIN RDB$FIELDS F ON F.RDB$FIELD_NAME = RF.RDB$FIELD_SOURCE",
            "WHERE COALESCE(RF.RDB$SYSTEM_FLAG, 0) = 0",
            "ORDER BY RF.RDB$RELATION_NAME, RF.RDB$FIELD_POSITION"}))
    c.tables[AsText(r.at(0))].columns.push_back(
        {AsText(r.at(1)),
         CatalogueType(AsInteger(r.at(2)), AsInteger(r.at(3)), AsInteger(r.at(4)),
                       AsInteger(r.at(5)), AsInteger(r.at(6)), AsInteger(r.at(7)))});
  for (const SqlRow& r : dm.QueryRead({"SELECT TRIM(RDB$GENERATOR_NAME)", "FROM RDB$GENERATORS",
                                       "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"}))
    c.generators.insert(AsText(r.at(0)));
  for (const SqlRow& r :
       dm.QueryRead({"SELECT TRIM(RDB$TRIGGER_NAME), TRIM(RDB$RELATION_NAME), RDB$TRIGGER_INACTIVE",
                     "FROM RDB$TRIGGERS", "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"}))
    c.triggers[AsText(r.at(0))] = {AsText(r.at(1)), AsInteger(r.at(2)) == 0};
  for (const SqlRow& r :
       dm.QueryRead({"SELECT TRIM(RDB$INDEX_NAME), TRIM(RDB$RELATION_NAME), RDB$UNIQUE_FLAG",
                     "FROM RDB$INDICES", "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"}))
    c.indexes[AsText(r.at(0))] = {AsText(r.at(1)), AsInteger(r.at(2)) == 1};
  dm.CommitRead();
  return c;
}

// What the chain leaves in one table, worked out by playing its operations
// over the table as found. Columns the chain does not make keep their order
// as found; a column the chain places is "placed" when its place follows from
// the operations alone (not while a column that a later operation drops, and
// whose place is unknown, still stands in the table).
// One way a database differs from what the chain promises.
struct Finding {
  std::string text;
  bool accepted;  // a guard takes what it finds as done: a warning, never a failure
  bool pending;   // the operation behind it runs again in this run
};

struct ExpectedColumn {
  std::string name;
  std::string type;  // empty: not the chain's to say
  bool placed = true;
  bool declared = false;     // by the table's creation: a table found keeps what it has
  bool typeAccepted = true;  // a column found is taken with its type (not so after a type change)
  bool pending = false;      // the operation behind it runs again in this run
};

struct ExpectedTable {
  bool present = true;
  bool mustExist = false;
  bool made = false;     // a creation in the chain stands for it
  bool pending = false;  // its creation or removal runs again in this run
  std::string key;
  std::vector<ExpectedColumn> columns;
  std::map<std::string, bool> dropped;  // name -> its removal runs again
  int unknownStanding = 0;              // columns still to be dropped that the list lacks
};

struct ExpectedIndex {
  std::string table;
  bool unique;
  bool pending;
};

struct ExpectedRows {
  std::string table, column;
  std::vector<std::string> values;
  bool pending;
};

class Expectation {
 public:
  // `pending[i]`: ops[i] runs again in this run (its step is due).
  Expectation(const Catalogue& actual, const std::vector<Op>& ops, const std::vector<bool>& pending)
      : actual_(actual), ops_(ops), pending_(pending) {}

  void Play() {
    for (std::size_t i = 0; i < ops_.size(); ++i) Apply(ops_[i], pending_[i]);
  }

  // `before`: the catalogue is read before the chain, which completes what
  // its due operations find half-made.
  std::vector<Finding> Differences(TDM1& dm, bool before) const;

 private:
  using Columns = std::vector<ExpectedColumn>;

  static Columns::iterator Find(Columns& columns, const std::string& name) {
    return std::find_if(columns.begin(), columns.end(),
                        [&](const ExpectedColumn& c) { return c.name == name; });
  }

  // The table as found before the chain touched it: its columns without
  // those the chain adds, renamed ones under their old names.
  ExpectedTable& Table(const std::string& t) {
    if (auto it = tables_.find(t); it != tables_.end()) return it->second;
    ExpectedTable& table = tables_[t];
    std::set<std::string> added, dropped;
    std::map<std::string, std::string> renamedFrom;
    for (const Op& op : ops_) {
      if (UpperAZ(op.table) != t) continue;
      if (op.kind == Op::Kind::ColumnAdd) added.insert(UpperAZ(op.arg));
      if (op.kind == Op::Kind::ColumnDelete) dropped.insert(UpperAZ(op.arg));
      if (op.kind == Op::Kind::ColumnPereName) renamedFrom[UpperAZ(op.key)] = UpperAZ(op.arg);
    }
    if (auto found = actual_.tables.find(t); found != actual_.tables.end()) {
      for (const ActualColumn& c : found->second.columns) {
        std::string name = c.name;
        for (int hops = 0; renamedFrom.count(name) != 0 && hops < 8; ++hops)
          name = renamedFrom.at(name);
        if (added.count(name) != 0 && name == c.name) continue;
        table.columns.push_back({name, "", true, false, true, false});
      }
    }
    for (const std::string& d : dropped)
      if (Find(table.columns, d) == table.columns.end() && added.count(d) == 0)
        ++table.unknownStanding;
    return table;
  }

  void Apply(const Op& op, bool pending) {
    const std::string t = UpperAZ(op.table);
    switch (op.kind) {
      case Op::Kind::TableAdd: {
        auto it = tables_.find(t);
        if (it != tables_.end() && it->second.present) break;  // the guard leaves it
        ExpectedTable& table = tables_[t];
        table = ExpectedTable{};
        table.mustExist = true;
        table.made = true;
        table.pending = pending;
        table.key = UpperAZ(op.key);
        for (const auto& [name, type] : DeclaredColumns(op.arg))
          table.columns.push_back({name, type, true, true, true, pending});
        break;
      }
      case Op::Kind::TableDelete: {
        ExpectedTable& table = tables_[t];
        table = ExpectedTable{};
        table.present = false;
        table.pending = pending;
        break;
      }
      case Op::Kind::ColumnAdd: {
        ExpectedTable& table = Table(t);
        table.mustExist = true;
        const std::string c = UpperAZ(op.arg);
        table.dropped.erase(c);
        const std::string type = CanonicalType(ColumnTypeText(op.key));
        if (auto it = Find(table.columns, c); it != table.columns.end()) {
          it->type = type;
          it->typeAccepted = true;
          it->pending = pending;
          break;
        }
        const int count = static_cast<int>(table.columns.size()) + 1 + table.unknownStanding;
        ExpectedColumn column{
            c,     type, op.number < 1 || op.number >= count || table.unknownStanding == 0,
            false, true, pending};
        table.columns.push_back(column);
        if (op.number >= 1) {
          const auto at = std::min<std::size_t>(op.number - 1, table.columns.size() - 1);
          std::rotate(table.columns.begin() + at, table.columns.end() - 1, table.columns.end());
        }
        break;
      }
      case Op::Kind::ColumnDelete: {
        ExpectedTable& table = Table(t);
        const std::string c = UpperAZ(op.arg);
        if (auto it = Find(table.columns, c); it != table.columns.end()) {
          table.columns.erase(it);
        } else if (table.unknownStanding > 0) {
          --table.unknownStanding;
        }
        table.dropped[c] = pending;
        break;
      }
      case Op::Kind::ColumnPereType: {
        ExpectedTable& table = Table(t);
        if (auto it = Find(table.columns, UpperAZ(op.arg)); it != table.columns.end()) {
          it->type = CanonicalType(ColumnTypeText(op.key));
          it->typeAccepted = false;
          it->pending = pending;
        }
        break;
      }
      case Op::Kind::ColumnPereName: {
        ExpectedTable& table = Table(t);
        if (table.key == UpperAZ(op.arg)) table.key = UpperAZ(op.key);
        if (auto it = Find(table.columns, UpperAZ(op.arg)); it != table.columns.end()) {
          it->name = UpperAZ(op.key);
          it->declared = false;
          it->pending = pending;
          table.dropped[UpperAZ(op.arg)] = pending;
          table.dropped.erase(it->name);
        }
        break;
      }
      case Op::Kind::IndexAdd:
        Table(t).mustExist = true;
        indexes_[t + "_" + UpperAZ(op.arg)] = {t, std::string(op.key) == "UNIQUE", pending};
        break;
      case Op::Kind::Rows: {
        Table(t).mustExist = true;
        ExpectedRows rows{t, UpperAZ(op.arg), {}, pending};
        for (const char* v : op.values) rows.values.emplace_back(v);
        rows_.push_back(std::move(rows));
        break;
      }
    }
  }

  void TableDifferences(const std::string& t, const ExpectedTable& e, bool before,
                        std::vector<Finding>& out) const;

  const Catalogue& actual_;
  const std::vector<Op>& ops_;
  const std::vector<bool>& pending_;
  std::map<std::string, ExpectedTable> tables_;
  std::map<std::string, ExpectedIndex> indexes_;
  std::vector<ExpectedRows> rows_;
};

// The columns out of their order: those outside a longest run of `order`
// that the table keeps in the same order.
std::vector<std::string> OutOfPlace(const std::vector<std::string>& expected,
                                    const std::vector<std::string>& found) {
  std::vector<int> at;
  for (const std::string& name : expected)
    at.push_back(static_cast<int>(std::find(found.begin(), found.end(), name) - found.begin()));
  const std::size_t n = at.size();
  std::vector<int> length(n, 1), previous(n, -1);
  int best = -1;
  for (std::size_t i = 0; i < n; ++i) {
    for (std::size_t j = 0; j < i; ++j)
      if (at[j] < at[i] && length[j] + 1 > length[i]) {
        length[i] = length[j] + 1;
        previous[i] = static_cast<int>(j);
      }
    if (best < 0 || length[i] > length[best]) best = static_cast<int>(i);
  }
  std::vector<bool> kept(n, false);
  for (int i = best; i >= 0; i = previous[i]) kept[i] = true;
  std::vector<std::string> moved;
  for (std::size_t i = 0; i < n; ++i)
    if (!kept[i]) moved.push_back(expected[i]);
  return moved;
}

void Expectation::TableDifferences(const std::string& t, const ExpectedTable& e, bool before,
                                   std::vector<Finding>& out) const {
  const auto found = actual_.tables.find(t);
  if (!e.present) {
    if (found != actual_.tables.end())
      out.push_back({"таблица " + t + " не удалена", false, e.pending});
    return;
  }
  // Nothing in the chain makes a table that no creation stands for.
  const bool makes = e.made && e.pending;
  if (found == actual_.tables.end()) {
    if (e.mustExist) out.push_back({"нет таблицы " + t, false, makes});
    return;
  }
  const ActualTable& table = found->second;
  if (!table.hasFormat)
    out.push_back({"таблица " + t + " создана не полностью (нет формата)", false, makes});
  const auto has = [&](const std::string& name) {
    return std::any_of(table.columns.begin(), table.columns.end(),
                       [&](const ActualColumn& a) { return a.name == name; });
  };
  // A table the chain creates, found already there, keeps its own columns
  // (its creation is passed over); only its numbered key is completed, which
  // needs the key column.
  if (e.made && !e.key.empty() && !has(e.key))
    out.push_back({"таблица " + t + " уже есть, но без столбца " + e.key +
                       ", который обновление нумерует генератором GEN_" + t,
                   false, false});
  std::vector<std::string> order;
  for (const ExpectedColumn& c : e.columns) {
    const auto it = std::find_if(table.columns.begin(), table.columns.end(),
                                 [&](const ActualColumn& a) { return a.name == c.name; });
    if (it == table.columns.end()) {
      out.push_back({c.declared ? "таблица " + t + " была до обновления без столбца " + c.name
                                : "нет столбца " + t + "." + c.name,
                     c.declared, c.pending});
      continue;
    }
    if (!c.type.empty() && it->type != c.type)
      out.push_back({"столбец " + t + "." + c.name + " типа " + it->type + " вместо " + c.type,
                     c.typeAccepted, c.pending});
    // Before the chain a column left last by a run that ended before moving
    // it is not counted: its due operation moves it.
    if (c.placed &&
        !(before && c.pending && table.columns.back().name == c.name && table.columns.size() > 1))
      order.push_back(c.name);
  }
  std::vector<std::string> foundOrder;
  for (const ActualColumn& a : table.columns)
    if (std::find(order.begin(), order.end(), a.name) != order.end()) foundOrder.push_back(a.name);
  // A column found elsewhere is left where it is by the operation that adds
  // it: the operator's (or another program's) place stands.
  for (const std::string& name : OutOfPlace(order, foundOrder))
    out.push_back({"столбец " + t + "." + name + " не на своём месте", true, false});
  for (const auto& [d, pending] : e.dropped) {
    if (has(d)) out.push_back({"столбец " + t + "." + d + " не удалён", false, pending});
  }
  if (!e.key.empty()) {
    if (actual_.generators.count("GEN_" + t) == 0)
      out.push_back({"нет генератора GEN_" + t, false, makes});
    const auto trigger = actual_.triggers.find("BI_" + t);
    if (trigger == actual_.triggers.end() || trigger->second.first != t) {
      out.push_back({"нет триггера BI_" + t, false, makes});
    } else if (!trigger->second.second) {
      out.push_back({"триггер BI_" + t + " выключен", false, makes});
    }
  }
}

std::vector<Finding> Expectation::Differences(TDM1& dm, bool before) const {
  std::vector<Finding> out;
  for (const auto& [t, e] : tables_) TableDifferences(t, e, before, out);
  for (const auto& [name, index] : indexes_) {
    const auto it = actual_.indexes.find(name);
    // An index found by its name is taken as it is.
    if (it == actual_.indexes.end()) {
      out.push_back({"нет индекса " + name, false, index.pending});
    } else if (it->second.first != index.table) {
      out.push_back({"индекс " + name + " на таблице " + it->second.first, true, index.pending});
    } else if (index.unique && !it->second.second) {
      out.push_back({"индекс " + name + " не уникальный", true, index.pending});
    }
  }
  // The rows a step inserts are its promise only until they went in: once
  // the step's record no longer says they are pending, they are the
  // customer's to delete or add to.
  // Asked only when some rows are to be looked for: a record of a level
  // before the chain may have no Build to ask.
  std::optional<bool> rowsPending;
  for (const ExpectedRows& rows : rows_) {
    if (actual_.tables.count(rows.table) == 0) continue;  // said above
    // Before the chain the rows are looked for only where no due step adds
    // them (reading a table the chain has yet to shape may fail).
    if (before && rows.pending) continue;
    if (!rowsPending) rowsPending = sp::RowsPending(dm);
    if (!*rowsPending) break;
    std::set<std::string> present;
    for (const SqlRow& r : dm.QueryRead({"SELECT " + rows.column, "FROM " + rows.table}))
      if (!r.empty()) present.insert(AsText(r[0]));
    dm.CommitRead();
    for (const std::string& v : rows.values)
      if (present.count(v) == 0)
        out.push_back({"в таблице " + rows.table + " нет строки " + rows.column + " = '" + v + "'",
                       false, rows.pending});
  }
  return out;
}

int ChainTopLevel() {
  int top = 0;
  for (const StepRow& row : AllSteps())
    if (row.record == SpRecord::ServicePack) top = std::max(top, row.recordValue);
  return top;
}

}  // namespace

namespace {

// The chain's operations on `db` played over its catalogue; an operation is
// due when its step runs on a database at `level`.
std::vector<Finding> Findings(TDM1& dm, SpDb db, int level, bool before) {
  std::vector<Op> ops;
  std::vector<bool> pending;
  for (const StepRow& row : AllSteps())
    for (std::span<const Op> group : sp::PromisedBy(row, db)) {
      ops.insert(ops.end(), group.begin(), group.end());
      pending.insert(pending.end(), group.size(), row.requiredLevel >= level);
    }
  const Catalogue actual = ReadCatalogue(dm);
  Expectation expected(actual, ops, pending);
  expected.Play();
  return expected.Differences(dm, before);
}

}  // namespace

CatalogueFindings VerifyCatalogue(TDM1& dm, SpDb db) {
  CatalogueFindings out;
  for (Finding& f : Findings(dm, db, ChainTopLevel(), false))
    (f.accepted ? out.warnings : out.differences).push_back(std::move(f.text));
  return out;
}

CatalogueFindings PredictCatalogue(TDM1& dm, SpDb db, int level) {
  CatalogueFindings out;
  // Above the chain's last level, as after it: not the chain's to judge.
  if (level > ChainTopLevel()) return out;
  for (Finding& f : Findings(dm, db, level, true)) {
    if (f.accepted) {
      out.warnings.push_back(std::move(f.text));
    } else if (!f.pending) {
      out.differences.push_back(std::move(f.text));
    }
  }
  return out;
}

std::vector<DatabaseVerification> VerifyDatabases() {
  std::vector<DatabaseVerification> results;
  // It only looks: the temporary orders databases stay (--verify changes nothing).
  TDM1 dm{TDM1::LookOnly{}};
  for (SpDb db : kSpDbOrder) {
    if (db == SpDb::ServerOrders && !ServerOrdersUsed()) continue;
    const std::string& path = SpDbPath(db);
    if (path.empty() || !env().Files->FileExists(path)) continue;
    DatabaseVerification result{std::string(SpDbName(db)), path, {}, {}, false};
    if (!dm.OpenDataBase(path)) {
      result.differences.push_back("база данных не открылась: " + dm.WhyNotOpened());
    } else {
      CloseGuard close(dm);
      try {
        // A database above the chain's last level belongs to a later release,
        // which may have changed what the chain made; every step passes it
        // over, and so does the check.
        if (dm.control_Version() > ChainTopLevel()) {
          result.newer = true;
        } else {
          CatalogueFindings found = VerifyCatalogue(dm, db);
          result.differences = std::move(found.differences);
          result.warnings = std::move(found.warnings);
        }
      } catch (const std::exception& e) {
        CommitReadQuietly(dm);
        result.differences.push_back(std::string("каталог не прочитан: ") + e.what());
      }
    }
    results.push_back(std::move(result));
  }
  return results;
}

bool AllVerified(const std::vector<DatabaseVerification>& results) {
  return std::all_of(results.begin(), results.end(),
                     [](const DatabaseVerification& r) { return r.differences.empty(); });
}

namespace {

// The databases with entries in `list`, each named with them, one a line.
std::string ListText(const std::vector<DatabaseVerification>& results,
                     std::vector<std::string> DatabaseVerification::*list,
                     std::string_view lineEnd) {
  std::string text;
  for (const DatabaseVerification& r : results) {
    if ((r.*list).empty()) continue;
    text += r.name + " (" + r.path + "):";
    text += lineEnd;
    for (const std::string& entry : r.*list) {
      text += "  " + entry;
      text += lineEnd;
    }
  }
  return text;
}

}  // namespace

std::string WarningsText(const std::vector<DatabaseVerification>& results,
                         std::string_view lineEnd) {
  return ListText(results, &DatabaseVerification::warnings, lineEnd);
}

std::string DifferencesText(const std::vector<DatabaseVerification>& results,
                            std::string_view lineEnd) {
  return ListText(results, &DatabaseVerification::differences, lineEnd);
}

}  // namespace tb
