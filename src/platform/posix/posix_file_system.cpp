#include "platform/posix/posix_file_system.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "platform/posix/atomic_file.h"
#include "platform/posix/unique_fd.h"

namespace tb::platform {
namespace {

[[noreturn]] void Fail(std::string_view what, const std::string& path, int err) {
  throw FileError(fmt::format("{} {}: {}", what, path, std::strerror(err)));
}

// Writes all of it, or returns false with errno set.
bool WriteAll(int fd, const char* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

class FdFile : public WritableFile {
 public:
  FdFile(UniqueFd fd, std::string path) : fd_(std::move(fd)), path_(std::move(path)) {}

  void Append(const void* data, std::size_t size) override {
    if (!fd_) throw FileError("write to a closed file " + path_);
    if (!WriteAll(fd_.get(), static_cast<const char*>(data), size)) {
      Fail("cannot write", path_, errno);
    }
  }

  void Close() override {
    if (!fd_.Close()) Fail("cannot close", path_, errno);
  }

 private:
  UniqueFd fd_;
  std::string path_;
};

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash + 1);
}

// The file system's own refusal of changes to a file, which holds even for root.
bool HeldByFlags(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC));
  int flags = 0;
  if (!fd || ::ioctl(fd.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
  return (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)) != 0;
}

[[noreturn]] void NoRegularFile(const std::string& path, bool link) {
  throw FileError(fmt::format("cannot open {}: {}", path,
                              link ? "it is a symbolic link" : "it is not a regular file"));
}

// How the event log is opened, and how its check opens it: no link
// followed, no wait on a pipe or device (O_NONBLOCK: a FIFO without a
// reader fails at once), and nothing kept but a regular file. What stands
// there and is no regular file is refused before it is opened at all.
UniqueFd OpenForAppend(const std::string& path, bool create) {
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    NoRegularFile(path, S_ISLNK(st.st_mode));
  }
  UniqueFd fd(::open(
      path.c_str(),
      O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (create ? O_CREAT : 0),
      0644));
  if (!fd) {
    if (errno == ELOOP) NoRegularFile(path, true);
    if (errno == ENXIO) NoRegularFile(path, false);
    Fail("cannot open", path, errno);
  }
  if (::fstat(fd.get(), &st) != 0) Fail("cannot open", path, errno);
  if (!S_ISREG(st.st_mode)) NoRegularFile(path, false);
  return fd;
}

std::string SizeText(std::size_t bytes) {
  if (bytes % (1u << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  return fmt::format("{} bytes", bytes);
}

}  // namespace

bool PosixFileSystem::FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool PosixFileSystem::DirectoryExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixFileSystem::ForceDirectories(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  return DirectoryExists(path);
}

bool PosixFileSystem::RemoveFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISDIR(st.st_mode)) return false;
  if (!S_ISLNK(st.st_mode)) ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
  ::unlink(path.c_str());
  return ::lstat(path.c_str(), &st) != 0;
}

bool PosixFileSystem::CanRemoveFile(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR;
  if (S_ISDIR(st.st_mode)) return false;
  if (S_ISREG(st.st_mode) && HeldByFlags(path)) return false;
  // Deleting changes the folder, not the file.
  const std::string folder = FolderOf(path);
  struct stat dir;
  if (::stat(folder.c_str(), &dir) != 0) return false;
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) return false;
  // In a sticky folder (/tmp) only the owners of the file or the folder may.
  const uid_t me = ::geteuid();
  return !(dir.st_mode & S_ISVTX) || me == 0 || me == st.st_uid || me == dir.st_uid;
}

std::optional<std::uint64_t> PosixFileSystem::FreeSpace(const std::string& path) {
  struct statvfs vfs;
  if (::statvfs(path.c_str(), &vfs) != 0) return std::nullopt;
  // f_bavail: what is left to a process without the superuser's reserve.
  return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

bool PosixFileSystem::CopyFileNoOverwrite(const std::string& from, const std::string& to) {
  UniqueFd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in) return false;
  struct stat st;
  if (::fstat(in.get(), &st) != 0 || S_ISDIR(st.st_mode)) return false;
  // O_EXCL refuses an existing target, also one that appears meanwhile.
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 0777));
  if (!out) return false;
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(in.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = n == 0;
      break;
    }
    if (!WriteAll(out.get(), buffer, static_cast<std::size_t>(n))) {
      ok = false;
      break;
    }
  }
  if (!out.Close()) ok = false;
  // A partial copy is no copy.
  if (!ok) ::unlink(to.c_str());
  return ok;
}

