// The check after the chain: each database's catalogue against what the
// operations of the chain's steps promise for it, read from the steps' own
// declarations. Only reads; the run succeeds only when nothing differs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "migration/data_module.h"
#include "migration/steps/step_table.h"

namespace tb {

struct DatabaseVerification {
  std::string name;  // "BaseDb"
  std::string path;
  std::vector<std::string> differences;  // empty: the database is as promised
  bool newer = false;                    // above the chain's last level: not the chain's to judge
};

// Every database of the chain whose file exists (the server-side orders
// database when used), in the chain's order, with what differs in each.
std::vector<DatabaseVerification> VerifyDatabases();

// What differs in the database open in `dm`, taken as `db` of the chain.
std::vector<std::string> VerifyCatalogue(TDM1& dm, SpDb db);

// True when no database has a difference.
bool AllVerified(const std::vector<DatabaseVerification>& results);

// The databases that differ, each named with its differences, one a line.
std::string DifferencesText(const std::vector<DatabaseVerification>& results,
                            std::string_view lineEnd);

}  // namespace tb
