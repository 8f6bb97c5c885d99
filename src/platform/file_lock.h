// An exclusive lock on a file that the system itself releases when its
// holder ends, however it ends (exit, crash, kill): a lock that outlives a
// dead updater would keep every later run out. The lock is taken on a byte
// far past the file's content, so that the content (who holds it) stays
// readable on Windows too, where locked bytes cannot be read.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace tb::platform {

// Who holds a lock, as the holder wrote it into the file.
struct LockHolder {
  std::string computer;
  std::string process;  // its id
};

// A program of this computer that has a file open.
struct FileUser {
  std::string program;  // its name
  std::string process;  // its id
};

// The system refused this user the lock file (no right to make or write it,
// a read-only folder or disk).
struct LockFileDenied : FileError {
  using FileError::FileError;
};

// Released (by this process) when destroyed.
class HeldLock {
 public:
  virtual ~HeldLock() = default;
};

class FileLocks {
 public:
  virtual ~FileLocks() = default;
  // Takes the exclusive lock of the file at path without waiting; the file is
  // made when missing (exclusively, never through a link) and is never
  // deleted, since a process that deleted it could not know that no one had
  // just opened it. On success the file holds this computer's name and this
  // process's id. When another process holds the lock, also on another
  // computer sharing the folder: nullptr and `holder` filled with what it
  // wrote (empty when it wrote nothing yet). Throws FileError naming the file
  // when it cannot be made or opened, or is not a plain file of its own (a
  // link, a folder, a file with more than one name, a large file): its
  // content is then left as it is; LockFileDenied when the system refuses
  // this user the file. A file it makes may be locked by every user.
  virtual std::unique_ptr<HeldLock> TryLock(const std::string& path, LockHolder& holder) = 0;
  // Who holds the lock now, looked at without taking it, making the file or
  // writing to it: nullopt when no one does or there is no file. (Windows
  // has no such question: there the lock is taken shared for an instant.)
  // Throws FileError when the file cannot be opened or is no plain file of
  // its own.
  virtual std::optional<LockHolder> HeldBy(const std::string& path) = 0;
  // The other programs of this computer that have the file open, as far as
  // this process may see them: who holds a database that the embedded
  // engine cannot open. Empty when none is seen.
  virtual std::vector<FileUser> ProgramsUsing(const std::string& path) = 0;
};

// This workstation's name, as a lock holder tells it to others; empty when
// the system does not say.
std::string ComputerName();

}  // namespace tb::platform
