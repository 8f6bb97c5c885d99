#include "platform/posix/atomic_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>
#include <random>

#include <fmt/format.h>

namespace tb::platform {
namespace {

constexpr std::string_view kLetters =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kUniquePart = 6;
constexpr std::string_view kSuffix = ".tmp";

std::string UniquePart() {
  thread_local std::mt19937_64 rng{std::random_device{}() ^
                                   (static_cast<std::uint64_t>(::getpid()) << 32)};
  std::uniform_int_distribution<std::size_t> pick(0, kLetters.size() - 1);
  std::string s;
  for (std::size_t i = 0; i < kUniquePart; ++i) s.push_back(kLetters[pick(rng)]);
  return s;
}

// The file that path leads to through symbolic links, so that a link (a
// user.reg kept elsewhere) stays a link and its target gets the new content.
std::string FollowLinks(const std::string& path) {
  std::string p = path;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    std::string target(PATH_MAX, '\0');
    const ssize_t n = ::readlink(p.c_str(), target.data(), target.size());
    if (n < 0) throw FileError(fmt::format("cannot write {}: {}", path, std::strerror(errno)));
    target.resize(static_cast<std::size_t>(n));
    if (target.empty() || target.front() != '/') {
      const std::size_t slash = p.rfind('/');
      target = (slash == std::string::npos ? std::string() : p.substr(0, slash + 1)) + target;
    }
    p = target;
  }
  throw FileError(fmt::format("cannot write {}: {}", path, std::strerror(ELOOP)));
}

}  // namespace

bool IsTemporaryOf(std::string_view name, std::string_view destination) {
  const std::size_t size = destination.size() + 1 + kUniquePart + kSuffix.size();
  if (name.size() != size || name.substr(0, destination.size()) != destination ||
      name[destination.size()] != '.' || name.substr(size - kSuffix.size()) != kSuffix) {
    return false;
  }
  for (char c : name.substr(destination.size() + 1, kUniquePart)) {
    if (kLetters.find(c) == std::string_view::npos) return false;
  }
  return true;
}

PosixAtomicFile::PosixAtomicFile(const std::string& path, Links links) : path_(path) {
  const std::string target = links == Links::Follow ? FollowLinks(path) : path;
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  name_ = slash == std::string::npos ? target : target.substr(slash + 1);
  if (name_.empty() || name_ == "." || name_ == "..") Fail("it is a folder", EISDIR);

  folder_ = UniqueFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_) Fail("", errno);
  struct stat st;
  if (::fstatat(folder_.get(), name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(st.st_mode)) Fail("it is a folder", EISDIR);
    // A link left in place of the file (Replace) is no file of ours to keep
    // the mode of: the new file is made as one that was not there.
    if (!S_ISLNK(st.st_mode)) {
      if (!S_ISREG(st.st_mode)) Fail("it is not a regular file", EINVAL);
      old_ = Owner{st.st_mode & 07777, st.st_uid, st.st_gid};
    }
  } else if (errno != ENOENT) {
    Fail("", errno);
  }

  RemoveLeftovers();
  // O_EXCL with O_NOFOLLOW: whatever already has the name (a file, a folder,
  // a link to anywhere) is never written through; another name is drawn.
  for (int attempt = 0; attempt < 100 && !file_; ++attempt) {
    temporaryName_ = name_ + "." + UniquePart() + std::string(kSuffix);
    file_ = UniqueFd(::openat(folder_.get(), temporaryName_.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!file_ && errno != EEXIST) Fail("", errno);
  }
  if (!file_) Fail("no free temporary name", EEXIST);
}

PosixAtomicFile::~PosixAtomicFile() {
  if (!placed_ && !temporaryName_.empty() && folder_) {
    file_.Close();
    ::unlinkat(folder_.get(), temporaryName_.c_str(), 0);
  }
}

void PosixAtomicFile::Fail(std::string_view what, int err) const {
  throw FileError(what.empty() ? fmt::format("cannot write {}: {}", path_, std::strerror(err))
                               : fmt::format("cannot write {}: {}", path_, what));
}

void PosixAtomicFile::RemoveLeftovers() {
  UniqueFd copy(::dup(folder_.get()));
  if (!copy) return;
  const std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(copy.get()), ::closedir);
  if (!dir) return;
  copy.Release();  // the folder stream owns it now
  while (const dirent* e = ::readdir(dir.get())) {
    if (!IsTemporaryOf(e->d_name, name_)) continue;
    struct stat st;
    if (::fstatat(folder_.get(), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Only what a writer makes; a folder of that name is left alone.
    if (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)) ::unlinkat(folder_.get(), e->d_name, 0);
  }
}

void PosixAtomicFile::Append(const void* data, std::size_t size) {
  if (!file_) throw FileError(fmt::format("cannot write {}: already committed", path_));
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(file_.get(), p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail("", errno);
    }
    p += n;
    size -= static_cast<std::size_t>(n);
  }
}

void PosixAtomicFile::Commit() {
  if (!file_) throw FileError(fmt::format("cannot write {}: already committed", path_));
  if (old_) {
    // The owner first: a change of owner clears the set-id bits of the mode.
    struct stat st;
    if (::fstat(file_.get(), &st) == 0 && (st.st_uid != old_->uid || st.st_gid != old_->gid)) {
      [[maybe_unused]] int ignored = ::fchown(file_.get(), old_->uid, old_->gid);
    }
    if (::fchmod(file_.get(), old_->mode) != 0) Fail("", errno);
  }
  // The data on the disk before the name: after a power cut the destination
  // holds the old file or the complete new one, never an empty one.
  if (::fsync(file_.get()) != 0) Fail("", errno);
  if (!file_.Close()) Fail("", errno);
  if (::renameat(folder_.get(), temporaryName_.c_str(), folder_.get(), name_.c_str()) != 0) {
    const int err = errno;
    throw FileError(fmt::format("cannot replace {}: {}", path_, std::strerror(err)));
  }
  placed_ = true;
  // The rename itself on the disk. Some file systems cannot flush a folder.
  if (::fsync(folder_.get()) != 0 && errno != EINVAL && errno != ENOTSUP) {
    const int err = errno;
    throw FileError(fmt::format("{} was replaced, but its folder was not flushed to the disk: {}",
                                path_, std::strerror(err)));
  }
}

}  // namespace tb::platform
