#include "platform/version_info.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>
#include <vector>

namespace tb::platform {
namespace {

// "VS_VERSION_INFO" and its terminator in UTF-16LE.
constexpr std::array<char, 32> kKey = {'V', 0,   'S', 0,   '_', 0,   'V', 0,   'E', 0,   'R',
                                       0,   'S', 0,   'I', 0,   'O', 0,   'N', 0,   '_', 0,
                                       'I', 0,   'N', 0,   'F', 0,   'O', 0,   0,   0};
constexpr std::uint32_t kSignature = 0xFEEF04BD;
constexpr std::size_t kHeader = 6;        // wLength, wValueLength, wType
constexpr std::size_t kFixedInfo = 52;    // VS_FIXEDFILEINFO
constexpr std::size_t kValueOffset = 40;  // header + key, aligned to 4
constexpr std::size_t kTail = 256;        // kept between blocks so no hit is cut
constexpr std::size_t kBlock = 64 * 1024;

std::uint16_t Word(const char* p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(p[0]) |
                                    (static_cast<unsigned char>(p[1]) << 8));
}

std::uint32_t Dword(const char* p) {
  return static_cast<std::uint32_t>(Word(p)) | (static_cast<std::uint32_t>(Word(p + 2)) << 16);
}

// The block whose key starts at `key` (with kHeader bytes before it and at
// least kValueOffset - kHeader + kFixedInfo after it).
bool TakeBlock(const char* key, FileVersion& out) {
  const char* start = key - kHeader;
  std::uint16_t length = Word(start);
  std::uint16_t valueLength = Word(start + 2);
  if (valueLength < kFixedInfo || length < kValueOffset + kFixedInfo) return false;
  const char* value = start + kValueOffset;
  if (Dword(value) != kSignature) return false;
  std::uint32_t ms = Dword(value + 8);
  std::uint32_t ls = Dword(value + 12);
  out = {static_cast<int>(ms >> 16), static_cast<int>(ms & 0xFFFF), static_cast<int>(ls >> 16),
         static_cast<int>(ls & 0xFFFF)};
  return true;
}

}  // namespace

FileVersion ReadFileVersion(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  const std::size_t need = kValueOffset - kHeader + kFixedInfo;  // from the key on
  std::vector<char> buffer;
  buffer.reserve(kBlock + kTail + kHeader);
  for (;;) {
    std::size_t old = buffer.size();
    buffer.resize(old + kBlock);
    in.read(buffer.data() + old, kBlock);
    buffer.resize(old + static_cast<std::size_t>(in.gcount()));
    const bool atEnd = !in;
    const std::size_t limit =
        atEnd ? buffer.size() : (buffer.size() > kTail ? buffer.size() - kTail : 0);
    const char* data = buffer.data();
    // A key needs its header before it; in a carried tail the first kHeader
    // bytes were looked at in the previous block.
    std::size_t pos = kHeader;
    for (;;) {
      const char* end = data + buffer.size();
      const char* hit = std::search(data + pos, end, kKey.begin(), kKey.end());
      std::size_t at = static_cast<std::size_t>(hit - data);
      if (hit == end || at >= limit) break;
      if (at >= kHeader && at + need <= buffer.size()) {
        FileVersion v;
        if (TakeBlock(hit, v)) return v;
      }
      pos = at + 2;
    }
    if (atEnd) return {};
    // Keep the tail and the header bytes before it for the next block.
    std::size_t keep = std::min(buffer.size(), kTail + kHeader);
    buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(keep));
  }
}

}  // namespace tb::platform
