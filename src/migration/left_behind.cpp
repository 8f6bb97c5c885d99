/*
 * Walks the chain's databases in order and reports the first whose file exists but either will not
 * open or stands below `level`, reusing one connection for each.
 */
#include "migration/left_behind.h"

#include "installation/env.h"
#include "migration/data_module.h"
#include "migration/steps/step_table.h"

namespace tb {

std::optional<LeftBehindDatabase> FindDatabaseLeftBehind(int level) {
  TDM1 dm;
  for (SpDb db : kSpDbOrder) {
    const std::string& path = SpDbPath(db);
    if (path.empty() || !env().Files->FileExists(path)) continue;
    // A failed open ends the search at once with the connection's reason; level stays -1.
    if (!dm.OpenDataBase(path)) return LeftBehindDatabase{path, false, -1, dm.WhyNotOpened()};
    const int found = dm.control_Version();
    dm.CloseDataBase();
    if (found < level) return LeftBehindDatabase{path, true, found, {}};
  }
  return std::nullopt;
}

}  // namespace tb
