// The INI reader: any bytes as tb.ini. A value comes back as one trimmed line
// (or what stood between quotes); a file that names the key again at its end
// gives the first value, as Windows does; and a long value with ";" in it,
// added in a section of its own, comes back whole.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_scratch.h"
#include "platform/file_system.h"
#include "platform/ini_file.h"
#include "platform/text.h"

namespace {

using tb::platform::ReadIniString;

constexpr const char* kAbsent =
    "\x01"
    "absent";

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v';
}

// A value is one line, trimmed; inside a pair of quotes, which Windows drops,
// it keeps its blanks.
void CheckValue(const std::string& v, std::string_view text) {
  if (v == kAbsent) return;
  TB_FUZZ_CHECK(v.find_first_of("\r\n") == std::string::npos);
  const bool trimmed = v.empty() || (!IsBlank(v.front()) && !IsBlank(v.back()));
  TB_FUZZ_CHECK(trimmed || text.find('"' + v + '"') != std::string_view::npos ||
                text.find('\'' + v + '\'') != std::string_view::npos);
}

// Text added at the end of the file, in the file's own encoding.
std::string Appended(const tb::platform::FileText& file, std::string_view more) {
  std::string text = file.utf8;
  if (!text.empty() && text.back() != '\n' && text.back() != '\r') text.push_back('\n');
  text += more;
  return *tb::platform::EncodeFileText(text, file.encoding);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tb::fuzz::Scratch scratch("ini");
  const std::string file = scratch.Path("tb.ini");
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  scratch.Write(file, bytes);

  // Only a file that is not valid UTF-16 after a UTF-16 mark is refused.
  const auto decoded = tb::platform::DecodeFileText(bytes);
  std::string value;
  try {
    value = ReadIniString(file, "Server", "DirectoryFirebird", kAbsent);
  } catch (const tb::platform::FileError&) {
    TB_FUZZ_CHECK(!decoded);
    return 0;
  }
  TB_FUZZ_CHECK(decoded);
  CheckValue(value, decoded->utf8);
  TB_FUZZ_CHECK(ReadIniString(file, "server", "directoryfirebird", kAbsent) == value);
  CheckValue(ReadIniString(file, "Nowhere", "Nothing", kAbsent), decoded->utf8);

  // The same key again at the end of the file must not change what is read.
  const std::string repeat = "[Server]\nDirectoryFirebird=/appended/\n";
  scratch.Write(file, Appended(*decoded, repeat));
  const std::string again = ReadIniString(file, "Server", "DirectoryFirebird", kAbsent);
  CheckValue(again, decoded->utf8 + "\n" + repeat);
  TB_FUZZ_CHECK(again == value || (value == kAbsent && again == "/appended/"));

  // No cut at ";" and no line-length limit.
  const std::string longValue = "/opt/fire bird ;x/" + std::string(3000, 'f') + ";";
  scratch.Write(file, Appended(*decoded, "[Tb7Long]\nTb7LongKey = " + longValue + "\n"));
  if (tb::platform::FoldCase(decoded->utf8).find("tb7long") == std::string::npos) {
    TB_FUZZ_CHECK(ReadIniString(file, "TB7LONG", "tb7longkey", kAbsent) == longValue);
  }
  return 0;
}
