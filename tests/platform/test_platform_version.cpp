/*
 * Builds version-info blocks by hand, places them at chosen offsets in program-like files, and
 * checks that ReadFileVersion finds a complete one or returns an empty FileVersion. Missing files,
 * folders and files with no valid block give the empty value rather than an error.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>

#include "platform/version_info.h"
#include "support/test_env.h"

namespace tb::platform {
namespace {

// Little-endian, the byte order the format stores its numbers in.
void Put16(std::string& s, std::uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void Put32(std::string& s, std::uint32_t v) {
  Put16(s, static_cast<std::uint16_t>(v & 0xFFFF));
  Put16(s, static_cast<std::uint16_t>(v >> 16));
}

std::string Utf16Key() {
  std::string k;
  for (char c : std::string_view("VS_VERSION_INFO")) Put16(k, static_cast<std::uint8_t>(c));
  Put16(k, 0);
  return k;
}

// A VS_VERSIONINFO block as a resource compiler writes it.
std::string Block(std::uint16_t a, std::uint16_t b, std::uint16_t c, std::uint16_t d,
                  std::uint32_t signature = 0xFEEF04BD, std::uint16_t valueLength = 52) {
  std::string s;
  // The 6-byte header, the 32-byte key (16 UTF-16 units with the terminator), 2 bytes of padding
  // and the 52-byte fixed info make 92 bytes. The 60 more claimed for children come from PeLike's
  // trailing zeros.
  Put16(s, 92 + 60);  // wLength, with some children after the value
  Put16(s, valueLength);
  Put16(s, 0);
  s += Utf16Key();
  Put16(s, 0);  // padding to 32 bits
  Put32(s, signature);
  Put32(s, 0x00010000);
  // a and b form the high word and c and d the low one, so Block(7, 3, 12, 0) reads as 7.3.12.0.
  // Nine zero words bring the fixed info to thirteen words, 52 bytes.
  Put32(s, (std::uint32_t{a} << 16) | b);
  Put32(s, (std::uint32_t{c} << 16) | d);
  for (int i = 0; i < 9; ++i) Put32(s, 0);
  return s;
}

// A program-like file: DOS stub, PE header, section padding, then `resources`.
std::string PeLike(std::size_t offset, const std::string& resources) {
  // Offset 0x3C holds the PE header's position, 0x80. offset must be past 0x84, or the resize
  // would cut the signature off.
  std::string f = "MZ";
  f.resize(0x3C, '\0');
  Put32(f, 0x80);
  f.resize(0x80, '\0');
  f += std::string("PE\0\0", 4);
  f.resize(offset, '\x90');
  return f + resources + std::string(300, '\0');
}

// The scan passes over a bare key, a zero value length and a wrong signature, and finds blocks
// across the 65536-byte marks. A block cut to 50 bytes, or a key at offset 0 with no room for its
// header, gives nothing.
TEST(FileVersion, ReadsTheBlockWhereverItLies) {
  test::TestEnv t;
  struct Case {
    const char* name;
    std::string content;
    FileVersion expected;
  } cases[] = {
      {"plain PE", PeLike(0x400, Block(7, 3, 12, 0)), {7, 3, 12, 0}},
      {"large numbers", PeLike(0x1000, Block(65535, 1, 2, 65535)), {65535, 1, 2, 65535}},
      {"across the read blocks", PeLike(65536 - 21, Block(5, 6, 7, 8)), {5, 6, 7, 8}},
      {"deep in a large file", PeLike(3 * 65536 + 10, Block(1, 2, 3, 4)), {1, 2, 3, 4}},
      {"key alone first",
       PeLike(0x200, Utf16Key() + std::string(64, 'x') + Block(2, 0, 0, 1)),
       {2, 0, 0, 1}},
      {"no fixed info first",
       PeLike(0x200, Block(9, 9, 9, 9, 0xFEEF04BD, 0) + Block(3, 1, 4, 1)),
       {3, 1, 4, 1}},
      {"wrong signature", PeLike(0x200, Block(9, 9, 9, 9, 0x12345678)), {}},
      {"no block", PeLike(0x200, "just bytes"), {}},
      {"empty file", "", {}},
      {"truncated block",
       PeLike(0x200, "").substr(0, 0x200) + Block(7, 3, 12, 0).substr(0, 50),
       {}},
      {"key at the very start", Block(1, 1, 1, 1).substr(6), {}},
  };
  for (const Case& c : cases) {
    const std::string path = t.Path(c.name);
    t.WriteFile(path, c.content);
    EXPECT_EQ(ReadFileVersion(path), c.expected) << c.name;
  }
  EXPECT_EQ(ReadFileVersion(t.Path("does not exist")), FileVersion{});
  EXPECT_EQ(ReadFileVersion(t.Dir()), FileVersion{}) << "a folder";
}

TEST(FileVersion, TheBuildEmbedsAVersionThatTheProgramReadsFromItsOwnFile) {
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  EXPECT_EQ(ReadFileVersion(self), (FileVersion{7, 3, 12, 0}));
}

}  // namespace
}  // namespace tb::platform
