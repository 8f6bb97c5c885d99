// One run per installation: the updater holds an exclusive lock on a file in
// the installation's data folder from its start-up checks to its end. A
// second updater on the same installation, from this computer or another one
// that shares the folder, is refused before it changes anything. The system
// releases the lock however the holder ends, so a killed run never keeps the
// next one out.
#pragma once

#include <string>

#include "platform/file_lock.h"

namespace tb {

// The lock file's name in the data folder (DatabaseFolder()).
inline constexpr const char* kRunLockFile = "upgrade_7_12_h.lock";

// Takes the lock for the rest of the process (or until ReleaseRunLock).
// False after a message when another updater holds it or the lock file
// cannot be used; the caller then ends without a change. True at once when
// this process holds it already.
bool TakeRunLock();
// Who holds the lock as the message names them: " (компьютер X, процесс N)",
// empty when the holder wrote nothing.
std::string RunLockHolderText(const platform::LockHolder& holder);

// Lets go of the lock: before a copy of the program is started to take over.
void ReleaseRunLock();

}  // namespace tb
