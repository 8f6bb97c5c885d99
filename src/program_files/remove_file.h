#pragma once

#include <string>

namespace tb {

// Deletes the file at path after clearing its write protection. True when no
// file exists there afterwards, also when none existed.
bool RemoveFile(const std::string& path);

}  // namespace tb
