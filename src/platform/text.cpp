#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace tb::platform {
namespace {

// Length of the UTF-8 sequence that starts with byte b, or 0 when b cannot start one.
std::size_t SequenceLength(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  return 0;
}

std::string Convert(const char* to, const char* from, std::string_view in, bool utf8Input) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) {
    throw std::runtime_error(std::string("iconv cannot convert ") + from + " to " + to);
  }
  std::string out;
  out.reserve(in.size());
  char* src = const_cast<char*>(in.data());
  std::size_t srcLeft = in.size();
  char buffer[256];
  while (srcLeft > 0) {
    char* dst = buffer;
    std::size_t dstLeft = sizeof buffer;
    std::size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    out.append(buffer, dst - buffer);
    if (r != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ (no such character or a broken sequence) or EINVAL (cut short):
    // put "?" for one character and go on.
    out.push_back('?');
    std::size_t skip = 1;
    if (utf8Input) {
      std::size_t n = SequenceLength(static_cast<unsigned char>(*src));
      if (n > 1 && n <= srcLeft) {
        bool whole = true;
        for (std::size_t i = 1; i < n; ++i) {
          if ((static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) whole = false;
        }
        if (whole) skip = n;
      }
    }
    src += skip;
    srcLeft -= skip;
  }
  iconv_close(cd);
  return out;
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

std::string ToCp1251(std::string_view utf8) {
  return Convert("CP1251", "UTF-8", utf8, true);
}

std::string FromCp1251(std::string_view cp1251) {
  return Convert("UTF-8", "CP1251", cp1251, false);
}

std::string FoldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n = SequenceLength(b);
    if (n == 1) {
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    if (n == 2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      char32_t c = ((b & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
      if (c >= 0x0410 && c <= 0x042F) {
        c += 0x20;  // А..Я
      } else if (c >= 0x0400 && c <= 0x040F) {
        c += 0x50;  // Ѐ..Џ, Ё among them
      }
      AppendUtf8(out, c);
      i += 2;
      continue;
    }
    // Everything else (other scripts, broken sequences) compares byte by byte.
    out.push_back(static_cast<char>(b));
    ++i;
  }
  return out;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  return FoldCase(a) == FoldCase(b);
}

}  // namespace tb::platform
