// Shared by the service-pack tests: demo databases brought to the level a
// step needs (made once per test process and copied per test), running a
// step as the installation run does, and reading the catalogue from outside
// the data module.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fbclient/firebird.h"
#include "migration/steps/step_table.h"

namespace tb::sptest {

inline constexpr const char* kUser = "tb5.7";
inline constexpr const char* kPassword = "00000157";  // 7 * 7 * 7 in eight hex digits

// The nine databases of an installation by SpDb; an empty path means none.
using DbPaths = std::array<std::string, kSpDbCount>;

// The demo installation's databases as they stand right before `step` in the
// chain (every earlier step run once, in order), copied into dir as
// Base.fdb, Config.fdb, … . "end" gives them after the whole chain.
DbPaths CopyBefore(std::string_view step, const std::string& dir);

// Points env().Setting at the databases and sets the connection lines.
void UseDatabases(const DbPaths& paths);

struct Outcome {
  bool ok;
  int count;
};
// As the installation run calls a step: counter reset, a fresh data module.
Outcome RunSp(std::string_view step);

// Every step of the chain from `from` (inclusive) to the end, in order; the
// outcome of each.
std::vector<std::pair<std::string, Outcome>> RunChain(std::string_view from = "z_SP_01");

// A connection of its own to one database, for looking at what a step left.
// Close it (let it go out of scope) before running a step on the database.
class Db {
 public:
  explicit Db(const std::string& path);
  ~Db();

  std::vector<fb::Row> Query(const std::string& sql, const fb::Params& params = {});
  void Execute(const std::string& sql, const fb::Params& params = {});  // committed at once
  std::int64_t Scalar(const std::string& sql, const fb::Params& params = {});

  bool HasTable(std::string_view table);
  // The SQL type as a text ("INTEGER", "VARCHAR(255)", "NUMERIC(12,4)",
  // "BLOB SUB_TYPE 1", …), or empty when the column is missing.
  std::string ColumnType(std::string_view table, std::string_view column);
  // 1-based place of the column among the table's columns; 0 when missing.
  int ColumnPlace(std::string_view table, std::string_view column);
  int ColumnCount(std::string_view table);
  bool HasGenerator(std::string_view name);
  bool HasTrigger(std::string_view name);
  // Whether the index exists, and whether it is unique.
  std::optional<bool> IndexUnique(std::string_view name);
  std::pair<std::int64_t, std::int64_t> Level();  // ServicePack, Build

  // Everything a step could change, as text: the user tables with their
  // columns and types, generators, triggers, indexes, and every row.
  std::string Snapshot();

 private:
  fb::Attachment att_;
};

std::string Upper(std::string_view s);

}  // namespace tb::sptest
