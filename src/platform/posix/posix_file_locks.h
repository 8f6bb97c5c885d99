#pragma once

#include "platform/file_lock.h"

namespace tb::platform {

// Open-file-description locks (fcntl F_OFD_SETLK): released when the
// descriptor closes, by the process or by the system at its end, and in
// conflict also between two descriptors of one process. Network file systems
// that pass fcntl locks on (NFS, SMB) make them reach other computers.
class PosixFileLocks : public FileLocks {
 public:
  std::unique_ptr<HeldLock> TryLock(const std::string& path, LockHolder& holder) override;
  std::optional<LockHolder> HeldBy(const std::string& path) override;
  // The processes whose open descriptors (/proc/PID/fd) lead to the file.
  std::vector<FileUser> ProgramsUsing(const std::string& path) override;
};

}  // namespace tb::platform
