// The one owner of a file descriptor in this layer: closed exactly once, on
// every path. Close() is for the places where a failed close means lost data
// (a file being written); the destructor is for every other path.
#pragma once

#include <unistd.h>

#include <utility>

namespace tb::platform {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      if (fd_ >= 0) ::close(fd_);
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Gives the descriptor to another owner (fdopendir, for one).
  int Release() { return std::exchange(fd_, -1); }

  // Closes now; false (errno set) when the close reported an error. The
  // descriptor is released either way: retrying a close is never safe.
  bool Close() {
    if (fd_ < 0) return true;
    return ::close(std::exchange(fd_, -1)) == 0;
  }

 private:
  int fd_ = -1;
};

}  // namespace tb::platform
