// INI files read by the rules of GetPrivateProfileString, which the suite's
// own programs use on tb.ini: a ";" inside a value is part of it, a line has
// no length limit, the first of repeated keys wins, sections and keys compare
// without letter case, values are trimmed and lose one pair of quotes.
#include "platform/ini_file.h"

#include <fmt/format.h>

#include "platform/file_system.h"
#include "platform/text.h"

namespace tb::platform {
namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

// The next line of text (ended by CR, LF or CR LF); advances text past it.
std::string_view NextLine(std::string_view& text) {
  const std::size_t end = text.find_first_of("\r\n");
  std::string_view line = text.substr(0, end);
  if (end == std::string_view::npos) {
    text = {};
  } else {
    const bool crlf = text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n';
    text.remove_prefix(end + (crlf ? 2 : 1));
  }
  return line;
}

}  // namespace

std::string ReadIniString(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
  const std::optional<std::string> bytes = ReadWholeFile(file);
  if (!bytes) return std::string(defaultValue);
  const std::optional<FileText> decoded = DecodeFileText(*bytes);
  if (!decoded) throw FileError(fmt::format("cannot read {}: it is not valid UTF-16", file));

  const std::string wantSection = FoldCase(section);
  const std::string wantKey = FoldCase(key);
  bool inSection = false;
  std::string_view text = decoded->utf8;
  while (!text.empty()) {
    const std::string_view line = Trim(NextLine(text));
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      std::string_view name = line.substr(1);
      name = name.substr(0, name.find(']'));
      // Sections of the same name read as one, in the order of the file.
      inSection = FoldCase(Trim(name)) == wantSection;
      continue;
    }
    const std::size_t eq = line.find('=');
    if (!inSection || eq == std::string_view::npos) continue;
    if (FoldCase(Trim(line.substr(0, eq))) != wantKey) continue;
    std::string_view value = Trim(line.substr(eq + 1));
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
      value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
  }
  return std::string(defaultValue);
}

}  // namespace tb::platform
