/*
 * Removes a file through the environment's file system and returns its answer.
 */
#include "all_Procedura/remove_file.h"

#include "all_Procedura/env.h"

namespace tb {

bool RemoveFile(const std::string& path) {
  return env().Files->RemoveFile(path);
}

}  // namespace tb
