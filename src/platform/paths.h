// Folder and file names as each system writes them: the suite's folders on a
// workstation end with "\", the stand-in installation's with "/". A path made
// of both would still open on Windows, but it would not compare equal to the
// same folder as the system reports it (our own program's path, for one), and
// it would show the user two spellings of one folder.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace tb::platform {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// path in this system's separators alone: on Windows, a folder written with
// "/" in the registry ("C:/Tambris/") is the folder the system reports with
// "\" and must compare equal to it.
inline std::string NativeSeparators(std::string path) {
#ifdef _WIN32
  for (char& c : path) {
    if (c == '/') c = '\\';
  }
#endif
  return path;
}

// The folder in this system's separators, ending with one.
inline std::string WithSeparator(std::string folder) {
  folder = NativeSeparators(std::move(folder));
  if (folder.empty() || folder.back() != kPathSeparator) folder.push_back(kPathSeparator);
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
