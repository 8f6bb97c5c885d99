/*
 * Checks how the installation key in the machine registry file becomes folder settings, an install
 * type and a state (Usable, Missing or Broken). CheckEnvironment turns a refusal into a two-line
 * message naming the key and its file. The tests also cover the log name's starting year, reading
 * and writing user integers, ReadDispekValue and IniFileName. TestEnv supplies the registry files,
 * clock, screen and message list that the code under test reads through env().
 */
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <filesystem>

#include "installation/installation_all.h"
#include "support/test_env.h"

namespace tb {
namespace {

using platform::RegQuote;

// Builds the text of a registry file: the section header of the installation key, followed by the
// given value lines.
std::string InstallKey(std::string_view values) {
  return "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\Тамбрис\\7.00]\n" + std::string(values);
}

class SettingsTest : public testing::Test {
 protected:
  // The log name takes this year, so fixed paths like "Register 2024.log" can be expected.
  SettingsTest() { env().Setting.StartYear = 2024; }
  test::TestEnv t;
};

// One folder is given with a trailing separator and the other without, and both come out with one.
// Every derived folder and the log path hang off DirBase.
TEST_F(SettingsTest, FoldersFollowFromTheInstallationKey) {
  struct Case {
    std::string program, base;
  } cases[] = {{"/srv/Prog", "/srv/Data/"}, {"/srv/Prog/", "/srv/Data"}};
  using test::Native;
  for (const Case& c : cases) {
    t.WriteMachineReg(InstallKey("\"DirProgram\"=" + RegQuote(Native(c.program)) +
                                 "\n\"DirBase\"=" + RegQuote(Native(c.base)) +
                                 "\n\"typeInstall\"=\"h\"\n"));
    ASSERT_TRUE(ReadInstallRegistry("h"));
    const TtbSetting& s = env().Setting;
    EXPECT_EQ(s.Dir.DirProgram, Native("/srv/Prog/"));
    EXPECT_EQ(s.Dir.DirBase, Native("/srv/Data/"));
    EXPECT_EQ(s.Dir.DirSuiteData, Native("/srv/Data/Tambris700/"));
    EXPECT_EQ(s.Dir.DirVersion, Native("/srv/Data/Версия/700/"));
    EXPECT_EQ(s.Dir.DirInfo, Native("/srv/Data/Версия/700/Info/"));
    EXPECT_EQ(s.File.LogFile, Native("/srv/Data/Версия/700/Info/Register 2024.log"));
    EXPECT_EQ(s.InstallType, "h");
  }
}

// The cases pin the install type rules. An exact, case-sensitive "dfhs" yields the asked variant,
// or "h" when none is asked. A single character is taken as it stands, except that asking for "d"
// accepts only "d". Length is counted in characters, so "х" is one and "hд" is two. Empty or
// missing values, or a differently named key, give Missing. Present values that are empty or of
// DWORD type give Broken.
TEST_F(SettingsTest, InstallTypeAndTheStateOfTheKey) {
  using S = InstallRegistryState;
  const std::string dirs = "\"DirProgram\"=\"/p\"\n\"DirBase\"=\"/b\"\n";
  struct Case {
    std::string body;
    std::string_view variant;
    S state;
    std::string installType;
  } cases[] = {
      {InstallKey(dirs + "\"typeInstall\"=\"dfhs\"\n"), "h", S::Usable, "h"},
      {InstallKey(dirs + "\"typeInstall\"=\"dfhs\"\n"), "", S::Usable, "h"},
      {InstallKey(dirs + "\"typeInstall\"=\"dfhs\"\n"), "d", S::Usable, "d"},
      {InstallKey(dirs + "\"typeInstall\"=\"d\"\n"), "h", S::Usable, "d"},
      {InstallKey(dirs + "\"typeInstall\"=\"d\"\n"), "d", S::Usable, "d"},
      {InstallKey(dirs + "\"typeInstall\"=\"s\"\n"), "d", S::Missing, ""},
      {InstallKey(dirs + "\"typeInstall\"=\"\"\n"), "h", S::Missing, ""},
      {InstallKey(dirs + "\"typeInstall\"=\"hd\"\n"), "h", S::Missing, ""},
      {InstallKey(dirs + "\"typeInstall\"=\"DFHS\"\n"), "h", S::Missing, ""},
      // One character, counted as characters: a Cyrillic letter is two bytes.
      {InstallKey(dirs + "\"typeInstall\"=\"х\"\n"), "h", S::Usable, "х"},
      {InstallKey(dirs + "\"typeInstall\"=\"Ж\"\n"), "", S::Usable, "Ж"},
      {InstallKey(dirs + "\"typeInstall\"=\"д\"\n"), "d", S::Missing, ""},
      {InstallKey(dirs + "\"typeInstall\"=\"хд\"\n"), "h", S::Missing, ""},
      {InstallKey(dirs + "\"typeInstall\"=\"hд\"\n"), "h", S::Missing, ""},
      {InstallKey(dirs), "h", S::Missing, ""},
      {InstallKey("\"DirBase\"=\"/b\"\n\"typeInstall\"=\"h\"\n"), "h", S::Missing, ""},
      {"[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\Tambris\\7.00]\n" + dirs, "h", S::Missing, ""},
      {"", "h", S::Missing, ""},
      // Values that exist but cannot be used: a damaged installation.
      {InstallKey("\"DirProgram\"=\"\"\n\"DirBase\"=\"/b\"\n\"typeInstall\"=\"h\"\n"), "h",
       S::Broken, ""},
      {InstallKey("\"DirProgram\"=\"/p\"\n\"DirBase\"=\"\"\n\"typeInstall\"=\"h\"\n"), "h",
       S::Broken, ""},
      {InstallKey("\"DirProgram\"=dword:00000001\n\"DirBase\"=\"/b\"\n\"typeInstall\"=\"h\"\n"),
       "h", S::Broken, ""},
      {InstallKey(dirs + "\"typeInstall\"=dword:00000068\n"), "h", S::Broken, ""},
  };
  for (const Case& c : cases) {
    // Reset each time: a refused read must leave the fields empty, and the reset also clears
    // StartYear, so it is set again.
    env().Setting = TtbSetting{};
    env().Setting.StartYear = 2024;
    t.WriteMachineReg(c.body);
    std::string why;
    EXPECT_EQ(ReadInstallSettings(c.variant, &why), c.state) << c.body << " / " << c.variant;
    // A refusal says where it looked.
    EXPECT_EQ(why.find(InstallKeyName()) != std::string::npos, c.state != S::Usable) << why;
    EXPECT_EQ(env().Setting.InstallType, c.installType) << c.body;
    if (c.state != S::Usable) {
      EXPECT_EQ(env().Setting.Dir.DirProgram, "") << "nothing is filled";
      EXPECT_EQ(env().Setting.File.LogFile, "");
    }
  }
}

TEST(EnvironmentCheck, MessagesAndWhatItFills) {
  const std::string screenMsg = "Параметры экрана должны быть не менее 1024*600";
  const std::string kivor = "Не установлена программа Kivor0\r";
  const std::string broken = "Нарушена конфигурация. Установите Kivor0\r";
  // None writes no key at all. EmptyProgram writes DirProgram as an empty string.
  enum class Reg { Good, None, EmptyProgram };
  struct Case {
    std::optional<platform::ScreenSize> screen;
    Reg reg;
    bool makeBase, makeProg;
    std::string message;  // empty: the check passes
    // The refusal's second line: what was looked for and where ("@" stands
    // for the installation key with its file, "{base}"/"{prog}" for the folders).
    std::string where;
  } cases[] = {
      {platform::ScreenSize{1024, 600}, Reg::Good, true, true, "", ""},
      {std::nullopt, Reg::Good, true, true, "", ""},
      {platform::ScreenSize{1023, 768}, Reg::Good, true, true, screenMsg, ""},
      {platform::ScreenSize{1280, 599}, Reg::Good, true, true, screenMsg, ""},
      {platform::ScreenSize{1280, 1024}, Reg::None, true, true, kivor, "Нет раздела @"},
      {platform::ScreenSize{1280, 1024}, Reg::Good, false, true, broken,
       "Нет папки {base} (значение DirBase в разделе @)"},
      {platform::ScreenSize{1280, 1024}, Reg::Good, true, false, broken,
       "Нет папки {prog} (значение DirProgram в разделе @)"},
      {platform::ScreenSize{1280, 1024}, Reg::EmptyProgram, true, true, broken,
       "Значение DirProgram в разделе @ пусто"},
  };
  for (const Case& c : cases) {
    test::TestEnv t;
    // A clock year unlike the fixture's shows that a passing check takes StartYear from the clock
    // and puts it in the log name.
    t.Clock.now.year = 2031;
    t.Ui.screen = c.screen;
    // Taken from the default: 1024*600 and an unknown screen pass, while 1023 wide or 599 high
    // fail.
    const std::string base = t.Path("data/"), prog = t.Path("prog/");
    if (c.reg != Reg::None) {
      t.WriteMachineReg(
          InstallKey("\"DirProgram\"=" + RegQuote(c.reg == Reg::EmptyProgram ? "" : prog) +
                     "\n\"DirBase\"=" + RegQuote(base) + "\n\"typeInstall\"=\"dfhs\"\n"));
    }
    // A folder exists only when a file is written into it, so makeBase and makeProg decide which
    // folders are there.
    if (c.makeBase) t.WriteFile(base + "keep", "");
    if (c.makeProg) t.WriteFile(prog + "keep", "");

    const bool ok = CheckEnvironment("h");
    EXPECT_EQ(ok, c.message.empty()) << c.message;
    if (c.message.empty()) {
      EXPECT_TRUE(t.Ui.messages.empty());
      EXPECT_EQ(env().Setting.StartYear, 2031);
      EXPECT_EQ(env().Setting.File.LogFile,
                base + test::Native("Версия/700/Info/Register 2031.log"));
    } else {
      std::string where = c.where;
      for (const auto& [mark, text] : {std::pair<std::string, std::string>{"@", InstallKeyName()},
                                       {"{base}", base},
                                       {"{prog}", prog}}) {
        // Only the first occurrence of each mark is replaced, and each expectation holds at most
        // one.
        if (const auto at = where.find(mark); at != std::string::npos)
          where.replace(at, mark.size(), text);
      }
      EXPECT_EQ(t.Ui.messages, std::vector<std::string>{c.message + where});
    }
    // Checked for every case, whether the check passed or refused.
    EXPECT_FALSE(t.Files.DirectoryExists(base + "Версия/")) << "the check makes no folders";
  }
}

// A machine.reg that cannot be read is neither taken for a missing
// installation nor left to end the program: the check names the file.
TEST(EnvironmentCheck, AnUnreadableRegistryFileIsNamed) {
  test::TestEnv t;
  // Gives the machine registry file a path that cannot be read as a file: a directory on Windows,
  // and a link to an endless stream of zeros elsewhere.
  const std::string machine = t.Registry->FileOf(platform::Hive::LocalMachine);
#ifdef _WIN32
  ASSERT_TRUE(std::filesystem::create_directory(test::Fs(machine)));
#else
  ASSERT_EQ(symlink("/dev/zero", machine.c_str()), 0);
#endif
  EXPECT_FALSE(CheckEnvironment("h"));
  ASSERT_EQ(t.Ui.messages.size(), 1u);
  // rfind with position 0 tests for a prefix: the message starts with the broken-configuration
  // text.
  EXPECT_EQ(t.Ui.messages[0].rfind("Нарушена конфигурация. Установите Kivor0\r", 0), 0u);
  EXPECT_NE(t.Ui.messages[0].find(machine), std::string::npos) << t.Ui.messages[0];
}

// Where the program looked is named in full: the key, and the file that
// holds it here.
TEST(EnvironmentCheck, TheKeyIsNamedWithItsFile) {
  test::TestEnv t;
  EXPECT_EQ(InstallKeyName(), "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\Тамбрис\\7.00 (файл " +
                                  t.Registry->FileOf(platform::Hive::LocalMachine) + ")");
}

// The clock starts two seconds before the new year, and the sleep carries it into 2025 after
// InstallSuite has fixed StartYear at 2024.
TEST(EnvironmentCheck, TheLogNameKeepsTheStartingYear) {
  test::TestEnv t;
  t.Clock.now = {2024, 12, 31, 23, 59, 58};
  ASSERT_TRUE(t.InstallSuite());
  t.Clock.Sleep(std::chrono::seconds(5));
  ASSERT_EQ(t.Clock.Now().year, 2025);
  ZapisLog(3);
  EXPECT_TRUE(t.Files.FileExists(env().Setting.Dir.DirInfo + "Register 2024.log"));
  EXPECT_FALSE(t.Files.FileExists(env().Setting.Dir.DirInfo + "Register 2025.log"));
}

TEST_F(SettingsTest, UserIntegersAndDispekValue) {
  // Every miss reads as 0: no file, a string value, a missing subkey.
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 0) << "no file";
  t.WriteUserReg(
      "[HKEY_CURRENT_USER\\SOFTWARE\\Velmar\\Tambris700]\n"
      "\"ServicePack\"=\"12\"\n"
      "\"Build\"=dword:ffffffff\n");
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 0) << "a string where a DWORD belongs";
  // dword:ffffffff comes back as -1, so the 32 bits are read as signed.
  EXPECT_EQ(ReadUserInteger("", "Build"), -1);
  EXPECT_EQ(ReadUserInteger("Sub", "Build"), 0) << "no such subkey";

