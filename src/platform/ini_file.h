#pragma once

#include <string>
#include <string_view>

namespace tb::platform {

// One value of an INI file as Windows reads it: section and key compare
// case-insensitively, the value comes back trimmed, the first of repeated
// keys wins, and a missing file, section or key gives the default.
std::string ReadIniString(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue);

}  // namespace tb::platform
