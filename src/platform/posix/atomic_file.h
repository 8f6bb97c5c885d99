// The one way this layer replaces a file: program files and registry files
// alike go through it (see AtomicFile in platform/file_system.h).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/file_system.h"
#include "platform/posix/unique_fd.h"

namespace tb::platform {

class PosixAtomicFile : public AtomicFile {
 public:
  // What a symbolic link at path becomes: Follow writes the file it leads
  // to (the link stays), Replace puts a regular file in the link's place.
  enum class Links { Follow, Replace };
  // Makes the temporary file beside the file that path leads to (Follow) or
  // beside path itself (Replace). Throws FileError naming path.
  PosixAtomicFile(const std::string& path, Links links);
  ~PosixAtomicFile() override;
  PosixAtomicFile(const PosixAtomicFile&) = delete;
  PosixAtomicFile& operator=(const PosixAtomicFile&) = delete;

  void Append(const void* data, std::size_t size) override;
  void Commit() override;

  // The name of the temporary file in the destination's folder (tests).
  const std::string& TemporaryName() const { return temporaryName_; }

 private:
  struct Owner {
    mode_t mode;
    uid_t uid;
    gid_t gid;
  };

  [[noreturn]] void Fail(std::string_view what, int err) const;
  void RemoveLeftovers();

  std::string path_;  // as asked, for messages
  std::string name_;  // the destination's name in its folder, after links
  UniqueFd folder_;
  UniqueFd file_;
  std::string temporaryName_;
  std::optional<Owner> old_;  // the file replaced, when there is one
  bool placed_ = false;
};

// Whether name is the temporary file of a writer of destination (any of
// them: a killed writer leaves its own behind).
bool IsTemporaryOf(std::string_view name, std::string_view destination);

}  // namespace tb::platform
