#include "installation/run_lock.h"

#include <string>

#include "installation/catalogue.h"
#include "installation/env.h"

namespace tb {

std::string RunLockHolderText(const platform::LockHolder& holder) {
  if (holder.computer.empty() && holder.process.empty()) return "";
  std::string who = " (";
  if (!holder.computer.empty()) who += "компьютер " + holder.computer;
  if (!holder.process.empty()) {
    if (!holder.computer.empty()) who += ", ";
    who += "процесс " + holder.process;
  }
  return who + ")";
}

bool TakeRunLock() {
  auto& held = env().RunLock;
  if (held) return true;
  // The catalogue is not built yet: the folder it will take.
  const auto folder = DatabaseFolder();
  // Without it the catalogue refuses the installation before any change.
  if (!folder) return true;
  const std::string path = *folder + kRunLockFile;
  platform::LockHolder holder;
  try {
    held = env().Locks->TryLock(path, holder);
  } catch (const platform::LockFileDenied&) {
    // A data folder this user may not write to (a read-only share of a
    // server's databases): the run goes on without the file. A second
    // updater is still kept off the databases themselves: the embedded
    // engine admits one process, and through a server the run's kept
    // attachments make the other's check refuse.
    env().Ui->AppendReportLine("Файл блокировки не создан (нет доступа): " + path);
    return true;
  } catch (const platform::FileError& e) {
    env().Ui->ShowMessage("Установка невозможна\rФайл блокировки не открылся: " +
                          std::string(e.what()));
    return false;
  }
  if (held) return true;
  env().Ui->ShowMessage("Установка невозможна\rЭту установку уже обновляет другая программа" +
                        RunLockHolderText(holder) + "\rДождитесь её окончания");
  return false;
}

void ReleaseRunLock() {
  env().RunLock.reset();
}

}  // namespace tb
