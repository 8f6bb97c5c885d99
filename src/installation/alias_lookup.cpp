#include "installation/alias_lookup.h"

#include <exception>
#include <optional>

#include "installation/env.h"
#include "installation/install_settings.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace tb {
namespace {

bool IsBlankOrControl(char c) {
  return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlankOrControl(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlankOrControl(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string FindAliasPath(std::string_view text, std::string_view alias) {
  // The match is on the whole alias before "=": a substring match would take
  // another installation's entry ("..._71" holds "..._7") or a commented one.
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    std::string_view body = Trim(line);
    if (body.empty() || body.front() == '#') continue;
    std::size_t eq = body.find('=');
    if (eq == std::string_view::npos) continue;
    if (platform::EqualsNoCase(Trim(body.substr(0, eq)), alias)) {
      return std::string(Trim(body.substr(eq + 1)));
    }
  }
  return {};
}

namespace {

// The whole text of a settings file; nullopt when there is none. A file that
// is there but cannot be read (a folder, a device, no permission, too large)
// is an error that names it: taken for an empty one, the server-side orders
// database would silently be left out of the run.
std::optional<std::string> ReadSettingsFile(const std::string& file) {
  platform::FileSystem& fs = *env().Files;
  if (!fs.FileExists(file) && !fs.DirectoryExists(file)) return std::nullopt;
  try {
    return platform::ReadWholeFile(file);
  } catch (const std::exception& e) {
    throw platform::FileError("Файл не прочитан: " + file + "\r" + e.what());
  }
}

}  // namespace

std::string FirebirdFolder() {
  const std::string ini = IniFileName();
  try {
    return platform::ReadIniString(ini, "Server", "DirectoryFirebird", "");
  } catch (const std::exception& e) {
    throw platform::FileError("Файл не прочитан: " + ini + "\r" + e.what());
  }
}

std::string FindServerOrdersPath() {
  std::string folder = FirebirdFolder();
  if (folder.empty()) return {};
  folder = platform::WithSeparator(folder);

  // A file that vanished since is as good as none.
  const std::optional<std::string> text = ReadSettingsFile(folder + "aliases.conf");
  if (!text) return {};
  return FindAliasPath(*text, env().Setting.Alias.AliasOrders);
}

}  // namespace tb
