#include "startup/startup_sequence.h"

#include <chrono>
#include <exception>
#include <string>

#include "installation/catalogue.h"
#include "installation/checks.h"
#include "installation/env.h"
#include "installation/run_lock.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tb {

namespace {

using std::chrono::milliseconds;

std::unique_ptr<Splash>& SplashWindow() {
  static std::unique_ptr<Splash> splash;
  return splash;
}

void Pause(milliseconds ms) {
  env().Clock->Sleep(ms);
}

}  // namespace

bool RunsFromItsPlace(const std::string& programDir, const std::string& dirVersion,
                      const std::string& dirBase) {
  using platform::NativeSeparators;
  const std::string dir = NativeSeparators(programDir);
  if (platform::FoldCase(dir).find(platform::FoldCase(NativeSeparators(dirVersion))) !=
      std::string::npos) {
    return true;
  }
  return dir == NativeSeparators(platform::InFolder(dirBase, "_Tambris712/"));
}

Relocation RelocateIfNeeded(const std::vector<std::string>& startArgs) {
  auto& files = *env().Files;
  const auto& dir = env().Setting.Dir;
  // The log folder must exist before the first event, also in an instance
  // that only hands over to its copy.
  if (!files.DirectoryExists(dir.DirInfo)) files.ForceDirectories(dir.DirInfo);

  const std::string& program = env().ProgramPath;
  const auto slash = platform::LastSeparator(program);
  const std::string programDir = program.substr(0, slash + 1);
  const std::string name = program.substr(slash + 1);
  if (RunsFromItsPlace(programDir, dir.DirVersion, dir.DirBase)) return Relocation::NotNeeded;

  const std::string target = dir.DirVersion + name;
  if (files.FileExists(target)) {
    files.RemoveFile(target);
    if (files.FileExists(target)) {
      env().Ui->ShowMessage("Удалите файл: " + target);
      return Relocation::Failed;
    }
  }
  files.CopyFileNoOverwrite(programDir + name, target);
  // The copy takes the run over, and the lock with it; this instance ends.
  ReleaseRunLock();
  // A copy that cannot be started is as good as none: without the message
  // the updater would just vanish.
  if (!files.FileExists(target) || !env().Processes->Start(target, startArgs)) {
    env().Ui->ShowMessage("Ошибка ...");
    return Relocation::Failed;
  }
  return Relocation::Restarted;
}

bool ZastavkaShow(int steps, const SplashFactory& create, const std::vector<std::string>& startArgs,
                  Relocation* relocation) {
  const Relocation r = RelocateIfNeeded(startArgs);
  if (relocation) *relocation = r;
  if (r != Relocation::NotNeeded) return false;
  SplashWindow() = create();
  SplashWindow()->Show(steps);
  return true;
}

void ZastavkaStep() {
  if (auto& splash = SplashWindow()) splash->AddProgress(1);
  // Holding Ctrl slows the start-up so that each step can be read.
  Pause(env().Ui->CtrlHeld() ? milliseconds(3000) : milliseconds(100));
}

void ZastavkaLabel(std::string_view text) {
  auto& splash = SplashWindow();
  if (splash) splash->ShowStepText("");
  env().Ui->ProcessMessages();
  if (splash) splash->ShowStepText(text);
  Pause(milliseconds(50));
}

void ZastavkaClose() {
  if (auto splash = std::move(SplashWindow())) splash->Hide();
}

Splash* ZastavkaWindow() {
  return SplashWindow().get();
}

StartupResult RunStartup(const std::vector<std::string>& startArgs,
                         const SplashFactory& createSplash,
                         const std::function<bool()>& createWizard) {
  if (!CheckEnvironment(kVariant)) return StartupResult::Failed;
  // Before the information folder is made and the program copied into the
  // version folder: a folder without the suite's databases gets neither.
  if (!CheckDatabasesPresent()) return StartupResult::Failed;
  // Before the first change: the information folder, the program's copy.
  if (!TakeRunLock()) return StartupResult::Failed;
  Relocation relocation = Relocation::NotNeeded;
  if (!ZastavkaShow(3, createSplash, startArgs, &relocation)) {
    return relocation == Relocation::Restarted ? StartupResult::Restarted : StartupResult::Failed;
  }

  bool ready = false;
  try {
    ZastavkaStep();
    ZastavkaLabel("проверка программ");
    if (CheckRunningPrograms()) {
      ZastavkaStep();
      ZastavkaLabel("проверка установок");
      if (BuildCatalogue()) {
        ZastavkaStep();
        ZastavkaLabel("загрузка ...");
        ready = createWizard();
      }
    }
  } catch (const InstallationDeclined&) {
    // The operator said No to the old server: nothing more to say.
  } catch (const std::exception& e) {
    // The checks show their own messages; what they did not expect (a log
    // that cannot be written, a wizard that cannot be made) is said here, so
    // that no start-up ends without a word.
    env().Ui->ShowMessage(std::string("Сбой при запуске: ") + e.what());
  } catch (...) {
    env().Ui->ShowMessage("Сбой при запуске");
  }
  if (!ready) {
    Pause(milliseconds(2000));
    ZastavkaClose();
    return StartupResult::Failed;
  }
  ZastavkaClose();
  return StartupResult::RunMessageLoop;
}

}  // namespace tb
