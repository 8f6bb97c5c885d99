#include "installation/checks.h"

#include <fmt/format.h>

#include <chrono>
#include <clocale>
#include <locale>

#include "installation/env.h"
#include "installation/event_log.h"
#include "installation/install_settings.h"

namespace tb {
namespace {

constexpr int kServiceQuestions = 30;
constexpr auto kServicePause = std::chrono::milliseconds(100);
// The repair tool is given this long in all to close after the request,
// looked for again after each pause; a count of look-ups without pauses
// (100 001 of them) froze the program for a minute with 22 windows.
constexpr auto kZelarPause = std::chrono::milliseconds(100);
constexpr auto kZelarWait = std::chrono::milliseconds(3000);
constexpr std::size_t kTitleChars = 127;

// The title as a buffer of 128 characters holds it: at most 127 characters.
std::string_view CutTitle(std::string_view title) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < title.size(); ++i) {
    if ((static_cast<unsigned char>(title[i]) & 0xC0) == 0x80) continue;
    if (chars == kTitleChars) return title.substr(0, i);
    ++chars;
  }
  return title;
}

bool Refuse(std::string_view message) {
  env().Ui->ShowMessage(message);
  return false;
}

// The tool's main form by class and title, else any form of its other class.
// One walk serves both rules.
std::optional<platform::TopWindow> FindZelar() {
  std::optional<platform::TopWindow> fallback;
  for (const platform::TopWindow& w : env().Windows->TopLevelWindows()) {
    if (w.className == "TFormZelar" && w.title == "Зелар 7.00") return w;
    if (!fallback && w.className == "TForm301") fallback = w;
  }
  return fallback;
}

}  // namespace

void SetTextFormats() {
  // Every conversion of the core formats explicitly; the C locale keeps
  // library conversions (streams, strtod) on "." as well.
  std::setlocale(LC_NUMERIC, "C");
  // This sets the C library's whole locale to "C" as well.
  std::locale::global(std::locale::classic());
#ifndef _WIN32
  // Paths are UTF-8. The engine converts the paths of a backup or restore by
  // the C library's character type, plain ASCII under "C": a backup into the
  // Info folder ("Версия/…") would be refused.
  if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
#endif
}

bool CheckEnvironment(std::string_view variant) {
  if (auto screen = env().Ui ? env().Ui->PrimaryScreen() : std::nullopt) {
    if (screen->width < 1024 || screen->height < 600) {
      return Refuse("Параметры экрана должны быть не менее 1024*600");
    }
  }
  SetTextFormats();
  env().Setting.StartYear = static_cast<std::uint16_t>(env().Clock->Now().year);
  InstallRegistryState state;
  // The second line of a refusal says what was looked for and where: the
  // registry key (and its file) or the folder it names.
  std::string why;
  try {
    state = ReadInstallSettings(variant, &why);
  } catch (const platform::FileError& e) {
    // A registry file that exists but cannot be read: say which and why.
    return Refuse(std::string("Нарушена конфигурация. Установите Kivor0\r") + e.what());
  }
  switch (state) {
    case InstallRegistryState::Usable:
      break;
    case InstallRegistryState::Missing:
      return Refuse("Не установлена программа Kivor0\r" + why);
    case InstallRegistryState::Broken:
      return Refuse("Нарушена конфигурация. Установите Kivor0\r" + why);
  }
  const TTBDir& d = env().Setting.Dir;
  for (const auto& [folder, name] :
       {std::pair{&d.DirBase, "DirBase"}, std::pair{&d.DirProgram, "DirProgram"}}) {
    if (!env().Files->DirectoryExists(*folder)) {
      return Refuse(fmt::format(
          "Нарушена конфигурация. Установите Kivor0\rНет папки {} (значение {} в разделе {})",
          *folder, name, InstallKeyName()));
    }
  }
  return true;
}

namespace {

bool SuiteProgramOpen() {
  return FindTopWindow("TFormTB", "Тамбрис 7.00") || TopWindowTitled("tb700_d") ||
         TopWindowTitled("tb700_h") || TopWindowTitled("tb700_free") ||
         TopWindowTitled("Тамбрис 7");
}

bool InstallerOpen() {
  return FindTopWindow("TFormSetup7", "setup 7.12 h") ||
         FindTopWindow("TFormSetup7", "setup 7.12 d") || TopWindowTitled("setup 7.00 h") ||
         TopWindowTitled("setup 7.00 d");
}

}  // namespace

std::vector<std::string> RunningProgramsSeen() {
  std::vector<std::string> seen;
  if (GetServiceState("", "TBBRSrv") == 1) seen.emplace_back("Выполняется обслуживание (TBBRSrv)");
  if (SuiteProgramOpen()) seen.emplace_back("Закройте программу: 'ТАМБРИС'");
  if (InstallerOpen()) seen.emplace_back("Закройте программу: setup 7.12");
  return seen;
}

bool CheckRunningPrograms() {
  // 1. A maintenance of the suite holds the databases: wait up to 3 s for it.
  bool serviceIdle = false;
  for (int i = 0; i < kServiceQuestions; ++i) {
    if (GetServiceState("", "TBBRSrv") != 1) {
      serviceIdle = true;
      break;
    }
    env().Clock->Sleep(kServicePause);
  }
  if (!serviceIdle) {
    return Refuse("Выполняется обслуживание.\rПопробуйте запустить программу позже");
  }

  // 2. Programs of the suite.
  if (SuiteProgramOpen()) {
    ZapisLog(11);
    return Refuse("Закройте программу: 'ТАМБРИС'");
  }

  // 3. The repair tool is closed for the operator when it is open.
  const bool zelarTitle = TopWindowTitled("zelar700");
  if (zelarTitle) env().Ui->ShowMessage("zelar700");
  if (zelarTitle || TopWindowTitled("Зелар 7.00")) {
    ZapisLog(12);
    if (auto w = FindZelar()) {
      env().Windows->CloseWindow(w->id);
      w = FindZelar();
      for (auto waited = std::chrono::milliseconds(0); w && waited < kZelarWait;
           waited += kZelarPause) {
        env().Clock->Sleep(kZelarPause);
        w = FindZelar();
      }
      if (w) return Refuse("Закройте программу: 'ЗЕЛАР'");
    }
  }

  // 4. The suite's installer.
  if (InstallerOpen()) {
    ZapisLog(11);
    return Refuse("Закройте программу: setup 7.12");
  }
  return true;
}

int GetServiceState(std::string_view machine, std::string_view service) {
  return env().Services->GetServiceState(machine, service);
}

bool TopWindowTitled(std::string_view title) {
  platform::WindowSystem* ws = env().Windows;
  for (const platform::TopWindow& w : ws->TopLevelWindows()) {
    if (w.owner != 0 || ws->IsOwnWindow(w.id)) continue;
    std::string_view t = CutTitle(w.title);
    if (t.empty()) continue;
    if (t == title) return true;
  }
  return false;
}

std::optional<platform::TopWindow> FindTopWindow(std::string_view className,
                                                 std::string_view title) {
  for (const platform::TopWindow& w : env().Windows->TopLevelWindows()) {
    if (w.className == className && w.title == title) return w;
  }
  return std::nullopt;
}

TFileVersion GetFileVersion(const std::string& path) {
  return platform::ReadFileVersion(path);
}

}  // namespace tb
