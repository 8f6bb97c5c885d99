#include "run/news_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tb {
namespace {

TEST(FindNewsEntry, OnlyExactPairsOfTheTableHaveNews) {
  struct Case {
    int servicePack, build;
    bool found;
  };
  const Case cases[] = {
      {12, 0, false},  // this updater's own release: no emphasis of the news button
      {2, 0, true},   {0, 0, true}, {2, 1, false}, {5, 0, false}, {0, -1, false}, {-1, 0, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindNewsEntry(c.servicePack, c.build), c.found)
        << "(" << c.servicePack << ", " << c.build << ")";
  }
}

TEST(NewsLines, ListsHeadingTheRowsOwnLinesAndAClosingEmptyLine) {
  using Lines = std::vector<std::string>;
  // "SP 5" row text is CR LF CR LF: two empty lines, then the closing one.
  EXPECT_EQ(NewsLines("SP 5"), (Lines{"20.05.2013. Сборка 0", "", "", ""}));
  // An empty text adds no line of its own.
  EXPECT_EQ(NewsLines("SP 0"), (Lines{"22.01.2013. Сборка 0", ""}));
  EXPECT_TRUE(NewsLines("SP 9").empty());
}

}  // namespace
}  // namespace tb
