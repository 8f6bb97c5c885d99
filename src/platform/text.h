// Text helpers of the platform layer: the Windows ANSI code page of the
// suite's files and case-insensitive comparison of names as Windows does it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tb::platform {

// Length of the UTF-8 sequence that starts with the byte lead, or 0 when
// lead cannot start one.
std::size_t Utf8SequenceLength(unsigned char lead);

// The valid UTF-8 sequence that starts at s[i] (the shortest form, no
// surrogate, nothing past U+10FFFF): its length, with its code point in c;
// 0 when none starts there (c is then left as it was).
std::size_t DecodeUtf8(std::string_view s, std::size_t i, char32_t& c);

// UTF-8 to Windows-1251. A character that code page lacks becomes "?", and so
// does every byte of input that is not valid UTF-8.
std::string ToCp1251(std::string_view utf8);
// Windows-1251 to UTF-8 (every byte has a character).
std::string FromCp1251(std::string_view cp1251);

// A text each of whose lines is either UTF-8 or in another encoding, as
// Firebird's Windows client formats an error: what the server said comes as
// the server sent it (UTF-8), what Windows said in the ANSI code page. A line
// that is valid UTF-8 stays as it is; each other line is read by `other`.
std::string LinesToUtf8(std::string_view text, std::string (*other)(std::string_view));

// UTF-16 LE (without its byte-order mark) to UTF-8, and back: the encoding
// in which the registry editor and Windows write text files. nullopt when the
// input is not valid in its encoding (an odd number of bytes, a surrogate
// without its pair, a broken UTF-8 sequence), so that nothing is changed in
// a text that could not be read exactly.
std::optional<std::string> Utf16LeToUtf8(std::string_view bytes);
std::optional<std::string> Utf8ToUtf16Le(std::string_view utf8);

// How a text file of the suite is stored: UTF-8 with or without a byte-order
// mark, or UTF-16 LE with its mark (the registry editor's own).
enum class TextEncoding { Utf8, Utf8Bom, Utf16Le };

struct FileText {
  std::string utf8;  // without the byte-order mark
  TextEncoding encoding;
};

// A file's bytes as UTF-8 text. UTF-8 bytes are taken as they are; nullopt
// when bytes after a UTF-16 mark are not valid UTF-16.
std::optional<FileText> DecodeFileText(std::string_view bytes);
// The bytes of the text in the encoding, mark included; nullopt when it
// must become UTF-16 and is no valid UTF-8.
std::optional<std::string> EncodeFileText(std::string_view utf8, TextEncoding encoding);

// Lower-case form of a UTF-8 text for comparisons: Latin and Cyrillic letters
// (including Ё and the other letters of U+0400..U+042F) fold; other bytes stay.
std::string FoldCase(std::string_view utf8);
bool EqualsNoCase(std::string_view a, std::string_view b);

}  // namespace tb::platform