  // A write replaces a value of another type, such as the string ServicePack, and creates the
  // subkey Sub when it is missing.
  WriteUserInteger("", "ServicePack", 12);
  WriteUserInteger("", "Build", 0);
  WriteUserInteger("Sub", "Level", -2);
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 12);
  EXPECT_EQ(ReadUserInteger("", "Build"), 0);
  EXPECT_EQ(ReadUserInteger("Sub", "Level"), -2);
  EXPECT_EQ(ReadUserInteger("", "Level"), 0);

  EXPECT_EQ(ReadDispekValue("BasePath712"), "") << "no key";
  t.WriteMachineReg(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\dispek]\n"
      "\"BasePath712\"=\"/mnt/dispek\"\n"
      "\"Number\"=dword:00000001\n");
  // A missing key or value yields an empty string, but a value of the wrong type throws.
  EXPECT_EQ(ReadDispekValue("BasePath712"), "/mnt/dispek") << "taken as stored";
  EXPECT_THROW(ReadDispekValue("Number"), platform::RegistryError) << "not a string";
  EXPECT_EQ(ReadDispekValue("Missing"), "");
}

TEST_F(SettingsTest, UserIntegerWriteFailureReachesTheCaller) {
  t.WriteFile(t.Path("blocker"), "");
  // The user file's path runs through a plain file, so saving it must fail. The failure surfaces
  // as RegistryError, and nothing is read back afterwards.
  platform::FileRegistry blocked(t.Path("m.reg"), t.Path("blocker/user.reg"));
  env().Registry = &blocked;
  EXPECT_THROW(WriteUserInteger("", "ServicePack", 12), platform::RegistryError);
  EXPECT_EQ(ReadUserInteger("", "ServicePack"), 0);
}

TEST_F(SettingsTest, IniFileNameFollowsTheDiagnosticMode) {
  // Diagnostic mode puts InstallationNumber into the name: 12 gives tb_12.ini beside tb.ini.
  env().Setting.Dir.DirProgram = test::Native("/p/");
  env().InstallationNumber = 12;
  EXPECT_EQ(IniFileName(), test::Native("/p/tb.ini"));
  env().Setting.DiagnosticMode = true;
  EXPECT_EQ(IniFileName(), test::Native("/p/tb_12.ini"));
}

}  // namespace
}  // namespace tb
