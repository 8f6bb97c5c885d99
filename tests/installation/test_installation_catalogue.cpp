/*
 * Tests for building the installation catalogue. DbPassword turns a number into an eight-digit hex
 * password. BuildCatalogue fills env().Setting from the data folder, program folder and
 * installation number: folders, database paths, aliases, user and password parameters, and the INI
 * path. In Dispek mode it takes the base folder from the registry instead. When a registry read
 * fails, BuildCatalogue must return false, log event 113 and show one message.
 */
#include <gtest/gtest.h>

#include "installation/installation_all.h"
#include "support/test_env.h"

namespace tb {
namespace {

// The cube is kept to 32 bits. For example, 7 cubed is 343 = 0x157. 1291 cubed is 2151685171 =
// 0x80401C33, past the signed range. -1 cubed shows as FFFFFFFF. The smallest int cubed wraps to
// 0.
TEST(Catalogue, PasswordIsTheCubeIn32BitsAsEightHexDigits) {
  struct Case {
    std::int32_t n;
    const char* password;
  } cases[] = {
      {0, "00000000"},
      {1, "00000001"},
      {7, "00000157"},
      {1291, "80401C33"},
      {-1, "FFFFFFFF"},
      {2147483647, "7FFFFFFF"},
      {-2147483647 - 1, "00000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(DbPassword(c.n), c.password) << c.n;
}

TEST(Catalogue, PathsAliasesAndConnectionLines) {
  test::TestEnv t;
  const std::string base = test::Native("/d/Data/Tambris700/");
  env().Setting.Dir.DirSuiteData = base;
  env().Setting.Dir.DirProgram = test::Native("/d/Prog/");
  // Each database path is the data folder plus a fixed tail, written with the platform's
  // separator.
  ASSERT_TRUE(BuildCatalogue());
  const TtbSetting& s = env().Setting;
  EXPECT_EQ(s.Dir.BasePath, base);
  EXPECT_EQ(s.Dir.DirOrders, base + test::Native("Orders/"));
  EXPECT_EQ(s.Dir.DirBaseDb, base + test::Native("Base/"));
  const std::pair<const std::string&, const char*> paths[] = {
      {s.File.BaseDb, "Base/Base.fdb"},
      {s.File.ConfigDb, "Base/Config.fdb"},
      {s.File.CutvelDb, "Base/Cutvel.fdb"},
      {s.File.SystemDb, "Base/System.fdb"},
      {s.File.Kladr_Db, "Base/Kladr_.fdb"},
      {s.File.KladrDb, "Base/Kladr.fdb"},
      {s.File.OrdersDb, "Orders/Orders.fdb"},
      {s.File.VedanDb, "Vedan/Vedan.fdb"},
      {s.File.PriceDb, "Vedan/Price.fdb"},
      {s.File.ZaproDb, "Zapro/Zapro.fdb"},
      {s.File.OrdersTMPDb, "Orders/TMP/OrdersTMP.fdb"},
      {s.File.OrdersTMP2Db, "Orders/TMP/OrdersTMP2.fdb"},
      {s.File.OrdersTMP3Db, "Orders/TMP/OrdersTMP3.fdb"},
  };
  for (const auto& [path, tail] : paths) EXPECT_EQ(path, base + test::Native(tail));
  EXPECT_EQ(s.File.ServerOrdersDb, "") << "found only when a run starts";
  EXPECT_EQ(s.DbUserParam, "user_name=tb5.7");
  // 00000157 is DbPassword(7), the same installation number as the "_7" aliases and the user
  // "tb5.7".
  EXPECT_EQ(s.DbPasswordParam, "password=00000157");
  EXPECT_EQ(s.Alias.AliasBase, "tbServerBase_7");
  EXPECT_EQ(s.Alias.AliasVedan, "tbServerVedan_7");
  EXPECT_EQ(s.Alias.AliasPrice, "tbServerPrice_7");
  EXPECT_EQ(s.Alias.AliasOrders, "tbServerOrders_7");
  EXPECT_EQ(s.Alias.AliasSystem, "tbServerSystem_7");
  EXPECT_EQ(s.Alias.AliasZapro, "tbServerZapro_7");
  // Outside diagnostic mode the INI is tb.ini in the program folder.
  EXPECT_EQ(s.File.IniFile, test::Native("/d/Prog/tb.ini"));
}

TEST(Catalogue, DispekModeTakesTheBaseFolderAsStored) {
  test::TestEnv t;
  env().Setting.DispekMode = true;
  env().Setting.DiagnosticMode = true;
  env().InstallationNumber = 12;
  env().Setting.Dir.DirSuiteData = "/not/used/";
  env().Setting.Dir.DirProgram = "/p/";
  // The base folder comes from this registry value, and DirSuiteData is ignored.
  t.WriteMachineReg(
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\dispek]\n\"BasePath712\"=\"/mnt/db\"\n");
  ASSERT_TRUE(BuildCatalogue());
  EXPECT_EQ(env().Setting.Dir.BasePath, "/mnt/db") << "no separator is added";
  EXPECT_EQ(env().Setting.File.BaseDb, "/mnt/db" + test::Native("Base/Base.fdb"));
  EXPECT_EQ(env().Setting.File.VedanDb, "/mnt/db" + test::Native("Vedan/Vedan.fdb"));
  // Diagnostic mode names the INI tb_<n>.ini, here with installation number 12.
  EXPECT_EQ(env().Setting.File.IniFile, "/p/tb_12.ini");
  EXPECT_EQ(env().Setting.DbUserParam, "user_name=tb5.12");

  // Without the value every database path is relative.
  t.WriteMachineReg("");
  // An empty machine hive leaves BasePath empty, which is still a successful build.
  ASSERT_TRUE(BuildCatalogue());
  EXPECT_EQ(env().Setting.File.OrdersDb, test::Native("Orders/Orders.fdb"));
}

// Every key exists, but any value read throws RegistryError, so building fails at its first
// registry read. Writes are ignored.
class BrokenRegistry : public platform::Registry {
 public:
  bool KeyExists(platform::Hive, std::string_view) override { return true; }
  std::optional<platform::RegValue> ReadValue(platform::Hive, std::string_view,
                                              std::string_view) override {
    throw platform::RegistryError("registry unreadable");
  }
  void WriteDword(platform::Hive, std::string_view, std::string_view, std::uint32_t) override {}
};

// What cannot be read is an error, never an empty value: the building stops
// with event 113 and a message that names what failed.
TEST(Catalogue, AnErrorWhileBuildingLogs113AndSaysWhat) {
  struct Case {
    const char* name;
    std::string dispek;  // the Dispek key's body in machine.reg; empty: a broken registry
    std::string says;
  } cases[] = {
      {"registry unreadable", "", "Нарушена конфигурация\rregistry unreadable"},
      {"BasePath712 as DWORD",
       "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\dispek]\n\"BasePath712\"=dword:0000000c\n",
       "Нарушена конфигурация\rЗначение BasePath712 в "
       "HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\dispek\\ не строка"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::TestEnv t;
    ASSERT_TRUE(t.InstallSuite());
    BrokenRegistry broken;
    // An empty body selects the broken registry. Otherwise the Dispek key is appended to the
    // machine hive that InstallSuite wrote, so its other keys stay.
    if (c.dispek.empty()) {
      env().Registry = &broken;
    } else {
      const std::string machine =
          test::TestEnv::ReadFile(t.Registry->FileOf(platform::Hive::LocalMachine));
      t.WriteFile(t.Registry->FileOf(platform::Hive::LocalMachine), machine + "\n" + c.dispek);
    }
    env().Setting.DispekMode = true;
    EXPECT_FALSE(BuildCatalogue());
    // The failure must leave exactly one log line, event 113 with nothing after the code.
    const std::string log = test::TestEnv::ReadFile(env().Setting.File.LogFile);
    EXPECT_EQ(log, "25.12.2024 14:03:07: *113 \r\n");
    // The message is the broken-configuration header, a CR, then the text of what failed.
    EXPECT_EQ(t.Ui.messages, std::vector<std::string>{c.says});
  }
}

}  // namespace
}  // namespace tb
