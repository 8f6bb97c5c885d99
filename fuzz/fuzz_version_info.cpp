// The version-block reader: any bytes, placed after a run of zeros chosen by
// the first three bytes so that blocks straddle the reader's 64 KiB buffer
// boundaries. The streaming reader must find what a plain scan of the whole
// file finds.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_scratch.h"
#include "platform/version_info.h"

namespace {

using tb::platform::FileVersion;

std::uint32_t Le(const std::string& s, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// The first "VS_VERSION_INFO" key whose block holds a fixed file information
// with its signature, looked for in the whole file at once.
FileVersion PlainScan(const std::string& file) {
  static const std::string key("V\0S\0_\0V\0E\0R\0S\0I\0O\0N\0_\0I\0N\0F\0O\0\0\0", 32);
  for (std::size_t at = file.find(key); at != std::string::npos; at = file.find(key, at + 1)) {
    if (at < 6 || at - 6 + 40 + 52 > file.size()) continue;
    const std::size_t start = at - 6;
    if (Le(file, start + 2, 2) < 52 || Le(file, start, 2) < 92) continue;
    if (Le(file, start + 40, 4) != 0xFEEF04BDu) continue;
    const std::uint32_t ms = Le(file, start + 48, 4), ls = Le(file, start + 52, 4);
    return {static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF), static_cast<int>(ls >> 16),
            static_cast<int>(ls & 0xFFFF)};
  }
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static tb::fuzz::Scratch scratch("version");
  if (size < 3) return 0;
  static constexpr std::array<std::size_t, 3> kBases = {0, 65536 - 700, 2 * 65536 - 700};
  const std::size_t pad = kBases[data[2] % kBases.size()] + ((data[0] | (data[1] << 8)) % 1024);
  std::string file(pad, '\0');
  file.append(reinterpret_cast<const char*>(data + 3), size - 3);

  const std::string path = scratch.Path("program.exe");
  scratch.Write(path, file);
  TB_FUZZ_CHECK(tb::platform::ReadFileVersion(path) == PlainScan(file));
  return 0;
}
