#pragma once

#include <optional>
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
  bool CanRemoveFile(const std::string& path) override;
  std::unique_ptr<WritableFile> AppendFile(const std::string& path) override;
  std::unique_ptr<WritableFile> CreateNewFile(const std::string& path) override;
  // MoveFileExW with write-through: each rename is on the disk when it
  // returns.
  std::unique_ptr<AtomicFile> CreateAtomic(const std::string& path) override;
  void PutFileInPlace(const std::string& from, const std::string& to) override;
  // GetDiskFreeSpaceExW: what the caller's quota leaves, not the volume's total.
  std::optional<std::uint64_t> FreeSpace(const std::string& path) override;
  std::optional<std::string> WhyNotWritable(const std::string& path, WriteKind kind) override;
};

}  // namespace tb::platform
