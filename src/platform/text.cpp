/*
 * Converts between UTF-8 and UTF-16 LE, reads and writes a text file's byte-order mark, and folds
 * case for name comparisons. DecodeUtf8 is the single validator: LinesToUtf8 uses it to choose
 * each line's reading, and Utf8ToUtf16Le uses it to refuse broken input. AppendUtf8 builds UTF-8
 * from code points for both UTF-16 decoding and FoldCase. The UTF-16 conversions and
 * EncodeFileText return nullopt rather than a partial text.
 */
#include "platform/text.h"

#include <algorithm>

namespace tb::platform {
std::size_t Utf8SequenceLength(unsigned char lead) {
  // Lead bytes 0xC0..0xDF start two-byte sequences, 0xE0..0xEF three and 0xF0..0xF7 four;
  // continuation bytes 0x80..0xBF and bytes 0xF8..0xFF give 0.
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 0;
}

namespace {

void AppendUtf8(std::string& out, char32_t c) {
  // Each branch splits the bits over the lead and continuation bytes: U+0451 becomes D1 91, since
  // 0xD1 = 0xC0 | 0x11 and 0x91 = 0x80 | 0x11.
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

std::optional<std::string> Utf16LeToUtf8(std::string_view bytes) {
  if (bytes.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) {
    return static_cast<char32_t>(static_cast<unsigned char>(bytes[i]) |
                                 (static_cast<unsigned char>(bytes[i + 1]) << 8));
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    char32_t c = unit(i);
    // A low surrogate is valid only right after a high one, and that case consumes it below.
    if (c >= 0xDC00 && c <= 0xDFFF) return std::nullopt;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 4 > bytes.size()) return std::nullopt;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600, and i moves past the pair.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    AppendUtf8(out, c);
  }
  return out;
}

std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& c) {
  const unsigned char b = static_cast<unsigned char>(s[i]);
  const std::size_t n = Utf8SequenceLength(b);
  // A byte that cannot lead a sequence, or a sequence cut off by the end of s, gives 0.
  if (n == 0 || i + n > s.size()) return 0;
  // The lead keeps its payload bits and each continuation adds six more: C3 A9 gives (0x03 << 6) |
  // 0x29 = U+00E9.
  char32_t code = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
  for (std::size_t k = 1; k < n; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 0;
    code = (code << 6) | (t & 0x3F);
  }
  // The shortest form only, no surrogates, nothing past U+10FFFF.
  static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  // C0 80 decodes to 0, below the 0x80 that a two-byte form needs, so it is refused.
  if (code < kLeast[n] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return 0;
  c = code;
  return n;
}

std::string LinesToUtf8(std::string_view text, std::string (*other)(std::string_view)) {
  std::string out;
  out.reserve(text.size());
  std::size_t from = 0;
  while (from < text.size()) {
    // Each line is judged on its own. A last line without '\n' gets none added, and a '\r' stays
    // part of its line.
    const std::size_t end = std::min(text.find('\n', from), text.size());
    const std::string_view line = text.substr(from, end - from);
    bool valid = true;
    char32_t c = 0;
    for (std::size_t i = 0; valid && i < line.size();) {
      const std::size_t n = DecodeUtf8(line, i, c);
      valid = n > 0;
      i += n;
    }
    // A single bad sequence hands the whole line to other, so one line never mixes readings.
    out += valid ? std::string(line) : other(line);
    if (end < text.size()) out += '\n';
    from = end + 1;
  }
  return out;
}

std::optional<std::string> Utf8ToUtf16Le(std::string_view s) {
  std::string out;
  out.reserve(s.size() * 2);
  auto put = [&](char32_t u) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  };
  std::size_t i = 0;
  while (i < s.size()) {
    char32_t c = 0;
    const std::size_t n = DecodeUtf8(s, i, c);
    if (n == 0) return std::nullopt;
    if (c >= 0x10000) {
      // Code points past U+FFFF become a surrogate pair: U+1F600 gives D83D, then DE00.
      put(0xD800 + ((c - 0x10000) >> 10));
      put(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      put(c);
    }
    i += n;
  }
  return out;
}

namespace {
constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeMark = "\xFF\xFE";
}  // namespace

std::optional<FileText> DecodeFileText(std::string_view bytes) {
  // Only UTF-16 is decoded and checked. Text after a UTF-8 mark, or with no mark, is taken as it
  // is, without validation.
  if (bytes.substr(0, kUtf16LeMark.size()) == kUtf16LeMark) {
    auto text = Utf16LeToUtf8(bytes.substr(kUtf16LeMark.size()));
    if (!text) return std::nullopt;
    return FileText{std::move(*text), TextEncoding::Utf16Le};
  }
  if (bytes.substr(0, kUtf8Mark.size()) == kUtf8Mark) {
    return FileText{std::string(bytes.substr(kUtf8Mark.size())), TextEncoding::Utf8Bom};
  }
  return FileText{std::string(bytes), TextEncoding::Utf8};
}

std::optional<std::string> EncodeFileText(std::string_view utf8, TextEncoding encoding) {
  switch (encoding) {
    case TextEncoding::Utf8:
      return std::string(utf8);
    case TextEncoding::Utf8Bom:
      return std::string(kUtf8Mark) + std::string(utf8);
    case TextEncoding::Utf16Le:
      if (auto units = Utf8ToUtf16Le(utf8)) return std::string(kUtf16LeMark) + *units;
      return std::nullopt;
  }
  return std::nullopt;
}

std::string FoldCase(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = static_cast<unsigned char>(s[i]);
    std::size_t n = Utf8SequenceLength(b);
    if (n == 1) {
      // ASCII capitals move up by 32: 'A' (0x41) becomes 'a' (0x61).
      out.push_back(b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : static_cast<char>(b));
      ++i;
      continue;
    }
    // A two-byte sequence is decoded only when a proper continuation byte follows; the Cyrillic
    // capitals are among these.
    if (n == 2 && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
      char32_t c = ((b & 0x1F) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F);
      // А..Я lie at U+0410..U+042F, 32 below their small forms. U+0400..U+040F lie 80 below
      // theirs, so Ё (U+0401) becomes ё (U+0451).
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
  // Equal after both sides are folded: "ПУТЬ" equals "путь". Letters of other scripts must match
  // byte for byte.
  return FoldCase(a) == FoldCase(b);
}

}  // namespace tb::platform
