#include "platform/ini_file.h"

#include <INIReader.h>

namespace tb::platform {

std::string ReadIniString(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
  INIReader reader(file);
  if (reader.ParseError() < 0) return std::string(defaultValue);
  std::string s(section), k(key);
  if (!reader.HasValue(s, k)) return std::string(defaultValue);
  std::string value = reader.Get(s, k, std::string(defaultValue));
  // inih joins repeated keys with new lines; Windows reads the first one.
  if (auto nl = value.find('\n'); nl != std::string::npos) value.erase(nl);
  // Windows drops one pair of quotes around a value.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

}  // namespace tb::platform
