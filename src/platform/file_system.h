// The file operations the updater needs, behind a seam so that tests can make
// a file "busy" (undeletable) or a disk full.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tb::platform {

struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual void Append(const void* data, std::size_t size) = 0;  // throws FileError
  virtual void Close() = 0;                                     // throws FileError
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  virtual bool FileExists(const std::string& path) = 0;
  virtual bool DirectoryExists(const std::string& path) = 0;
  // Creates the folder with every missing parent; false when it still does not exist.
  virtual bool ForceDirectories(const std::string& path) = 0;
  // Sets the file's attributes to normal (owner may write) and deletes it.
  // True when no file exists at path afterwards, also when none existed.
  virtual bool RemoveFile(const std::string& path) = 0;
  // Copies without overwriting; false when the target exists or the copy fails.
  virtual bool CopyFileNoOverwrite(const std::string& from, const std::string& to) = 0;
  // Creates (truncates) the file for writing. Throws FileError.
  virtual std::unique_ptr<WritableFile> CreateFile(const std::string& path) = 0;
  // Opens for appending, creating it when missing. Throws FileError.
  virtual std::unique_ptr<WritableFile> AppendFile(const std::string& path) = 0;
  // Replaces `to` by `from` atomically. Throws FileError.
  virtual void RenameFile(const std::string& from, const std::string& to) = 0;
};

// The whole file, bytes as they are; nullopt when it does not exist. Any other
// failure (no permission, a read error) throws FileError: a file that could not
// be read is never taken for an empty one.
std::optional<std::string> ReadWholeFile(const std::string& path);

}  // namespace tb::platform
