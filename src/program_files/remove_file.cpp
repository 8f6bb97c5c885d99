/*
 * Passes removal on to the environment's file system, unchanged.
 */
#include "program_files/remove_file.h"

#include "installation/env.h"

namespace tb {

bool RemoveFile(const std::string& path) {
  return env().Files->RemoveFile(path);
}

}  // namespace tb
