#include <gtest/gtest.h>

#include <string>

#include "platform/paths.h"

namespace tb::platform {
namespace {

// Each system's folders end with its own separator and are spelt with it
// throughout on Windows, where "/" also separates and the program's own path
// comes back with "\".
TEST(Paths, FoldersEndWithTheSystemsSeparator) {
  const struct {
    const char* given;
    const char* windows;
    const char* linux;
  } cases[] = {
      {"C:", "C:\\", "C:/"},
      {"C:\\", "C:\\", "C:\\/"},
      {"C:/Tambris", "C:\\Tambris\\", "C:/Tambris/"},
      {"C:/Tambris/", "C:\\Tambris\\", "C:/Tambris/"},
      {"C:\\Tambris/Data", "C:\\Tambris\\Data\\", "C:\\Tambris/Data/"},
      {"\\\\srv\\share", "\\\\srv\\share\\", "\\\\srv\\share/"},
      {"/srv/Data", "\\srv\\Data\\", "/srv/Data/"},
      {"", "\\", "/"},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    EXPECT_EQ(WithSeparator(c.given), c.windows) << c.given;
#else
    EXPECT_EQ(WithSeparator(c.given), c.linux) << c.given;
#endif
  }
}

TEST(Paths, NamesBelowAFolderAndTheLastSeparator) {
#ifdef _WIN32
  EXPECT_EQ(InFolder("C:\\Data\\", "Версия/700/Info/"), "C:\\Data\\Версия\\700\\Info\\");
  EXPECT_EQ(LastSeparator("C:\\Data\\Версия/upgrade_7_12_h.exe"), 20u);
  EXPECT_EQ(LastSeparator("C:\\Data/x\\upgrade_7_12_h.exe"), 9u);
#else
  EXPECT_EQ(InFolder("/data/", "Версия/700/Info/"), "/data/Версия/700/Info/");
  EXPECT_EQ(LastSeparator("/data/a\\b"), 5u) << "\\ is a character of a name here";
#endif
  EXPECT_EQ(LastSeparator("upgrade_7_12_h"), std::string::npos);
}

}  // namespace
}  // namespace tb::platform
