/*
 * Tests the text conversions: UTF-8 to and from code page 1251, per-line repair of mixed-encoding
 * messages, case-insensitive comparison, and UTF-16 LE with DecodeFileText's mark detection. The
 * code page conversion turns invalid input into "?", while the UTF-16 conversions give an empty
 * optional.
 */
#include <gtest/gtest.h>

#include "platform/text.h"

namespace tb::platform {
namespace {

TEST(Cp1251, ConvertsCyrillicAndMarksWhatItCannot) {
  struct Case {
    std::string_view utf8, cp1251;
  } cases[] = {
      {"", ""},
      {"abc 123", "abc 123"},
      {"Закрытие", "\xC7\xE0\xEA\xF0\xFB\xF2\xE8\xE5"},
      {"Ёё №", "\xA8\xB8 \xB9"},
      {"a\xE2\x82\xAC", "a\x88"},  // the euro sign has a place in 1251
      {"日本", "??"},              // these have none
      {"x\xFFy", "x?y"},           // not UTF-8
      {"cut \xD0", "cut ?"},       // a sequence cut short
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ToCp1251(c.utf8), c.cp1251) << c.utf8;
  }
  EXPECT_EQ(FromCp1251("\xC7\xE0\xEA\xF0\xFB\xF2\xE8\xE5"), "Закрытие");
}

// An error of Firebird's Windows client: the server's lines in UTF-8, the
// system's in code page 1251. Each line is taken in its own encoding, and
// UTF-8 is never read twice.
TEST(LinesToUtf8, TakesEachLineInItsOwnEncoding) {
  struct Case {
    std::string_view text, utf8;
  } cases[] = {
      {"", ""},
      {"Error reading data from the connection.", "Error reading data from the connection."},
      {"Остаток отрицательный", "Остаток отрицательный"},
      {"\xD1\xE1\xF0\xEE\xF1", "Сброс"},
      {"Unable to complete network request to host \"хост\".\n-\xD1\xE1\xF0\xEE\xF1\r\n",
       "Unable to complete network request to host \"хост\".\n-Сброс\r\n"},
      {"\xD1\xE1\xF0\xEE\xF1\n\nОстаток\n", "Сброс\n\nОстаток\n"},
      // A server's token cut inside a character: no longer UTF-8.
      {"Token unknown\n-\xD0", "Token unknown\n-Р"},
  };
  // A line that is valid UTF-8 is kept as it is; any other line goes through the given converter.
  // Line ends and empty lines pass unchanged, so the lone \xD0 in the last case becomes Р.
  for (const Case& c : cases) {
    EXPECT_EQ(LinesToUtf8(c.text, &FromCp1251), c.utf8) << c.text;
  }
}

TEST(FoldCase, LatinAndCyrillicLettersCompareWithoutCase) {
  EXPECT_TRUE(EqualsNoCase("SOFTWARE\\Velmar\\Тамбрис", "software\\VELMAR\\тАМБРИС"));
  EXPECT_TRUE(EqualsNoCase("ЁЖИК", "ёжик"));
  EXPECT_FALSE(EqualsNoCase("Тамбрис", "Тамбрис7"));
  // ё folds together with Ё but does not match е.
  EXPECT_FALSE(EqualsNoCase("е", "ё"));
  EXPECT_EQ(FoldCase("A\xFF\xD0"), "a\xFF\xD0") << "broken bytes stay as they are";
}

TEST(Utf16, RoundTripsAndRefusesWhatIsNotValid) {
  const struct {
    std::string utf8;
    std::string utf16le;
  } pairs[] = {
      {"", ""},
      {"A=1\r\n", std::string("A\0=\0001\0\r\0\n\0", 10)},
      {"Тамбрис", "\x22\x04\x30\x04\x3C\x04\x31\x04\x40\x04\x38\x04\x41\x04"},
      {"\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},  // past U+FFFF: a pair
  };
  for (const auto& p : pairs) {
    EXPECT_EQ(Utf8ToUtf16Le(p.utf8), p.utf16le) << p.utf8;
    EXPECT_EQ(Utf16LeToUtf8(p.utf16le), p.utf8) << p.utf8;
  }
  // These are an odd byte count, a high surrogate at the end, a low surrogate with none before it,
  // and a high surrogate before a plain letter. The literals are split so "A" isn't read as
  // another hex digit.
  for (const std::string& bad16 : {std::string("A", 1), std::string("\x3D\xD8", 2),
                                   std::string("\x00\xDE"
                                               "A\0",
                                               4),
                                   std::string("\x3D\xD8"
                                               "A\0",
                                               4)}) {
    EXPECT_EQ(Utf16LeToUtf8(bad16), std::nullopt);
  }
  // These are an unused byte, an overlong form, an encoded surrogate, a cut sequence, and a code
  // point past U+10FFFF.
  for (const char* bad8 : {"\xFF", "\xC0\xAF", "\xED\xA0\x80", "\xD0", "\xF4\x90\x80\x80"}) {
    EXPECT_EQ(Utf8ToUtf16Le(bad8), std::nullopt) << bad8;
  }
  // FF FE selects UTF-16 LE, and the UTF-8 mark EF BB BF is dropped from the decoded text.
  EXPECT_EQ(DecodeFileText(std::string_view("\xFF\xFE"
                                            "A\0",
                                            4))
                ->encoding,
            TextEncoding::Utf16Le);
  EXPECT_EQ(DecodeFileText("\xEF\xBB\xBF"
                           "A")
                ->utf8,
            "A");
  EXPECT_FALSE(
      DecodeFileText("\xFF\xFE"
                     "A"))
      << "a UTF-16 mark before an odd byte count";
}

}  // namespace
}  // namespace tb::platform
