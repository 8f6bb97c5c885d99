// The suite's databases, server aliases and connection parameters, all
// derived from the installation's folders and its installation number.
#pragma once

#include <cstdint>
#include <string>

namespace tb {

// The database password of an installation: n*n*n in 32-bit arithmetic,
// eight upper-case hexadecimal digits.
std::string DbPassword(std::int32_t installationNumber);

// Fills BasePath, DirOrders, DirBaseDb, the database paths, DbUserParam,
// DbPasswordParam, the aliases and IniFile of env().Setting. On an error it
// logs event 113 and returns false.
bool BuildCatalogue();

}  // namespace tb
