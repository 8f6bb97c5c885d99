/*
 * Builds the first page's lines and flags from the updater's own version, the workstation's
 * recorded level and build, and each database's version record. The client library is loaded
 * before event 0 is logged and the INI name is set. Three checks can end the page early with
 * HideProgress set: an unreadable own version (event 900), an installed level above the update's
 * Release or a Major below 7, and a database already above that Release. A page that passes all
 * three offers installation and looks up its news mark.
 */
#include "run/first_page.h"

#include <string_view>

#include "fbclient/client_library.h"
#include "installation/alias_lookup.h"
#include "installation/env.h"
#include "installation/event_log.h"
#include "installation/install_settings.h"
#include "migration/data_module.h"
#include "run/news_table.h"

namespace tb {

namespace {

// The part after the last slash or backslash; the whole path when it has neither.
std::string FileNameOf(const std::string& path) {
  auto slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Characters, not bytes: file names may be Cyrillic.
std::size_t Utf8Length(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) {
    // Every byte but a continuation byte (10xxxxxx) starts a character, so a two-byte Cyrillic
    // letter counts once.
    if ((c & 0xC0) != 0x80) ++n;
  }
  return n;
}

std::string ZeroPadded(int value, std::size_t width) {
  std::string digits = std::to_string(value);
  // Pads on the left and never cuts: 9 to width 3 gives 009, and 1234 stays 1234.
  if (digits.size() < width) digits.insert(0, width - digits.size(), '0');
  return digits;
}

std::string VersionText(const TFileVersion& v) {
  return std::to_string(v.Major) + "." + std::to_string(v.Release) + "." + std::to_string(v.Build);
}

}  // namespace

std::string BaseVersionLine(const std::string& path, int version, int servicePack, int build) {
  std::string line = FileNameOf(path) + ": ";
  // Pads the name and colon to 16 characters: "Base.fdb: " is 10, so six spaces follow.
  for (auto n = Utf8Length(line); n < 16; ++n) line += ' ';
  // The version's trailing zeros go: 70 becomes 7.
  std::string v = std::to_string(version);
  while (!v.empty() && v.back() == '0') v.pop_back();
  return line + "сборка (" + v + "." + ZeroPadded(servicePack, 2) + "." + ZeroPadded(build, 3) +
         ")";
}

bool ReadBaseVersion(const std::string& path, int& version, int& servicePack, int& build) {
  // The data module lives only for this one read.
  TDM1 dm;
  return dm.aaRead_ServicePack(path, version, servicePack, build);
}

void ZapisBaseVersion(const std::string& path, std::vector<std::string>& lines) {
  int version = 0, servicePack = 0, build = 0;
  // An unreadable database adds no line.
  if (!ReadBaseVersion(path, version, servicePack, build)) return;
  lines.push_back(BaseVersionLine(path, version, servicePack, build));
}

FirstPage BuildFirstPage() {
  FirstPage page;
  auto& memo = page.Lines;
  auto& setting = env().Setting;

  // The wizard's first use of Firebird is below; without a usable client
  // library it must not open, nor write its log.
  fb::LoadInstallationClient(FirebirdFolder());
  ZapisLog(0);
  setting.File.IniFile = IniFileName();

  TFileVersion& update = page.UpdateVersion;
  try {
    // A reader set in env() is used instead of the program file's own version.
    update = env().UpdateVersionReader ? env().UpdateVersionReader(env().ProgramPath)
                                       : GetFileVersion(env().ProgramPath);
  } catch (...) {
    // All -1 marks the version as unread for the caller.
    update = {-1, -1, -1, -1};
    memo.insert(memo.end(), {"Обновление не возможно", "Произошел непредвиденный сбой",
                             "Перезагрузите компьютер"});
    ZapisLog(900);
    page.HideProgress = true;
    return page;
  }

  // The workstation's recorded level and build, compared below with the update's Release and
  // Build.
  const int installedLevel = ReadUserInteger("", "ServicePack");
  const int installedBuild = ReadUserInteger("", "Build");

  if (setting.DiagnosticMode) {
    memo.push_back(env().ProgramPath + " (" + std::to_string(update.Major) + "." +
                   std::to_string(update.Minor) + "." + std::to_string(update.Release) + "." +
                   std::to_string(update.Build) + ")");
    memo.emplace_back();
    memo.push_back("База: " + setting.Dir.BasePath);
    memo.emplace_back();
  }

  memo.push_back("Текущая сборка: \t7." + std::to_string(installedLevel) + "." +
                 std::to_string(installedBuild));

  // With Major 7 and Release 12, an installed level 13 refuses and 12 goes on; any Major below 7
  // refuses whatever is installed.
  if (update.Major < 7 || (update.Major == 7 && installedLevel > update.Release)) {
    memo.insert(memo.end(), {"Обновление не возможно", "У Вас установлено более новое обновление",
                             "Вы не можете вернуться к старой версии", ""});
    memo.push_back("Файл содержит следующую сборку: " + VersionText(update));
    page.HideProgress = true;
    page.HideStepText = true;
    return page;
  }

  // A level above Release has returned already, so these branches cover every case: against 12.3,
  // level 11 build 9 is new, as is 12.2; 12.3 is the same; 12.5 is past it.
  if (installedLevel < update.Release || installedBuild < update.Build) {
    memo.push_back("Новая сборка: \t" + VersionText(update));
  } else if (installedLevel == update.Release && installedBuild == update.Build) {
    memo.insert(memo.end(),
                {"У Вас установлены последние обновления", "Вы можете установить их еще раз"});
  } else if (installedLevel == update.Release && installedBuild > update.Build) {
    memo.insert(memo.end(), {"Все новые обновления уже установлены",
                             "Вы можете вернуться к более старой версии"});
  }

  memo.emplace_back();
  const auto& file = setting.File;
  // A database that a later release brought above this one is the same
  // refusal as the workstation's level above it: a second user of the
  // workstation has no level recorded, and the run would put the older
  // programs over the newer databases.
  std::vector<std::string> newer;
  for (const std::string* db :
       {&file.BaseDb, &file.ConfigDb, &file.SystemDb, &file.OrdersDb, &file.ServerOrdersDb,
        &file.OrdersTMPDb, &file.ZaproDb, &file.VedanDb, &file.PriceDb}) {
    // ServerOrdersDb stays empty until the run looks it up: no line for it here.
    if (db->empty()) continue;
    int version = 0, servicePack = 0, build = 0;
    // A database that cannot be read is left off the page and out of the comparison.
    if (!ReadBaseVersion(*db, version, servicePack, build)) continue;
    memo.push_back(BaseVersionLine(*db, version, servicePack, build));
    // A service pack above the update's Release, such as 13 against 12, puts the bare file name on
    // the refusal list.
    if (servicePack > update.Release) newer.push_back(FileNameOf(*db));
  }
  if (!newer.empty()) {
    std::string names;
    for (const std::string& name : newer) names += (names.empty() ? "" : ", ") + name;
    memo.insert(memo.end(), {"", "Обновление не возможно",
                             "Базы данных обновлены более новой версией: " + names,
                             "Вы не можете вернуться к старой версии", ""});
    memo.push_back("Файл содержит следующую сборку: " + VersionText(update));
    page.HideProgress = true;
    page.HideStepText = true;
    return page;
  }

  memo.emplace_back();
  memo.emplace_back(kNextPrompt);
  page.NewsMark = FindNewsEntry(update.Release, update.Build);
  page.OfferInstall = true;
  return page;
}

}  // namespace tb
