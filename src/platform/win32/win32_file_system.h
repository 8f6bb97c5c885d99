#pragma once

#include <string>

#include "platform/file_system.h"

namespace tb::platform {

// The file system through the wide (UTF-16) API: paths are UTF-8 here and
// Cyrillic folder names reach Windows intact. "Normal attributes" means
// FILE_ATTRIBUTE_NORMAL (no read-only, hidden or system flag).
class Win32FileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool ForceDirectories(const std::string& path) override;
  bool RemoveFile(const std::string& path) override;
  bool CopyFileNoOverwrite(const std::string& from, const std::string& to) override;
  std::unique_ptr<WritableFile> CreateFile(const std::string& path) override;
  std::unique_ptr<WritableFile> AppendFile(const std::string& path) override;
  // MoveFileExW with replace and write-through: the rename is on the disk
  // when it returns, and a target another program holds open fails (the
  // suite's "busy" program) instead of being replaced behind its back.
  void RenameFile(const std::string& from, const std::string& to) override;
};

}  // namespace tb::platform
