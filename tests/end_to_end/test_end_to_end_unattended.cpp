// The updater as its users run it: a demo installation at level 0, the real
// program in the unattended mode as a process of its own, and the result
// read from outside afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/db_scratch.h"
#include "support/demo_fixture.h"
#include "support/test_env.h"

namespace tb {
namespace {

using ::testing::HasSubstr;

struct Finished {
  int exitCode = -1;
  std::string out, err;
};

// Runs the updater with the demo's registry; returns its exit code and output.
Finished RunUpdater(const test::DemoInstallation& demo, const std::string& extraArgs,
                    const std::string& workDir) {
  const std::string out = workDir + "updater.out", err = workDir + "updater.err";
  const std::string cmd = "TAMBRIS_REGISTRY_DIR='" + demo.RegistryDir + "' '" +
                          std::string(TB_UPGRADE_PROGRAM) + "' --installation-number " +
                          std::to_string(demo.Number) + " --unattended " + extraArgs + " >'" + out +
                          "' 2>'" + err + "' </dev/null";
  const int status = std::system(cmd.c_str());
  Finished f;
  f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.out = test::TestEnv::ReadFile(out);
  f.err = test::TestEnv::ReadFile(err);
  return f;
}

// The event codes of the installation's log, in order.
std::vector<int> LoggedCodes(const test::DemoInstallation& demo) {
  std::vector<int> codes;
  const auto info = std::filesystem::path(demo.DirBase) / "Версия" / "700" / "Info";
  for (const auto& entry : std::filesystem::directory_iterator(info)) {
    if (entry.path().extension() != ".log") continue;
    const std::string log = test::TestEnv::ReadFile(entry.path().string());
    static const std::regex code(R"(: \*(\d+))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), code); it != std::sregex_iterator();
         ++it) {
      codes.push_back(std::stoi((*it)[1]));
    }
  }
  return codes;
}

// The run's events with the one choice the installation leaves open: an
// indy70.bpl already there is kept (545), otherwise there is nothing to write (535).
void ExpectEventsOfASuccessfulRun(const std::vector<int>& codes) {
  ASSERT_EQ(codes.size(), 9u) << ::testing::PrintToString(codes);
  EXPECT_THAT(codes[3], ::testing::AnyOf(545, 535));
  std::vector<int> rest = codes;
  rest.erase(rest.begin() + 3);
  EXPECT_EQ(rest, (std::vector<int>{0, 3, 504, 503, 532, 501, 4, 9}));
}

void ExpectProgramsAreTheEmbeddedOnes(const test::DemoInstallation& demo) {
  for (const char* f : {"tb5.bpl", "zelar700.exe", "tb700_h.exe"}) {
    EXPECT_TRUE(test::TestEnv::ReadFile(demo.DirProgram + f) ==
                test::TestEnv::ReadFile(std::string(TB_PAYLOAD_PROGRAM_DIR) + f))
        << f << " differs from the program the build embedded";
  }
  EXPECT_FALSE(std::filesystem::exists(demo.DirProgram + "tb700_d.exe"));
}

void ExpectRegistered(const test::DemoInstallation& demo) {
  const std::string user = test::TestEnv::ReadFile(demo.RegistryDir + "user.reg");
  EXPECT_THAT(user, HasSubstr("\"ServicePack\"=dword:0000000c"));
  EXPECT_THAT(user, HasSubstr("\"Build\"=dword:00000000"));
}

class EndToEnd : public ::testing::Test {
 protected:
  // Synchronous writes would make up most of the run's time here; they prove
  // nothing about the updater.
  static void WriteAsync(const test::DemoInstallation& demo) {
    for (const auto& db : demo.Databases()) {
      const std::string cmd =
          "gfix -user " + demo.User + " -write async '" + db.Path + "' >/dev/null 2>&1";
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    }
  }

  test::TestEnv t;
};

TEST_F(EndToEnd, UnattendedRunOnTheEmbeddedEngine) {
  const auto demo = test::MakeDemoInstallation(t.Path("inst"));
  WriteAsync(demo);

  const Finished f = RunUpdater(demo, "", t.Dir());
  ASSERT_EQ(f.exitCode, 0) << f.out << f.err;
  EXPECT_THAT(f.out, HasSubstr("Выполнено операций: 549 из 549"));
  EXPECT_THAT(f.out, HasSubstr("Установлена следующая конфигурация: ServicePack: 12, Build: 0"));

  // The process has ended, so the databases may be opened from outside.
  for (const auto& db : demo.Databases()) {
    if (db.Name.rfind("OrdersTMP", 0) == 0) continue;
    EXPECT_EQ(
        test::IsqlValue(db.Path, "SELECT ServicePack || '/' || Build FROM tb_Setting;", demo.User),
        "12/0")
        << db.Name;
  }
  ExpectProgramsAreTheEmbeddedOnes(demo);
  ExpectRegistered(demo);
  ExpectEventsOfASuccessfulRun(LoggedCodes(demo));
}

// The single value of `sql` read through the server, as `user`.
std::string ServerValue(const std::string& host, const std::string& path, const std::string& sql,
                        const std::string& user, const std::string& password) {
  const std::string cmd = "echo \"" + sql + "\" | isql-fb -q -user '" + user + "' -password '" +
                          password + "' '" + host + ":" + path + "' 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "(isql-fb did not start)";
  std::string output;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, p)) output.append(buffer, n);
  pclose(p);
  // Heading, rule, value: the value is the last non-empty line.
  std::string last;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    std::string line = output.substr(start, end - start);
    line.erase(0, line.find_first_not_of(" \t\r"));
    line.erase(line.find_last_not_of(" \t\r") + 1);
    if (!line.empty()) last = line;
    start = end + 1;
  }
  return output.find("Statement failed") == std::string::npos ? last : output;
}

