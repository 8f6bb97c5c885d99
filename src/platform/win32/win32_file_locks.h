#pragma once

#include "platform/file_lock.h"

namespace tb::platform {

// LockFileEx on a byte past the content: released when the handle closes,
// by the process or by the system at its end, and in conflict with any other
// handle, also one of another computer that shares the folder.
class Win32FileLocks : public FileLocks {
 public:
  std::unique_ptr<HeldLock> TryLock(const std::string& path, LockHolder& holder) override;
  std::optional<LockHolder> HeldBy(const std::string& path) override;
  // As the Restart Manager lists them.
  std::vector<FileUser> ProgramsUsing(const std::string& path) override;
};

}  // namespace tb::platform
