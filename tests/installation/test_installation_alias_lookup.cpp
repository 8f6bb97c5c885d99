/*
 * Tests for finding a database alias's path. FindAliasPath is checked on raw alias-file text.
 * FindServerOrdersPath is checked through tb.ini, whose DirectoryFirebird key names the folder
 * whose aliases.conf is searched for tbServerOrders_7. A missing INI, key, value or alias file
 * yields an empty path. An alias file that exists but cannot be read must throw a FileError naming
 * it.
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>

#include "installation/alias_lookup.h"
#include "installation/installation_all.h"
#include "support/test_env.h"

namespace tb {
namespace {

TEST(AliasFile, LinesForTheAlias) {
  const std::string alias = "tbServerOrders_7";
  struct Case {
    const char* name;
    std::string text;
    std::string path;
  } cases[] = {
      {"blanks around =", "tbServerOrders_7 = /srv/db/orders.fdb\n", "/srv/db/orders.fdb"},
      {"no blanks", "tbServerOrders_7=/srv/db/orders.fdb\n", "/srv/db/orders.fdb"},
      {"tabs and CR LF", "\ttbServerOrders_7\t=\t/srv/o.fdb \r\nx = y\r\n", "/srv/o.fdb"},
      {"no final new line", "a = b\ntbServerOrders_7 = /last.fdb", "/last.fdb"},
      {"letter case", "TBSERVERORDERS_7 = /upper.fdb\n", "/upper.fdb"},
      {"71 before 7", "tbServerOrders_71 = /other.fdb\ntbServerOrders_7 = /mine.fdb\n",
       "/mine.fdb"},
      {"commented line",
       "# tbServerOrders_7 = /old.fdb\n  #tbServerOrders_7=/old2.fdb\n"
       "tbServerOrders_7 = /new.fdb\n",
       "/new.fdb"},
      {"alias inside a path", "tbServerBase_7 = /tbServerOrders_7=x.fdb\n", ""},
      {"line without =", "tbServerOrders_7 /no/equals.fdb\ntbServerOrders_7 = /yes.fdb\n",
       "/yes.fdb"},
      {"first of two", "tbServerOrders_7 = /one.fdb\ntbServerOrders_7 = /two.fdb\n", "/one.fdb"},
      {"= in the path", "tbServerOrders_7 = /a=b.fdb\n", "/a=b.fdb"},
      {"trailing blank lines", "a = b\n\n   \n\t\n\n", ""},
      {"empty", "", ""},
      {"server:path", "tbServerOrders_7 = server:/db/o.fdb\n", "server:/db/o.fdb"},
  };
  // Taken together, the cases require the following. The whole key before "=" must equal the
  // alias, ignoring case, so "_71" and a match inside a value don't count. Blanks, tabs and the CR
  // are trimmed. Lines starting with "#", even after blanks, and lines without "=" are skipped.
  // The first match wins. Any later "=" stays in the path. No match gives an empty string.
  for (const Case& c : cases) EXPECT_EQ(FindAliasPath(c.text, alias), c.path) << c.name;
}

class ServerOrdersTest : public testing::Test {
 protected:
  ServerOrdersTest() {
    EXPECT_TRUE(t.InstallSuite());
    ini = env().Setting.Dir.DirProgram + "tb.ini";
  }
  void Ini(const std::string& folder) {
    // The section, key and CR LF line ends are written as a Windows-edited INI would be.
    t.WriteFile(ini, "[Server]\r\nDirectoryFirebird=" + folder + "\r\n");
  }
  test::TestEnv t;
  std::string ini;
};

TEST_F(ServerOrdersTest, FindsTheEntryThroughTheIniFile) {
  const std::string fb = t.Path("firebird");
  t.WriteFile(fb + "/aliases.conf", "tbServerOrders_71 = /x.fdb\ntbServerOrders_7 = /srv/o.fdb\n");
  // The lookup has to supply the separator itself, because the folder may come with or without
  // one.
  Ini(fb);  // without the final separator
  EXPECT_EQ(FindServerOrdersPath(), "/srv/o.fdb");
  Ini(fb + "/");
  EXPECT_EQ(FindServerOrdersPath(), "/srv/o.fdb");

  // Diagnostic mode reads tb_<n>.ini, which names no server here.
  env().Setting.DiagnosticMode = true;
  EXPECT_EQ(FindServerOrdersPath(), "");
  // Lower-case section and key names and "=" with blanks around it are still accepted.
  t.WriteFile(env().Setting.Dir.DirProgram + "tb_7.ini",
              "[server]\ndirectoryfirebird = " + fb + "\n");
  EXPECT_EQ(FindServerOrdersPath(), "/srv/o.fdb");
}

TEST_F(ServerOrdersTest, NothingToFindIsAnEmptyResult) {
  EXPECT_EQ(FindServerOrdersPath(), "") << "no INI file";
  t.WriteFile(ini, "[Server]\nOther=1\n");
  EXPECT_EQ(FindServerOrdersPath(), "") << "no key";
  Ini("");
  EXPECT_EQ(FindServerOrdersPath(), "") << "empty key";
  Ini(t.Path("nofirebird"));
  EXPECT_EQ(FindServerOrdersPath(), "") << "no alias file";
}

// What cannot be read is an error that names the file, never an empty value:
// taken for "no alias", it would leave the server-side orders database at 0
// while the run reports success.
TEST_F(ServerOrdersTest, AnAliasFileThatCannotBeReadIsAnErrorNamingIt) {
  // fb ends in "/", so file is the alias file directly inside it.
  const std::string fb = t.Path("firebird/");
  const std::string file = fb + "aliases.conf";
  const struct {
    const char* name;
    std::function<void()> make;
  } cases[] = {
      {"a folder", [&] { std::filesystem::create_directories(test::Fs(file)); }},
#ifndef _WIN32
      // A file that exists but fails every read, even for root.
      {"a read error", [&] { ASSERT_EQ(symlink("/proc/self/mem", file.c_str()), 0); }},
      {"a device", [&] { ASSERT_EQ(symlink("/dev/null", file.c_str()), 0); }},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case rebuilds the folder, because the previous case's directory or symlink would
    // otherwise still sit where the alias file goes.
    std::filesystem::remove_all(test::Fs(fb));
    t.WriteFile(fb + "keep", "");
    c.make();
    // If the platform layer reads /dev/null without an error, there is nothing to expect from this
    // case, so it is skipped.
    if (std::string(c.name) == "a device") {
      try {
        platform::ReadWholeFile(file);
        GTEST_SKIP() << "the platform layer reads a device as a file (its bounded reads "
                        "refuse one)";
      } catch (const platform::FileError&) {
      }
    }
    Ini(fb);
    try {
      FindServerOrdersPath();
      ADD_FAILURE() << "no error";
    } catch (const platform::FileError& e) {
      // The message must begin with the text, the path and a CR. rfind at position 0 checks
      // exactly that prefix.
      EXPECT_EQ(std::string(e.what()).rfind("Файл не прочитан: " + file + "\r", 0), 0u) << e.what();
    }
  }
}

}  // namespace
}  // namespace tb
