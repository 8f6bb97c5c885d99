#include "platform/file_registry.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "platform/file_system.h"
#include "platform/text.h"

namespace tb::platform {
namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";

std::string_view HivePrefix(Hive hive) {
  return hive == Hive::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}

// The comparable form of a key path: parts joined by one "\", case folded,
// without leading or trailing separators.
std::string NormalKey(std::string_view key) {
  std::string out;
  std::string part;
  auto flush = [&] {
    if (part.empty()) return;
    if (!out.empty()) out.push_back('\\');
    out += FoldCase(part);
    part.clear();
  };
  for (char c : key) {
    if (c == '\\') {
      flush();
    } else {
      part.push_back(c);
    }
  }
  flush();
  return out;
}

// A section header "[HKEY_...\key]" of the given hive: the normalised key, or
// nullopt when the line is no header of that hive.
std::optional<std::string> SectionKey(std::string_view line, Hive hive) {
  line = Trim(line);
  if (line.size() < 2 || line.front() != '[' || line.back() != ']') return std::nullopt;
  std::string_view inner = line.substr(1, line.size() - 2);
  std::string_view prefix = HivePrefix(hive);
  if (inner.size() < prefix.size() || !EqualsNoCase(inner.substr(0, prefix.size()), prefix)) {
    return std::nullopt;
  }
  std::string_view rest = inner.substr(prefix.size());
  if (!rest.empty() && rest.front() != '\\') return std::nullopt;
  return NormalKey(rest);
}

bool IsSectionLine(std::string_view line) {
  line = Trim(line);
  return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

// Reads a quoted text starting at s[pos] == '"'; advances pos past the
// closing quote. nullopt when the quote is not closed.
std::optional<std::string> ReadQuoted(std::string_view s, std::size_t& pos) {
  if (pos >= s.size() || s[pos] != '"') return std::nullopt;
  std::string out;
  for (std::size_t i = pos + 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      pos = i + 1;
      return out;
    }
    if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"')) {
      out.push_back(s[++i]);
    } else {
      out.push_back(c);
    }
  }
  return std::nullopt;
}

struct ValueLine {
  std::string name;
  std::optional<RegValue> value;  // empty: a type this port does not read
};

// A value line: "name"=... or @=... ; nullopt when it does not parse.
std::optional<ValueLine> ParseValueLine(std::string_view line) {
  line = Trim(line);
  ValueLine v;
  std::size_t pos = 0;
  if (!line.empty() && line[0] == '@') {
    pos = 1;
  } else {
    auto name = ReadQuoted(line, pos);
    if (!name) return std::nullopt;
    v.name = *name;
  }
  std::string_view rest = Trim(line.substr(pos));
  if (rest.empty() || rest[0] != '=') return std::nullopt;
  rest = Trim(rest.substr(1));
  if (!rest.empty() && rest[0] == '"') {
    std::size_t p = 0;
    auto text = ReadQuoted(rest, p);
    if (!text || !Trim(rest.substr(p)).empty()) return std::nullopt;
    v.value = RegValue{std::move(*text)};
    return v;
  }
  constexpr std::string_view kDword = "dword:";
  if (rest.size() > kDword.size() && EqualsNoCase(rest.substr(0, kDword.size()), kDword)) {
    std::string_view hex = rest.substr(kDword.size());
    if (hex.size() > 8) return std::nullopt;
    std::uint32_t n = 0;
    for (char c : hex) {
      int d;
      if (c >= '0' && c <= '9') {
        d = c - '0';
      } else if (c >= 'a' && c <= 'f') {
        d = c - 'a' + 10;
      } else if (c >= 'A' && c <= 'F') {
        d = c - 'A' + 10;
      } else {
        return std::nullopt;
      }
      n = n * 16 + static_cast<std::uint32_t>(d);
    }
    v.value = RegValue{n};
    return v;
  }
  // hex:, hex(2): and the like: a value that exists but that we cannot read.
  if (rest.size() > 3 && EqualsNoCase(rest.substr(0, 3), "hex")) return v;
  return std::nullopt;
}

struct Line {
  std::string text;
  std::string end;  // "\r\n", "\n", or "" for a last line without one
};

// A registry file as it stands on the disk: its lines and how they were
// written, so that a rewrite changes nothing but the value written.
struct RegFile {
  std::vector<Line> lines;
  TextEncoding encoding = TextEncoding::Utf8;
  std::string newline = "\n";
};

