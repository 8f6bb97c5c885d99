// The check after the chain: each database's catalogue against what the
// operations of the chain's steps promise for it, read from the steps' own
// declarations. Only reads; the run succeeds only when nothing differs.
// What a step's guard takes as done as it finds it (a table the chain
// creates found already there with other columns, a column found at
// another place or with another type, an index found by its name) is no
// promise broken: it is a warning.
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
  std::vector<std::string> warnings;     // taken as found by the chain's guards
  bool newer = false;                    // above the chain's last level: not the chain's to judge
};

struct CatalogueFindings {
  std::vector<std::string> differences;
  std::vector<std::string> warnings;
};

// Every database of the chain whose file exists (the server-side orders
// database when used), in the chain's order, with what differs in each.
std::vector<DatabaseVerification> VerifyDatabases();

// What differs in the database open in `dm`, taken as `db` of the chain.
CatalogueFindings VerifyCatalogue(TDM1& dm, SpDb db);

// The same looked at before the chain, in the database open in `dm` at
// `level`: the differences the check after the chain would find and that no
// operation due in this run changes, and what the chain will take as it
// finds it (warnings). A run refused on the first changes nothing.
CatalogueFindings PredictCatalogue(TDM1& dm, SpDb db, int level);

// True when no database has a difference.
bool AllVerified(const std::vector<DatabaseVerification>& results);

// The databases with warnings, each named with them, one a line.
std::string WarningsText(const std::vector<DatabaseVerification>& results,
                         std::string_view lineEnd);

// The databases that differ, each named with its differences, one a line.
std::string DifferencesText(const std::vector<DatabaseVerification>& results,
                            std::string_view lineEnd);

}  // namespace tb
