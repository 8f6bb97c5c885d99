// The INI reader: any bytes as tb.ini. A value comes back as one trimmed line
// (or what stood between quotes), and a file that names the key twice gives
// the first value, as Windows does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_scratch.h"
#include "platform/ini_file.h"

namespace {

bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// A value is one line, trimmed; inside a pair of quotes, which Windows drops,
// it keeps its blanks.
void CheckValue(const std::string& v, std::string_view text) {
  TB_FUZZ_CHECK(v.find('\n') == std::string::npos);
  const bool trimmed = v.empty() || (!IsBlank(v.front()) && !IsBlank(v.back()));
  TB_FUZZ_CHECK(trimmed || text.find('"' + v + '"') != std::string_view::npos ||
                text.find('\'' + v + '\'') != std::string_view::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tb::fuzz::Scratch scratch("ini");
  const std::string file = scratch.Path("tb.ini");
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  scratch.Write(file, text);

  const std::string value = tb::platform::ReadIniString(file, "Server", "DirectoryFirebird", "");
  CheckValue(value, text);
  CheckValue(tb::platform::ReadIniString(file, "server", "directoryfirebird", ""), text);
  const std::string missing = tb::platform::ReadIniString(file, "Nowhere", "Nothing", "default");
  if (missing != "default") CheckValue(missing, text);

  // The same key again at the end of the file must not change what is read.
  std::string twice(text);
  if (!twice.empty() && twice.back() != '\n') twice.push_back('\n');
  twice += "[Server]\nDirectoryFirebird=/appended/\n";
  scratch.Write(file, twice);
  const std::string again = tb::platform::ReadIniString(file, "Server", "DirectoryFirebird", "");
  CheckValue(again, twice);
  if (!value.empty()) TB_FUZZ_CHECK(again == value);
  return 0;
}
