// Whether the chain reached every database of the installation. A database
// that cannot be opened is passed over by every step as if it were not due,
// and the lowest level never sees it; only a look at each one after the chain
// tells an upgraded installation from one whose database was left out.
#pragma once

#include <optional>
#include <string>

namespace tb {

struct LeftBehindDatabase {
  std::string path;
  bool opened = false;  // false: it exists but cannot be opened
  int level = -1;       // its level when it was opened
  std::string why;      // why it did not open
};

// The first database of the chain's order (Base, Config, Orders, the
// server-side orders database when used, Vedan, Price, Zapro, Cutvel, System)
// whose file exists but which cannot be opened or stands below `level`;
// nullopt when there is none. A database whose file is absent belongs to a
// module the installation does not have and is not looked at.
std::optional<LeftBehindDatabase> FindDatabaseLeftBehind(int level);

}  // namespace tb
