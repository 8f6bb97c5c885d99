// Folder and file names as each system writes them: the suite's folders on a
// workstation end with "\", the stand-in installation's with "/". A path made
// of both would still open on Windows, but it would not compare equal to the
// same folder as the system reports it (our own program's path, for one), and
// it would show the user two spellings of one folder.
#pragma once

#include <string>
#include <string_view>

namespace tb::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// Windows also takes "/" between names; Linux has only "/".
constexpr bool IsPathSeparator(char c) {
#ifdef _WIN32
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// The folder ending with a separator; a folder that already ends with one
// keeps it as written.
inline std::string WithSeparator(std::string folder) {
  if (folder.empty() || !IsPathSeparator(folder.back())) folder.push_back(kPathSeparator);
  return folder;
}

// folder (ending with a separator) followed by relative, a name or names
// written with "/", in this system's separators.
inline std::string InFolder(std::string_view folder, std::string_view relative) {
  std::string path(folder);
  for (char c : relative) path.push_back(c == '/' ? kPathSeparator : c);
  return path;
}

// The position of the last separator of path, npos when it has none.
inline std::size_t LastSeparator(std::string_view path) {
#ifdef _WIN32
  return path.find_last_of("\\/");
#else
  return path.find_last_of('/');
#endif
}

}  // namespace tb::platform