// The file's lines; none for a missing file. A file that exists but cannot be
// read throws FileError; one that is not in the editor's format gives its
// reason in `unparsable`.
RegFile ParseFile(const std::string& path, std::string& unparsable) {
  RegFile file;
  const std::optional<std::string> bytes = ReadWholeFile(path);
  if (!bytes) return file;
  std::optional<FileText> text = DecodeFileText(*bytes);
  if (!text) {
    unparsable = "it is not valid UTF-16";
    return file;
  }
  file.encoding = text->encoding;
  std::string_view rest = text->utf8;
  bool newlineSeen = false;
  bool blank = true;
  while (!rest.empty()) {
    const std::size_t nl = rest.find('\n');
    Line line;
    line.text = std::string(rest.substr(0, nl));
    if (nl != std::string_view::npos) {
      line.end = "\n";
      if (!line.text.empty() && line.text.back() == '\r') {
        line.text.pop_back();
        line.end = "\r\n";
      }
      if (!newlineSeen) file.newline = line.end;
      newlineSeen = true;
    }
    blank = blank && Trim(line.text).empty();
    file.lines.push_back(std::move(line));
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  if (!blank && Trim(file.lines.front().text) != kHeader) {
    unparsable = fmt::format("its first line is not \"{}\"", kHeader);
  }
  return file;
}

// The file for reading: an error when it cannot be read or parsed, never an
// empty hive in its place.
RegFile ReadFile(const std::string& path) {
  std::string unparsable;
  RegFile file = ParseFile(path, unparsable);
  if (!unparsable.empty()) {
    throw FileError(fmt::format("cannot read {}: {}", path, unparsable));
  }
  return file;
}

struct Found {
  bool key = false;
  std::optional<ValueLine> value;
};

Found Lookup(const std::string& path, Hive hive, std::string_view key, std::string_view name) {
  Found found;
  std::string wantKey = NormalKey(key);
  std::string wantName = FoldCase(name);
  bool inKey = false;
  for (const Line& line : ReadFile(path).lines) {
    if (IsSectionLine(line.text)) {
      auto k = SectionKey(line.text, hive);
      inKey = k && *k == wantKey;
      found.key = found.key || inKey;
      continue;
    }
    if (!inKey) continue;
    auto v = ParseValueLine(line.text);
    // The last line of a name wins, as when the editor imports the file.
    if (v && FoldCase(v->name) == wantName) found.value = std::move(v);
  }
  return found;
}

void WriteAtomically(const std::string& path, const std::string& content) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // UTF-8 as the rest of the program has it (a narrow path is not UTF-8 on
  // Windows).
  const fs::path target(std::u8string(path.begin(), path.end()));
  if (target.has_parent_path() && !fs::is_symlink(target, ec)) {
    fs::create_directories(target.parent_path(), ec);
  }
  try {
    const std::unique_ptr<AtomicFile> file = CreateAtomicFile(path);
    file->Append(content.data(), content.size());
    file->Commit();
  } catch (const FileError& e) {
    throw RegistryError(e.what());
  }
}

std::string DisplayKey(std::string_view key) {
  while (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return std::string(key);
}

}  // namespace

std::string RegQuote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '\\' || c == '"') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

FileRegistry::FileRegistry(std::string machineFile, std::string userFile)
    : machineFile_(std::move(machineFile)), userFile_(std::move(userFile)) {}

FileRegistry FileRegistry::FromEnvironment() {
  if (const char* dir = std::getenv("TAMBRIS_REGISTRY_DIR"); dir && *dir) {
    std::string d(dir);
    if (d.back() != '/') d.push_back('/');
    return FileRegistry(d + "machine.reg", d + "user.reg");
  }
  std::string config;
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
    config = xdg;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = std::string(home) + "/.config";
  } else {
    config = ".config";
  }
  return FileRegistry("/etc/tambris/machine.reg", config + "/tambris/user.reg");
}

const std::string& FileRegistry::FileOf(Hive hive) const {
  return hive == Hive::LocalMachine ? machineFile_ : userFile_;
}

bool FileRegistry::KeyExists(Hive hive, std::string_view key) {
  return Lookup(FileOf(hive), hive, key, {}).key;
}

std::optional<RegValue> FileRegistry::ReadValue(Hive hive, std::string_view key,
                                                std::string_view name) {
  Found f = Lookup(FileOf(hive), hive, key, name);
  if (!f.value) return std::nullopt;
  return f.value->value;
}

void FileRegistry::WriteDword(Hive hive, std::string_view key, std::string_view name,
                              std::uint32_t value) {
  const std::string& path = FileOf(hive);
  std::string unparsable;
  RegFile file;
  try {
    file = ParseFile(path, unparsable);
  } catch (const FileError& e) {
    throw RegistryError(e.what());
  }
  // What this port cannot read exactly it does not rewrite: the file may be
  // another program's or hold what a later import needs.
  if (!unparsable.empty()) {
    throw RegistryError(fmt::format("{} was not changed: {}", path, unparsable));
  }
  std::vector<Line>& lines = file.lines;
  const auto newLine = [&](std::string text) { return Line{std::move(text), file.newline}; };
  if (lines.empty() || Trim(lines.front().text) != kHeader) {
    lines.insert(lines.begin(), {newLine(std::string(kHeader)), newLine({})});
  }
  std::string wantKey = NormalKey(key);
  std::string wantName = FoldCase(name);
  std::string valueLine = RegQuote(name) + fmt::format("=dword:{:08x}", value);

  // Replace the value where it stands, or append it to the key's last section.
  std::optional<std::size_t> sectionEnd;
  bool replaced = false;
  bool inKey = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (IsSectionLine(lines[i].text)) {
      auto k = SectionKey(lines[i].text, hive);
      inKey = k && *k == wantKey;
      if (inKey) sectionEnd = i + 1;
      continue;
    }
    if (!inKey) continue;
    auto v = ParseValueLine(lines[i].text);
    if (v && FoldCase(v->name) == wantName) {
      lines[i].text = valueLine;
      replaced = true;
    }
    if (!Trim(lines[i].text).empty()) sectionEnd = i + 1;
  }
  // Lines after the last one of the file need the last one ended first.
  if (lines.back().end.empty()) lines.back().end = file.newline;
  if (!replaced) {
    if (sectionEnd) {
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*sectionEnd), newLine(valueLine));
    } else {
      if (!Trim(lines.back().text).empty()) lines.push_back(newLine({}));
      lines.push_back(newLine(fmt::format("[{}\\{}]", HivePrefix(hive), DisplayKey(key))));
      lines.push_back(newLine(valueLine));
    }
  }
  std::string content;
  for (const Line& l : lines) content += l.text + l.end;
  std::optional<std::string> bytes = EncodeFileText(content, file.encoding);
  if (!bytes)
    throw RegistryError(fmt::format("{} was not changed: {} is no UTF-8 text", path, name));
  WriteAtomically(path, *bytes);
}

}  // namespace tb::platform
