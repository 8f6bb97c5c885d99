/*
 * Finds the database path that Firebird's alias file gives for the orders alias.
 * FindServerOrdersPath takes the Firebird folder from the installation's ini file and reads
 * aliases.conf there in full. It hands the text to FindAliasPath, which scans it line by line for
 * an entry whose name equals the alias, ignoring case. An empty string means there is no folder,
 * no file or no entry. A file that exists but cannot be opened or read throws FileError.
 */
#include "ProceduraUpgrade/alias_lookup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "all_Procedura/env.h"
#include "all_Procedura/install_settings.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace tb {
namespace {

// Every byte up to and including the space counts as blank, so tabs and the carriage return of
// CRLF lines are trimmed. UTF-8 letters have bytes above 0x7F and are kept.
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
    // The last line may have no newline: npos makes substr take the rest, and text is emptied so
    // the loop ends.
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    std::string_view body = Trim(line);
    if (body.empty() || body.front() == '#') continue;
    std::size_t eq = body.find('=');
    if (eq == std::string_view::npos) continue;
    // Example: the line " orders = /data/o.fdb\r" with the alias ORDERS gives "/data/o.fdb". The
    // first matching line wins.
    if (platform::EqualsNoCase(Trim(body.substr(0, eq)), alias)) {
      return std::string(Trim(body.substr(eq + 1)));
    }
  }
  return {};
}

std::string FindServerOrdersPath() {
  std::string folder = platform::ReadIniString(IniFileName(), "Server", "DirectoryFirebird", "");
  if (folder.empty()) return {};
  // Example: "/opt/firebird" becomes "/opt/firebird/aliases.conf".
  if (folder.back() != '/') folder.push_back('/');
  const std::string file = folder + "aliases.conf";
  if (!env().Files->FileExists(file)) return {};

  // Read with the system calls: a stream would take a read error for the end.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw platform::FileError("cannot open " + file + ": " + std::strerror(errno));
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // A read that a signal interrupted is tried again, not reported.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // errno is kept before close, which may overwrite it.
      int err = errno;
      ::close(fd);
      throw platform::FileError("cannot read " + file + ": " + std::strerror(err));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return FindAliasPath(text, env().Setting.Alias.AliasOrders);
}

}  // namespace tb
