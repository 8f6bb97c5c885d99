#pragma once

#include <optional>
#include <string>

#include "platform/file_system.h"

namespace tb::platform {

// The file system of this machine. "Normal attributes" means the owner may
// write. Nothing here keeps a running program's file from being deleted, so
// "busy" is what this system does refuse: a folder that does not let this
// process delete, an immutable or append-only file.
class PosixFileSystem : public FileSystem {
 public:
  bool FileExists(const std::string& path) override;
  bool DirectoryExists(const std::string& path) override;
  bool ForceDirectories(const std::string& path) override;
  bool RemoveFile(const std::string& path) override;
  bool CanRemoveFile(const std::string& path) override;
  bool CopyFileNoOverwrite(const std::string& from, const std::string& to) override;
  std::unique_ptr<WritableFile> AppendFile(const std::string& path) override;
  std::unique_ptr<WritableFile> CreateNewFile(const std::string& path) override;
  std::unique_ptr<AtomicFile> CreateAtomic(const std::string& path) override;
  void PutFileInPlace(const std::string& from, const std::string& to) override;
  std::optional<std::uint64_t> FreeSpace(const std::string& path) override;
  std::optional<std::string> WhyNotWritable(const std::string& path, WriteKind kind) override;
};

}  // namespace tb::platform
