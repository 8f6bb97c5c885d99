// A file content that is nothing but a version block: the 92-byte
// VS_VERSIONINFO with its fixed file information for major.minor.release.build,
// for tests that give the updater a program file of a chosen version.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

namespace tb::test {

inline std::string VersionBlock(int major, int minor, int release, int build) {
  std::string b(92, '\0');
  auto put16 = [&](std::size_t at, std::uint32_t v) {
    b[at] = static_cast<char>(v & 0xFF);
    b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
  };
  auto put32 = [&](std::size_t at, std::uint32_t v) {
    put16(at, v & 0xFFFF);
    put16(at + 2, v >> 16);
  };
  put16(0, 92);
  put16(2, 52);
  const char key[] = "VS_VERSION_INFO";
  for (std::size_t i = 0; i < std::strlen(key); ++i) b[6 + 2 * i] = key[i];
  put32(40, 0xFEEF04BD);
  put32(44, 0x00010000);
  put32(48, (static_cast<std::uint32_t>(major) << 16) | static_cast<std::uint32_t>(minor));
  put32(52, (static_cast<std::uint32_t>(release) << 16) | static_cast<std::uint32_t>(build));
  return b;
}

}  // namespace tb::test
