// A file system that fails when asked about one path, as a drive that is
// gone in the middle of a run does: FileExists throws platform::FileError
// ("I/O error at <path>") for it and passes everything else on.
#pragma once

#include <string>
#include <utility>

#include "platform/fakes/fakes.h"

namespace tb::test {

class FailingAt : public platform::FaultyFileSystem {
 public:
  FailingAt(platform::FileSystem& target, std::string path)
      : FaultyFileSystem(target), path_(std::move(path)) {}
  bool FileExists(const std::string& path) override {
    if (path == path_) throw platform::FileError("I/O error at " + path);
    return FaultyFileSystem::FileExists(path);
  }

 private:
  std::string path_;
};

}  // namespace tb::test