std::unique_ptr<WritableFile> PosixFileSystem::AppendFile(const std::string& path) {
  return std::make_unique<FdFile>(OpenForAppend(path, /*create=*/true), path);
}

std::optional<std::string> PosixFileSystem::WhyNotWritable(const std::string& path,
                                                           WriteKind kind) {
  std::string folder = path;
  if (kind != WriteKind::Folder) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) {
      try {
        if (kind == WriteKind::Append) {
          OpenForAppend(path, /*create=*/false);
        } else if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) {
          NoRegularFile(path, false);
        }
      } catch (const FileError& e) {
        return e.what();
      }
    } else if (errno != ENOENT) {
      return fmt::format("cannot open {}: {}", path, std::strerror(errno));
    }
    folder = FolderOf(path);
  }
  // A folder still to be made is made in its nearest existing parent.
  while (!DirectoryExists(folder)) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    const std::size_t slash = folder.rfind('/');
    if (slash == std::string::npos) return fmt::format("cannot write {}: no folder", path);
    folder.resize(slash + 1);
  }
  if (::faccessat(AT_FDCWD, folder.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
    return fmt::format("cannot write in {}: {}", folder, std::strerror(errno));
  }
  return std::nullopt;
}

std::unique_ptr<WritableFile> PosixFileSystem::CreateNewFile(const std::string& path) {
  UniqueFd fd(
      ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_APPEND | O_CLOEXEC, 0644));
  if (!fd) Fail("cannot create", path, errno);
  return std::make_unique<FdFile>(std::move(fd), path);
}

std::unique_ptr<AtomicFile> PosixFileSystem::CreateAtomic(const std::string& path) {
  return std::make_unique<PosixAtomicFile>(path, PosixAtomicFile::Links::Replace);
}

void PosixFileSystem::PutFileInPlace(const std::string& from, const std::string& to) {
  UniqueFd file(::open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (!file) Fail("cannot open", from, errno);
  struct stat old;
  if (::lstat(to.c_str(), &old) == 0) {
    if (!S_ISREG(old.st_mode)) Fail("cannot replace", to, S_ISDIR(old.st_mode) ? EISDIR : EINVAL);
    // The owner first: a change of owner clears the set-id bits of the mode.
    struct stat st;
    if (::fstat(file.get(), &st) == 0 && (st.st_uid != old.st_uid || st.st_gid != old.st_gid) &&
        ::fchown(file.get(), old.st_uid, old.st_gid) != 0) {
      Fail("cannot give the owner of " + to + " to", from, errno);
    }
    if (::fchmod(file.get(), old.st_mode & 07777) != 0) Fail("cannot set the mode of", from, errno);
  } else if (errno != ENOENT) {
    Fail("cannot replace", to, errno);
  }
  if (::fsync(file.get()) != 0) Fail("cannot write", from, errno);
  if (::rename(from.c_str(), to.c_str()) != 0) Fail("cannot replace", to, errno);
  UniqueFd folder(::open(FolderOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // The rename itself on the disk. Some file systems cannot flush a folder.
  if (folder && ::fsync(folder.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    Fail(to + " was replaced, but its folder was not flushed to the disk:", FolderOf(to), errno);
  }
}

std::unique_ptr<AtomicFile> CreateAtomicFile(const std::string& path) {
  return std::make_unique<PosixAtomicFile>(path, PosixAtomicFile::Links::Follow);
}

std::optional<std::string> ReadWholeFile(const std::string& path, std::size_t maxSize) {
  // O_NONBLOCK: opening a pipe must not wait for a writer (it is refused below).
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) {
    if (errno == ENOENT) return std::nullopt;
    Fail("cannot open", path, errno);
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) Fail("cannot read", path, errno);
  if (S_ISDIR(st.st_mode)) throw FileError(fmt::format("cannot read {}: it is a folder", path));
  if (!S_ISREG(st.st_mode)) {
    throw FileError(fmt::format("cannot read {}: it is not a regular file", path));
  }
  const auto tooLarge = [&] {
    return FileError(fmt::format("cannot read {}: larger than {}", path, SizeText(maxSize)));
  };
  if (static_cast<std::uintmax_t>(st.st_size) > maxSize) throw tooLarge();
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("cannot read", path, errno);
    if (n == 0) break;
    // A file that grows while it is read is held to the same limit.
    if (text.size() + static_cast<std::size_t>(n) > maxSize) throw tooLarge();
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace tb::platform
