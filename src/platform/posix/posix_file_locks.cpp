#include "platform/posix/posix_file_locks.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/posix/unique_fd.h"

namespace tb::platform {
namespace {

// Far past any content the file ever has.
constexpr off_t kLockOffset = off_t{1} << 30;
constexpr off_t kMaxContent = 4096;

[[noreturn]] void Fail(const std::string& what, const std::string& path, int error) {
  throw FileError(what + ": " + path + ": " + std::strerror(error));
}

class PosixHeldLock : public HeldLock {
 public:
  explicit PosixHeldLock(UniqueFd fd) : fd_(std::move(fd)) {}

 private:
  UniqueFd fd_;  // the lock goes with the descriptor
};

int SetLock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockOffset;
  lock.l_len = 1;
#ifdef F_OFD_SETLK
  if (::fcntl(fd, F_OFD_SETLK, &lock) == 0) return 0;
  if (errno != EINVAL) return -1;
#endif
  // A kernel or file system without open-file-description locks: the
  // process's own lock, still released at its end.
  return ::fcntl(fd, F_SETLK, &lock);
}

// Rejects what is no lock file of ours: another name of someone's file (a
// hard link) or a large file; writing into it would lose what it holds.
void ExpectOwnFile(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) Fail("the lock file cannot be examined", path, errno);
  if (!S_ISREG(st.st_mode) || st.st_nlink != 1 || st.st_size > kMaxContent) {
    throw FileError("the lock file is not a plain file of its own: " + path);
  }
}

UniqueFd OpenOwnFile(const std::string& path) {
  // Made exclusively when missing; an existing one is opened as it is. Never
  // through a link: O_NOFOLLOW refuses a link as the last part.
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (fd) {
    // Whoever runs the updater next, from whichever account, must be able
    // to lock it too, whatever this process's umask.
    [[maybe_unused]] const int ignored = ::fchmod(fd.get(), 0666);
  } else if (errno == EEXIST) {
    fd = UniqueFd(::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
  }
  if (!fd) {
    const int error = errno;
    if (error == EACCES || error == EPERM || error == EROFS) {
      throw LockFileDenied("the lock file cannot be opened: " + path + ": " + std::strerror(error));
    }
    Fail("the lock file cannot be opened", path, error);
  }
  ExpectOwnFile(fd.get(), path);
  return fd;
}

LockHolder ReadHolder(int fd) {
  char buffer[kMaxContent];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  LockHolder holder;
  if (n <= 0) return holder;
  const std::string text(buffer, static_cast<std::size_t>(n));
  const auto newline = text.find('\n');
  holder.computer = text.substr(0, newline);
  if (newline != std::string::npos) {
    holder.process = text.substr(newline + 1);
    if (const auto end = holder.process.find('\n'); end != std::string::npos) {
      holder.process.erase(end);
    }
  }
  return holder;
}

std::string ThisHolderText() {
  return ComputerName() + "\n" + std::to_string(::getpid()) + "\n";
}

}  // namespace

std::string ComputerName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return host;
}

std::unique_ptr<HeldLock> PosixFileLocks::TryLock(const std::string& path, LockHolder& holder) {
  UniqueFd fd = OpenOwnFile(path);
  if (SetLock(fd.get(), F_WRLCK) != 0) {
    if (errno == EAGAIN || errno == EACCES) {
      holder = ReadHolder(fd.get());
      return nullptr;
    }
    Fail("the lock file cannot be locked", path, errno);
  }
  const std::string text = ThisHolderText();
  // Who holds it is only a courtesy for the message of the one refused; a
  // failure to write it takes nothing from the lock.
  if (::ftruncate(fd.get(), 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::pwrite(fd.get(), text.data(), text.size(), 0);
  }
  return std::make_unique<PosixHeldLock>(std::move(fd));
}

std::optional<LockHolder> PosixFileLocks::HeldBy(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    Fail("the lock file cannot be opened", path, errno);
  }
  ExpectOwnFile(fd.get(), path);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = kLockOffset;
  lock.l_len = 1;
  int asked = -1;
#ifdef F_OFD_GETLK
  asked = ::fcntl(fd.get(), F_OFD_GETLK, &lock);
  if (asked != 0 && errno == EINVAL) {
    lock.l_type = F_WRLCK;
    asked = -1;
  }
#endif
  if (asked != 0 && ::fcntl(fd.get(), F_GETLK, &lock) != 0) {
    Fail("the lock file cannot be examined", path, errno);
  }
  if (lock.l_type == F_UNLCK) return std::nullopt;
  return ReadHolder(fd.get());
}

std::vector<FileUser> PosixFileLocks::ProgramsUsing(const std::string& path) {
  std::vector<FileUser> users;
  struct stat target {};
  if (::stat(path.c_str(), &target) != 0) return users;
  std::error_code ec;
  const std::string self = std::to_string(::getpid());
  for (const auto& process : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = process.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos || pid == self) continue;
    std::error_code fdError;
    for (const auto& fd : std::filesystem::directory_iterator(process.path() / "fd", fdError)) {
      struct stat st {};
      // stat follows the descriptor's link to the open file itself.
      if (::stat(fd.path().c_str(), &st) != 0) continue;
      if (st.st_dev != target.st_dev || st.st_ino != target.st_ino) continue;
      std::string name;
      try {
        name = ReadWholeFile(process.path() / "comm", 256).value_or("");
      } catch (const FileError&) {
      }
      while (!name.empty() && name.back() == '\n') name.pop_back();
      users.push_back(FileUser{name, pid});
      break;
    }
  }
  return users;
}

}  // namespace tb::platform
