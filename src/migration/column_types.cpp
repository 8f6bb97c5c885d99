#include "migration/column_types.h"

namespace tb {

std::string ColumnTypeText(const std::string& code) {
  if (code.empty()) return code;
  // The codes that take one more character (scale, sub-type) take only that
  // one; without it they yield the bare prefix, which the server refuses.
  const std::string second = code.size() > 1 ? code.substr(1, 1) : std::string();
  switch (code[0]) {
    case 'b':
      return "BLOB SUB_TYPE " + second;
    case 'd':
      return "DATE";
    case 'e':
      return "TIME";
    case 'f':
      return "FLOAT";
    case 'g':
      return "BIGINT";
    case 'i':
      return "INTEGER";
    case 'm':
      return "NUMERIC(12," + second + ")";
    case 'n':
      return "NUMERIC(8," + second + ")";
    case 'p':
      return "TIMESTAMP";
    case 's':
      return "SMALLINT";
    case 't':
      return "VARCHAR(" + code.substr(1) + ")";
    case 'z':
      return "NUMERIC(18," + second + ")";
    default:
      return code;
  }
}

}  // namespace tb
