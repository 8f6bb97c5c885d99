/*
 * Resolves the /proc/self/exe link to the running program's path, or returns an empty string when
 * the link cannot be read.
 */
#include "platform/program_path.h"

#include <unistd.h>

#include <climits>

namespace tb::platform {

std::string RunningProgramPath() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace tb::platform
