// Windows-1251 through Windows' own tables. No best fit: a character the code
// page lacks becomes "?", never a look-alike (a "ё" written as "е" would
// change a name the suite compares).
#include "platform/text.h"

#include "platform/win32/windows_api.h"

namespace tb::platform {
namespace {

constexpr UINT kCp1251 = 1251;

// Strict UTF-8 to UTF-16: each byte that starts no valid sequence, and each
// character beyond the Basic Multilingual Plane (none of them is in the code
// page), becomes one "?".
std::wstring DecodeUtf8(std::string_view in) {
  std::wstring out;
  out.reserve(in.size());
  std::size_t i = 0;
  while (i < in.size()) {
    const unsigned char b = static_cast<unsigned char>(in[i]);
    std::size_t n = 0;
    char32_t c = 0, min = 0;
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    if ((b & 0xE0) == 0xC0) {
      n = 2, c = b & 0x1F, min = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      n = 3, c = b & 0x0F, min = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      n = 4, c = b & 0x07, min = 0x10000;
    }
    bool whole = n > 0 && i + n <= in.size();
    for (std::size_t k = 1; whole && k < n; ++k) {
      const unsigned char t = static_cast<unsigned char>(in[i + k]);
      if ((t & 0xC0) != 0x80) whole = false;
      c = (c << 6) | (t & 0x3F);
    }
    if (!whole) {
      out.push_back(L'?');
      ++i;
      continue;
    }
    const bool valid = c >= min && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
    out.push_back(valid && c < 0x10000 ? static_cast<wchar_t>(c) : L'?');
    i += n;
  }
  return out;
}

}  // namespace

std::string ToCp1251(std::string_view utf8) {
  const std::wstring wide = DecodeUtf8(utf8);
  if (wide.empty()) return {};
  const int length = static_cast<int>(wide.size());
  const int n = WideCharToMultiByte(kCp1251, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0,
                                    "?", nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(kCp1251, WC_NO_BEST_FIT_CHARS, wide.data(), length, out.data(), n, "?",
                      nullptr);
  return out;
}

std::string FromCp1251(std::string_view cp1251) {
  if (cp1251.empty()) return {};
  const int length = static_cast<int>(cp1251.size());
  const int n = MultiByteToWideChar(kCp1251, 0, cp1251.data(), length, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(kCp1251, 0, cp1251.data(), length, wide.data(), n);
  return win32::Utf8(wide);
}

}  // namespace tb::platform
