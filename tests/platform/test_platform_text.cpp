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

TEST(FoldCase, LatinAndCyrillicLettersCompareWithoutCase) {
  EXPECT_TRUE(EqualsNoCase("SOFTWARE\\Velmar\\Тамбрис", "software\\VELMAR\\тАМБРИС"));
  EXPECT_TRUE(EqualsNoCase("ЁЖИК", "ёжик"));
  EXPECT_FALSE(EqualsNoCase("Тамбрис", "Тамбрис7"));
  EXPECT_FALSE(EqualsNoCase("е", "ё"));
  EXPECT_EQ(FoldCase("A\xFF\xD0"), "a\xFF\xD0") << "broken bytes stay as they are";
}

}  // namespace
}  // namespace tb::platform