// The same through a Firebird server: every database path becomes HOST:path,
// the server-side orders database named in aliases.conf takes part too.
TEST_F(EndToEnd, UnattendedRunThroughTheServer) {
  const char* host = std::getenv("TB_TEST_FB_HOST");
  if (!host || !*host) GTEST_SKIP() << "no Firebird server (TB_TEST_FB_HOST unset)";
  test::DemoOptions options;
  options.ServerOrders = true;
  const auto demo = test::MakeDemoInstallation(t.Path("inst"), options);
  ASSERT_FALSE(demo.ServerOrdersDb.empty());
  WriteAsync(demo);

  // A backup folder the server can spell in any locale (the default one's
  // "Версия" needs a UTF-8 locale on the server; the acceptance tests show
  // the refusal without one).
  const Finished f = RunUpdater(
      demo, std::string("--firebird-host ") + host + " --backup-folder " + t.Path("server-backup"),
      t.Dir());
  ASSERT_EQ(f.exitCode, 0) << f.out << f.err;
  EXPECT_THAT(f.out, HasSubstr("Выполнено операций: 549 из 549"));

  for (const auto& db : demo.Databases()) {
    if (db.Name.rfind("OrdersTMP", 0) == 0) continue;
    EXPECT_EQ(ServerValue(host, db.Path, "SELECT ServicePack || '/' || Build FROM tb_Setting;",
                          demo.User, test::DbPassword(demo.Number)),
              "12/0")
        << db.Name;
  }
  ExpectProgramsAreTheEmbeddedOnes(demo);
  ExpectRegistered(demo);
  ExpectEventsOfASuccessfulRun(LoggedCodes(demo));
}

// A user outside the group firebird: the embedded engine cannot use its lock
// folder, and no database can be opened. The program says so in one line that
// names the folder and the remedy, instead of passing every database over.
TEST_F(EndToEnd, AUserOutsideTheFirebirdGroupIsToldTheRemedy) {
  struct stat lock {};
  if (geteuid() != 0 || std::system("command -v runuser >/dev/null") != 0)
    GTEST_SKIP() << "needs root and runuser to run the program as another user";
  if (stat("/tmp/firebird", &lock) != 0 || (lock.st_mode & S_IRWXO) == S_IRWXO)
    GTEST_SKIP() << "the engine's lock folder /tmp/firebird is open to every user here";

  namespace fs = std::filesystem;
  fs::permissions(t.Dir(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  const std::string program = t.Path("bin/upgrade_7_12_h");
  fs::create_directories(t.Path("bin"));
  fs::copy_file(TB_UPGRADE_PROGRAM, program);
  fs::create_directories(t.Path("prog"));
  t.WriteFile(t.Path("data/Tambris700/Base/Base.fdb"), std::string(8192, 'x'));
  t.WriteMachineReg("[HKEY_LOCAL_MACHINE\\SOFTWARE\\Velmar\\Тамбрис\\7.00]\n\"DirProgram\"=\"" +
                    t.Path("prog/") + "\"\n\"DirBase\"=\"" + t.Path("data/") +
                    "\"\n\"typeInstall\"=\"h\"\n");
  for (const auto& e : fs::recursive_directory_iterator(t.Dir())) {
    fs::permissions(e.path(), fs::perms::others_read | fs::perms::group_read,
                    fs::perm_options::add);
    if (e.is_directory())
      fs::permissions(e.path(), fs::perms::others_exec | fs::perms::group_exec,
                      fs::perm_options::add);
  }

  const std::string out = t.Path("out"), err = t.Path("err");
  const std::string cmd =
      "runuser -u nobody -- env -u DISPLAY USER=nobody HOME=/tmp "
      "TAMBRIS_REGISTRY_DIR='" +
      t.Path("registry") + "' '" + program + "' --installation-number 7 --unattended >'" + out +
      "' 2>'" + err + "' </dev/null";
  const int status = std::system(cmd.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  const std::string said = test::TestEnv::ReadFile(err);
  EXPECT_EQ(WEXITSTATUS(status), 2) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
  EXPECT_THAT(said, HasSubstr("нет доступа к папке /tmp/firebird/")) << said;
  EXPECT_THAT(said, HasSubstr("usermod -aG firebird nobody")) << said;
  EXPECT_FALSE(fs::exists(t.Path("data/Версия")));
}

TEST_F(EndToEnd, CommandLineMistakesEndBeforeAnything) {
  const struct {
    const char* args;
    int exitCode;
    const char* says;
  } cases[] = {
      {"", 2, "--installation-number is required"},
      {"--unattended --installation-number seven", 2, "seven"},
      {"--help", 0, "--firebird-host"},
      {"--unattended --installation-number 0x8", 2, "'0x8'"},
      {"--unattended --installation-number ''", 2, "1 to 2147483647"},
      // The program's own version, read from its file as every version is;
      // the tests' build carries stand-ins and must say so.
      {"--version", 0, "upgrade_7_12_h 7.3.12.0 (stand-in programs embedded: not for customers)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::string out = t.Path("out"), err = t.Path("err");
    const std::string cmd = std::string("'") + TB_UPGRADE_PROGRAM + "' " + c.args + " >'" + out +
                            "' 2>'" + err + "' </dev/null";
    const int status = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.exitCode);
    EXPECT_THAT(test::TestEnv::ReadFile(c.exitCode == 0 ? out : err), HasSubstr(c.says));
  }
}

}  // namespace
}  // namespace tb
