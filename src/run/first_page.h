// The wizard's first page without the window: the start event, the
// comparison of the installed release with the one this updater carries, the
// level of every database and the news mark. The wizard shows the result;
// the unattended mode prints it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "installation/checks.h"

namespace tb {

// The window caption once the first page offers the way forward.
inline constexpr const char* kWizardCaption = "Тамбрис. Обновление версии 7.12";

// The first page's last line where the way forward is offered.
inline constexpr std::string_view kNextPrompt = "Нажмите кн. Далее для продолжения установки";

struct FirstPage {
  std::vector<std::string> Lines;  // the lines of the first page, in order
  bool OfferInstall = false;       // the way forward is offered (the wizard shows "Далее >")
  TFileVersion UpdateVersion;      // all -1 when the own version could not be read
  bool HideProgress = false;
  bool HideStepText = false;
  bool NewsMark = false;  // the release this updater installs has news
};

// Logs event 0, sets IniFile again and builds the first page. Database levels
// are read through short-lived data modules, so InstallationDeclined (a No to
// the old-server question) passes on to the caller.
FirstPage BuildFirstPage();

// The line of one database in the list: "Base.fdb:       сборка (7.09.003)".
std::string BaseVersionLine(const std::string& path, int version, int servicePack, int build);

// Version, ServicePack and Build of a database through a data module of its
// own; false when the database cannot be opened or read.
bool ReadBaseVersion(const std::string& path, int& version, int& servicePack, int& build);

// Appends the database's line to the page, nothing when it cannot be read.
void ZapisBaseVersion(const std::string& path, std::vector<std::string>& lines);

}  // namespace tb
