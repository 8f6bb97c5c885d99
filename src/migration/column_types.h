// The short type codes with which the service packs name column types.
#pragma once

#include <string>

namespace tb {

// "n28" -> "NUMERIC(8,2)", "t255" -> "VARCHAR(255)", "b1" -> "BLOB SUB_TYPE 1", ...
// A code that begins with anything but one of the twelve code letters comes
// back unchanged, so a complete SQL type text may be passed instead.
std::string ColumnTypeText(const std::string& code);

}  // namespace tb
