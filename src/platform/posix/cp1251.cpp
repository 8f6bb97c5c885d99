// Windows-1251 through this system's iconv.
#include "platform/text.h"

#include <iconv.h>

#include <cerrno>
#include <stdexcept>

namespace tb::platform {
namespace {

// Converts through a 256-byte buffer in rounds; each character that cannot be converted or is cut
// short becomes one "?" and conversion resumes after it.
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
    // E2BIG only means the buffer filled; its output is already appended, so the loop goes on with
    // a fresh buffer.
    if (errno == E2BIG) continue;
    // EILSEQ (no such character or a broken sequence) or EINVAL (cut short):
    // put "?" for one character and go on.
    out.push_back('?');
    // One byte is skipped by default; for UTF-8 input, a lead byte whose Utf8SequenceLength fits
    // the remaining input and is followed by that many 10xxxxxx bytes is skipped whole. For
    // example, a 3-byte sequence gives skip 3 and one "?" rather than three.
    std::size_t skip = 1;
    if (utf8Input) {
      std::size_t n = Utf8SequenceLength(static_cast<unsigned char>(*src));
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

}  // namespace

std::string ToCp1251(std::string_view utf8) {
  return Convert("CP1251", "UTF-8", utf8, true);
}

std::string FromCp1251(std::string_view cp1251) {
  return Convert("UTF-8", "CP1251", cp1251, false);
}

}  // namespace tb::platform
