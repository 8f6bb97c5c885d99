// The Windows program as a customer's workstation runs it: the .exe under
// Wine with a Russian locale (ANSI code page 1251), loading the Windows
// Firebird client from the installation's Firebird folder, against the test
// server. The client is built from Firebird's own source
// (scripts/build-windows-fbclient) and scripts/test-windows runs these tests
// with it; elsewhere they are skipped.
//
// The server here is a Linux one, the program's paths are Windows ones
// ("Z:\...\Base.fdb"): the server's databases.conf names each database (and
// the file a restore writes beside it) by its Windows path, as an alias of
// its file. The backup folder is given
// as a path both spell alike ("/tmp/.../server-backup"): Wine takes it as
// a folder of the current drive.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "acceptance_support.h"
#include "support/test_env.h"

namespace tb::acceptance {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? v : "";
}

using test::WindowsPath;

class WindowsProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    wine_ = Env("TB_WINE");
    program_ = Env("TB_WINDOWS_PROGRAM");
    client_ = Env("TB_WINDOWS_FBCLIENT");
    if (wine_.empty() || program_.empty() || client_.empty())
      GTEST_SKIP() << "not under Wine with a Windows Firebird client (see scripts/test-windows)";
    if (ServerHost().empty() || Env("TB_TEST_FB_DATA").empty())
      GTEST_SKIP() << "no Firebird server (TB_TEST_FB_HOST unset; see scripts/test)";
    RunUpdaterThrough({wine_, program_});
  }
  void TearDown() override {
    RunUpdaterThrough({});
    Wine({"reg", "delete", kKey, "/f", "/reg:32"});
  }

  int Wine(const std::vector<std::string>& args) {
    std::string command = ShellQuoted(wine_);
    for (const auto& a : args) command += " " + ShellQuoted(a);
    return std::system((command + " >/dev/null 2>&1").c_str());
  }

  static std::string ShellQuoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }

  // A demo installation as the suite's installer leaves it on Windows: its
  // folders in Wine's registry and INI files (code page 1251, CRLF), the
  // Windows client in its Firebird folder; and its databases named on the
  // server by the paths the program will send.
  test::DemoInstallation WindowsDemo(const std::string& name) {
    auto demo = DemoWithServerOrders(t.Path(name));
    for (const auto& [value, folder] :
         {std::pair{"DirProgram", demo.DirProgram}, std::pair{"DirBase", demo.DirBase}}) {
      EXPECT_EQ(Wine({"reg", "add", kKey, "/v", value, "/d", WindowsPath(folder), "/f", "/reg:32"}),
                0);
    }
    EXPECT_EQ(Wine({"reg", "add", kKey, "/v", "typeInstall", "/d", "h", "/f", "/reg:32"}), 0);
    for (const char* ini : {"tb.ini", "tb_7.ini"}) {
      std::ofstream(demo.DirProgram + ini, std::ios::trunc | std::ios::binary)
          << "[Server]\r\nDirectoryFirebird=" << WindowsPath(demo.FirebirdDir) << "\r\n";
    }
    fs::copy_file(client_, demo.FirebirdDir + "fbclient.dll");
    const fs::path conf = fs::path(Env("TB_TEST_FB_DATA")).parent_path() / "root/databases.conf";
    std::ofstream aliases(conf, std::ios::app);
    for (const std::string& db :
         {demo.BaseDb, demo.ConfigDb, demo.CutvelDb, demo.SystemDb, demo.OrdersDb, demo.VedanDb,
          demo.PriceDb, demo.ZaproDb, demo.OrdersTMPDb, demo.OrdersTMP2Db, demo.OrdersTMP3Db}) {
      if (db.empty()) continue;
      std::string alias = WindowsPath(db);
      for (char& c : alias) {
        if (c == '\\') c = '/';
      }
      // The restore writes each database beside it first, then swaps them.
      aliases << alias << " = " << db << "\n" << alias << ".restoring = " << db << ".restoring\n";
    }
    return demo;
  }

  static constexpr const char* kKey = "HKLM\\SOFTWARE\\Velmar\\Тамбрис\\7.00";
  std::string wine_, program_, client_;
  test::TestEnv t;
};

