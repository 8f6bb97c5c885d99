// The file operations the updater needs, behind a seam so that tests can make
// a file "busy" (undeletable) or a disk full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

namespace tb::platform {

// Every failure of a file operation; the text names the file.
struct FileError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class WritableFile {
 public:
  virtual ~WritableFile() = default;
  virtual void Append(const void* data, std::size_t size) = 0;  // throws FileError
  virtual void Close() = 0;                                     // throws FileError
};

// The new content of a file, which takes the old one's place only when it is
// complete and on the disk. It is written into a temporary file of a unique
// name beside the destination, created exclusively and never through a link.
// Until Commit, the destination is untouched; destroyed without Commit, the
// temporary file goes and the old file stays as it was.
class AtomicFile {
 public:
  virtual ~AtomicFile() = default;
  virtual void Append(const void* data, std::size_t size) = 0;  // throws FileError
  // Flushes the data to the disk, puts the new file in the old one's place,
  // deletes the old one and flushes the folder. Throws FileError; the old file
  // is then in its place, as it was. At no moment is there no file at the
  // destination: on Windows the old file is moved aside, the new one renamed
  // into place, and only then is the old one deleted (moved back on failure);
  // on POSIX one rename does all three.
  virtual void Commit() = 0;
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
  // Whether RemoveFile would succeed now, without removing anything: true when
  // there is no file, or when nothing holds it (a running program does) and
  // this process may delete it. On Windows: the file opens for exclusive
  // delete access; a rename is no test, since a running program can be renamed.
  virtual bool CanRemoveFile(const std::string& path) = 0;
  // Copies without overwriting; false when the target exists or the copy fails.
  virtual bool CopyFileNoOverwrite(const std::string& from, const std::string& to) = 0;
  // Opens for appending, creating it when missing. A link there is never
  // followed, nor is anything but a regular file opened, and the open never
  // waits (a pipe without a reader): all are refused. Throws FileError.
  virtual std::unique_ptr<WritableFile> AppendFile(const std::string& path) = 0;
  // Makes a file that is not there yet and opens it for appending; a file,
  // folder or link of that name already there is never opened. Throws
  // FileError.
  virtual std::unique_ptr<WritableFile> CreateNewFile(const std::string& path) = 0;
  // A new content for the file at path (which need not exist yet). A
  // symbolic link at path is replaced by the new file, never written through
  // (CreateAtomicFile below follows it, for the one file meant to be kept
  // elsewhere). The new file takes the old file's permissions. Temporary files that a
  // writer of the same file left when it was killed are removed. Throws
  // FileError when the temporary file cannot be made (also when path names a
  // folder or a device).
  virtual std::unique_ptr<AtomicFile> CreateAtomic(const std::string& path) = 0;
  // Why the writer of `kind` could not write at path, found the way that
  // writer opens it and changing nothing; nullopt when it could. Append (as
  // AppendFile): an existing file must be a regular file that opens for
  // writing. Replace (as CreateAtomic): a regular file or a link. Both, and
  // Folder (path is a folder files are made in, as CreateNewFile does): the
  // folder, or its nearest existing parent when it is still to be made,
  // must let this process make files. The text names the path.
  enum class WriteKind { Append, Replace, Folder };
  virtual std::optional<std::string> WhyNotWritable(const std::string& path, WriteKind kind) = 0;
  // Puts the complete file `from` in the place of `to` (a name in the same
  // folder) in one rename, flushed to the disk. The file put in place takes
  // the owner, group and mode of the one it replaces; `to`, when it exists,
  // must be a regular file (a link or a special file is refused, never
  // written through). Throws FileError; `to` is then as it was.
  virtual void PutFileInPlace(const std::string& from, const std::string& to) = 0;
  // The bytes this process may still write on the volume that holds path (a
  // file or a folder that exists); nullopt when the system does not say.
  virtual std::optional<std::uint64_t> FreeSpace(const std::string& path) = 0;
};

// The suite's text files (INI, registry, alias files) are small; a larger one
// is refused rather than read into memory.
inline constexpr std::size_t kMaxTextFileSize = 4u << 20;

// The whole file, bytes as they are; nullopt when it does not exist. Any other
// failure (no permission, a read error, a folder, a device or pipe, a file
// over maxSize bytes) throws FileError naming the file: a file that could not
// be read is never taken for an empty one, and reading never waits on a
// device or a pipe.
std::optional<std::string> ReadWholeFile(const std::string& path,
                                         std::size_t maxSize = kMaxTextFileSize);

// This system's atomic writer for the platform's own files written outside
// a FileSystem (the registry's): as FileSystem::CreateAtomic, except that a
// symbolic link at path is followed, so that the link stays and the file it
// leads to gets the new content. Throws FileError.
std::unique_ptr<AtomicFile> CreateAtomicFile(const std::string& path);

}  // namespace tb::platform
