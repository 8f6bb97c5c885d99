// What every service-pack step shares: the walk over the databases with the
// level guard and the skip counts, the record, the success test with its
// count message, and the schema operations written as data.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "migration/data_module.h"
#include "migration/steps/step_table.h"

namespace tb::sp {

// One guarded schema operation of a group. The fields mean what the
// primitive's arguments mean:
//   TableAdd        table, arg = column list, key = key column, number = start
//   TableDelete     table
//   ColumnAdd       table, arg = column, key = type code, number = position
//   ColumnDelete    table, arg = column
//   ColumnPereType  table, arg = column, key = type code
//   ColumnPereName  table, arg = old name, key = new name
//   IndexAdd        table, arg = column, key = kind ("UNIQUE" or "")
//   Rows            table, arg = column, values: the rows the step's own
//                   logic inserts, by their value of that column; only
//                   promised, RunGroup leaves it to the step
struct Op {
  enum class Kind {
    TableAdd,
    TableDelete,
    ColumnAdd,
    ColumnDelete,
    ColumnPereType,
    ColumnPereName,
    IndexAdd,
    Rows
  };
  Kind kind;
  const char* table;
  const char* arg = "";
  const char* key = "";
  int number = 0;
  std::span<const char* const> values = {};
};

constexpr Op TableAdd(const char* table, const char* columns, const char* key = "") {
  return {Op::Kind::TableAdd, table, columns, key, 0};
}
constexpr Op TableDelete(const char* table) {
  return {Op::Kind::TableDelete, table};
}
constexpr Op ColumnAdd(const char* table, const char* column, const char* code, int position) {
  return {Op::Kind::ColumnAdd, table, column, code, position};
}
constexpr Op ColumnDelete(const char* table, const char* column) {
  return {Op::Kind::ColumnDelete, table, column};
}
constexpr Op ColumnPereType(const char* table, const char* column, const char* code) {
  return {Op::Kind::ColumnPereType, table, column, code};
}
constexpr Op ColumnPereName(const char* table, const char* oldName, const char* newName) {
  return {Op::Kind::ColumnPereName, table, oldName, newName};
}
constexpr Op IndexAdd(const char* table, const char* column, const char* kind) {
  return {Op::Kind::IndexAdd, table, column, kind};
}
constexpr Op Rows(const char* table, const char* column, std::span<const char* const> values) {
  return {Op::Kind::Rows, table, column, "", 0, values};
}

// Runs the operations in their order through the primitives; a failing one
// reports itself and the next one runs.
void RunGroup(TDM1& dm, std::span<const Op> ops);

// The operations of each database for a step that has no logic of its own;
// an empty group means the record alone.
struct Groups {
  std::span<const Op> base = {};
  std::span<const Op> config = {};
  std::span<const Op> orders = {};
  std::span<const Op> serverOrders = {};
  std::span<const Op> vedan = {};
  std::span<const Op> price = {};
  std::span<const Op> zapro = {};
  std::span<const Op> cutvel = {};
  std::span<const Op> system = {};
  std::span<const Op> operator[](SpDb db) const;
};

// What a step promises to leave in one database: the operations its block
// runs there, in their order, as the groups it hands to RunGroup and those
// its own logic stands for. The verification after the chain reads them.
using Promised = std::vector<std::span<const Op>>;
Promised PromisedBy(const StepRow& row, SpDb db);

// A step whose promise is its groups, by name.
struct NamedGroups {
  std::string_view step;
  const Groups* groups;
};
// Appends the group of `db` of the step named `step` among `steps`; false
// when none is named so.
bool PromisedFrom(std::span<const NamedGroups> steps, std::string_view step, SpDb db,
                  Promised& out);

// Each group of steps answers for its own steps: false when `step` is not
// one of them. Record-only steps promise nothing.
bool Promised01To04(std::string_view step, SpDb db, Promised& out);
bool Promised05To06(std::string_view step, SpDb db, Promised& out);
bool Promised08(std::string_view step, SpDb db, Promised& out);
bool Promised09To12(std::string_view step, SpDb db, Promised& out);

// The steps that require `level` run again in every run on a database at
// that level: true when, on the database open in `dm` as `db`, they would
// find every row they write already as they leave it (their record, and the
// rows their data statements fix). What their operations make in the
// catalogue is the verification's to judge. False for any other level, and
// when a read fails: a database that may change is taken as changing.
bool DataOfLevelSettled(TDM1& dm, SpDb db, int level);

// How a block of a due database ends.
enum class BlockEnd {
  Record,      // write the step's record, when every operation of the block
               // counted; a failed one leaves the database unrecorded too
  EndStep,     // the step ends at once with false: no record, no further database
  Unrecorded,  // a data fix failed: no record for this database, so that the
               // next run redoes the step there; the other databases go on
               // and the step ends with false
};

using Block = std::function<BlockEnd(SpDb)>;

// Runs the step of row: for each database the step visits, in order, either
// the block (when the database opens and shows the required level) followed
// by the record, or step_Progress(N). The connection is closed after every
// database, also when the block throws. Returns the end-of-step test.
bool RunStep(TDM1& dm, const StepRow& row, const Block& block);
bool RunStep(TDM1& dm, const StepRow& row, const Groups& groups);

// The body of a record-only step (install_SP) followed by the end-of-step test.
bool RunRecordOnly(TDM1& dm, const StepRow& row);

// True when KolvoOperation equals the step's expected total; otherwise false,
// and in DiagnosticMode the count message is shown.
bool FinishStep(const StepRow& row);

// The count message: prefix + counter + "\r\r" + tag + expected total.
std::string CountMessage(const StepRow& row, int counter);

// A step whose rows go in after the table it makes (the work units of
// set_workshop) marks its database's record with kRowsPendingBuild before it
// begins and clears the mark in the transaction of its rows. A crash between
// the two leaves the mark, and only then are missing rows the step's own to
// add; without the mark the table is finished and its rows are the
// customer's, whatever they hold.
inline constexpr int kRowsPendingBuild = -1;
// Sets the mark, committed on its own, without counting; false when it
// could not be written (the step must not begin then).
bool MarkRowsPending(TDM1& dm);
// Whether the record carries the mark; a record that cannot be read does not.
bool RowsPending(TDM1& dm);
// The statement that clears the mark, for the transaction of the rows.
SqlLines ClearRowsPending();

// A data statement of a group: write pattern, committed at once; a failure is
// rolled back and shown in DiagnosticMode. True when it went through.
bool DataStatement(TDM1& dm, const SqlLines& sql, const SqlParams& params = {});

}  // namespace tb::sp
