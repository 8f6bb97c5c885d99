#pragma once

#include <string>
#include <string_view>

namespace tb::platform {

// One value of an INI file as Windows reads it: section and key compare
// case-insensitively, the value comes back trimmed and without one pair of
// quotes around it, the first of repeated keys wins, a ";" inside a value is
// part of it, lines have no length limit, and a missing file, section or key
// gives the default. The file may be UTF-8 or UTF-16 LE with its mark.
// A file that exists but cannot be read (a folder, a device, a file over
// kMaxTextFileSize) throws FileError naming it.
std::string ReadIniString(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue);

}  // namespace tb::platform
