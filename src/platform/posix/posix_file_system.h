#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"

namespace tb::platform {

// The file system of this machine. "Normal attributes" means the owner may write.
class PosixFileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool ForceDirectories(const std::string& path) override;
  bool RemoveFile(const std::string& path) override;
  bool CopyFileNoOverwrite(const std::string& from, const std::string& to) override;
  std::unique_ptr<WritableFile> CreateFile(const std::string& path) override;
  std::unique_ptr<WritableFile> AppendFile(const std::string& path) override;
  void RenameFile(const std::string& from, const std::string& to) override;
};

}  // namespace tb::platform
