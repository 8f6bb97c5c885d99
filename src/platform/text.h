// Text helpers of the platform layer: the Windows ANSI code page of the
// suite's files and case-insensitive comparison of names as Windows does it.
#pragma once

#include <string>
#include <string_view>

namespace tb::platform {

// UTF-8 to Windows-1251. A character that code page lacks becomes "?", and so
// does every byte of input that is not valid UTF-8.
std::string ToCp1251(std::string_view utf8);
// Windows-1251 to UTF-8 (every byte has a character).
std::string FromCp1251(std::string_view cp1251);

// Lower-case form of a UTF-8 text for comparisons: Latin and Cyrillic letters
// (including Ё and the other letters of U+0400..U+042F) fold; other bytes stay.
std::string FoldCase(std::string_view utf8);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace tb::platform