// The run as the workstation meets it, one installation through all of it:
// another program attached to Base refuses it before any change, naming
// who holds it; a run killed in the middle of the chain is resumed by the
// next, which ends in the committed catalogue and rows, as the Linux
// program's run does; a second run finds nothing to do and changes nothing;
// --verify passes, and the backup made before the first change puts every
// database back through the server's service manager.
TEST_F(WindowsProgram, TheWholeRunThroughTheServerEndsInTheReferenceState) {
  const auto demo = WindowsDemo("windows");
  const Access remote{demo.User, ServerHost(), PasswordOf(demo.Number)};
  const auto before = Dumps(demo, remote);
  const std::string programBefore = test::TestEnv::ReadFile(demo.DirProgram + "tb5.bpl");

  {
    Holder holder(remote, demo.BaseDb, t.Path("holder.log"));
    const Finished held = RunUpdater(demo, ServerArgs(demo, {"--wait", "1"}));
    EXPECT_EQ(held.exitCode, 1) << held.out << held.terminal;
    // Wine's console breaks its lines at 80 columns.
    std::string shown = held.terminal;
    for (std::size_t at; (at = shown.find("\r\r\n")) != std::string::npos;) shown.erase(at, 3);
    EXPECT_THAT(shown, HasSubstr("К базе данных " + WindowsPath(demo.BaseDb) +
                                 " подключены: " + demo.User + " ("));
    EXPECT_THAT(held.out, Not(HasSubstr("успешно завершено")));
    EXPECT_FALSE(fs::exists(demo.Root + "server-backup"));
    EXPECT_TRUE(test::TestEnv::ReadFile(demo.DirProgram + "tb5.bpl") == programBefore);
  }
  ExpectDumps(demo, remote, before);

  const Finished killed = RunUpdater(demo, ServerArgs(demo), KillPoint{"midway", 270, "", ""});
  ASSERT_TRUE(killed.killed) << killed.out << killed.terminal;
  const Finished f = RunUpdater(demo, ServerArgs(demo));
  ASSERT_EQ(f.exitCode, 0) << f.out << f.terminal;
  EXPECT_THAT(f.out, HasSubstr("успешно завершено"));
  for (const auto& db : ChainDatabases(demo)) {
    EXPECT_EQ(Level(remote, db.Path), "12/0") << db.Name;
  }
  for (const char* file : {"tb5.bpl", "zelar700.exe", "tb700_h.exe"}) {
    EXPECT_TRUE(test::TestEnv::ReadFile(demo.DirProgram + file) == EmbeddedProgram(file)) << file;
  }
  ExpectReferenceState(demo, remote, true);

  const auto updated = Dumps(demo, remote);
  std::vector<std::string> sets;
  for (const auto& entry : fs::directory_iterator(demo.Root + "server-backup"))
    sets.push_back(entry.path().string());
  std::sort(sets.begin(), sets.end());
  const Finished again = RunUpdater(demo, ServerArgs(demo));
  EXPECT_EQ(again.exitCode, 0) << again.out << again.terminal;
  EXPECT_THAT(again.out, Not(HasSubstr("Резервная копия баз данных")));
  ExpectDumps(demo, remote, updated);

  const Finished verify = RunUpdater(demo, ServerArgs(demo, {"--verify"}));
  EXPECT_EQ(verify.exitCode, 0) << verify.out << verify.terminal;
  EXPECT_THAT(verify.out, HasSubstr("BaseDb (" + WindowsPath(demo.BaseDb) + "): OK"));

  // The set the killed run made first, named by a separate argument.
  ASSERT_FALSE(sets.empty());
  const Finished restored = RunUpdater(demo, ServerArgs(demo, {"--restore-backup", sets[0]}));
  ASSERT_EQ(restored.exitCode, 0) << restored.out << restored.terminal;
  EXPECT_THAT(restored.out,
              HasSubstr("BaseDb: " + WindowsPath(demo.BaseDb) + " восстановлена из "));
  ExpectDumps(demo, remote, before);
}

// A data folder whose name code page 1251 cannot spell (Greek letters): the
// Windows client would refuse every database in it, after the run began.
// The plan and the run find it before any change and name each database's
// path and why; the databases, the program files and the backup folder stay
// as they were.
TEST_F(WindowsProgram, APathOutsideTheCodePageIsRefusedBeforeAnyChange) {
  const auto demo = WindowsDemo("greek");
  const std::string greek = demo.Root + "Δεδομένα/";
  fs::create_directory_symlink(demo.Root + "Data", demo.Root + "Δεδομένα");
  ASSERT_EQ(Wine({"reg", "add", kKey, "/v", "DirBase", "/d", WindowsPath(greek), "/f", "/reg:32"}),
            0);
  const Access remote{demo.User, ServerHost(), PasswordOf(demo.Number)};
  const auto before = Dumps(demo, remote);
  const std::string programBefore = test::TestEnv::ReadFile(demo.DirProgram + "tb5.bpl");
  const std::string refusal =
      "клиент Firebird не может передать путь к базе данных: в нём есть знаки, которых нет в "
      "кодовой странице этого компьютера";
  const std::string baseDb = WindowsPath(greek + "Tambris700/Base/Base.fdb");

  // The plan as a tool reads it: UTF-8 JSON, whatever the console's code page.
  const Finished plan = RunUpdater(demo, ServerArgs(demo, {"--plan", "--json"}));
  EXPECT_EQ(plan.exitCode, 2) << plan.out << plan.terminal;
  const auto json = nlohmann::json::parse(plan.out);
  EXPECT_FALSE(json.at("can_run").get<bool>());
  bool named = false;
  for (const auto& v : json.at("preflight")) {
    named = named || (v.at("check") == "path" && v.at("database") == "BaseDb" &&
                      v.at("path") == baseDb && v.at("refuses").get<bool>() &&
                      v.at("text").get<std::string>().find(refusal) != std::string::npos);
  }
  EXPECT_TRUE(named) << plan.out;
  // The free space beside each database and in the backup folder is known:
  // the system is asked by folder, not by the database's own path.
  int spaces = 0;
  for (const auto& v : json.at("preflight")) {
    if (v.at("check") != "space") continue;
    ++spaces;
    EXPECT_THAT(v.at("text").get<std::string>(), HasSubstr("свободно ")) << v.dump();
  }
  EXPECT_GT(spaces, 0) << plan.out;

  const Finished run = RunUpdater(demo, ServerArgs(demo));
  EXPECT_NE(run.exitCode, 0) << run.out << run.terminal;
  EXPECT_THAT(run.out + run.terminal, HasSubstr(baseDb));
  EXPECT_THAT(run.out + run.terminal, HasSubstr(refusal));
  EXPECT_THAT(run.out, Not(HasSubstr("успешно завершено")));
  EXPECT_FALSE(fs::exists(demo.Root + "server-backup"));
  EXPECT_TRUE(test::TestEnv::ReadFile(demo.DirProgram + "tb5.bpl") == programBefore);
  ExpectDumps(demo, remote, before);
}

}  // namespace
}  // namespace tb::acceptance
