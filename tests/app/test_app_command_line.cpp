/*
 * Exercises ParseCommandLine by feeding it argument vectors and checking the Options it returns,
 * or, when it refuses, that Options is empty, ExitCode is 2 and Output names the offending text.
 * Version and help requests return no Options either, but set ShowVersion or print the option list
 * with exit code 0. Tables of cases cover the backup options, the strict decimal form of the
 * installation number and the option combinations that must be rejected.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"

namespace tb {
namespace {

using Args = std::vector<std::string>;

// Every start-up switch is given at once. "--no" is the only one that turns a value off: it sets
// Answer to false.
TEST(CommandLine, TakesTheStartUpValues) {
  auto p = ParseCommandLine({"--installation-number", "8", "--diagnostic", "--dispek",
                             "--skip-registration", "--unattended", "--no", "--firebird-host",
                             "127.0.0.1/3051"});
  ASSERT_TRUE(p.Options) << p.Output;
  EXPECT_EQ(p.Options->InstallationNumber, 8);
  EXPECT_TRUE(p.Options->DiagnosticMode);
  EXPECT_TRUE(p.Options->DispekMode);
  EXPECT_TRUE(p.Options->SkipRegistration);
  EXPECT_TRUE(p.Options->Unattended);
  EXPECT_FALSE(p.Options->Answer);
  EXPECT_EQ(p.Options->FirebirdHost, "127.0.0.1/3051");
}

// The "--option=value" spelling is accepted as well as the two-argument form. With only the number
// given, every switch stays off, Answer stays true and the host stays empty.
TEST(CommandLine, SwitchesDefaultToOffAndAnswerToYes) {
  auto p = ParseCommandLine({"--installation-number=7"});
  ASSERT_TRUE(p.Options) << p.Output;
  EXPECT_EQ(p.Options->InstallationNumber, 7);
  EXPECT_FALSE(p.Options->DiagnosticMode || p.Options->DispekMode || p.Options->SkipRegistration ||
               p.Options->Unattended);
  EXPECT_TRUE(p.Options->Answer);
  EXPECT_EQ(p.Options->FirebirdHost, "");
}

// --restore-backup takes an optional folder: without one it means the latest
// set, and a run (no --restore-backup at all) is told apart from both.
TEST(CommandLine, BackupOptions) {
  // kept defaults to nullopt, so each row that does not list a count expects KeptBackups to stay
  // unset. For example, "--keep-backups 1" expects 1.
  const struct {
    Args args;
    bool noBackup;
    std::string folder;
    std::optional<std::string> restore;
    std::optional<int> kept = std::nullopt;
  } cases[] = {
      {{}, false, "", std::nullopt},
      {{"--no-backup"}, true, "", std::nullopt},
      {{"--keep-backups", "1"}, false, "", std::nullopt, 1},
      {{"--plan", "--json", "--keep-backups=1000"}, false, "", std::nullopt, 1000},
      {{"--backup-folder", "/srv/backups"}, false, "/srv/backups", std::nullopt},
      {{"--restore-backup"}, false, "", ""},
      {{"--restore-backup", "2026-12-13_04-35-18"}, false, "", "2026-12-13_04-35-18"},
      {{"--restore-backup", "--backup-folder", "/b"}, false, "/b", ""},
      // A value that starts with "/" is a value, on Windows too.
      {{"--restore-backup", "/b/2026-12-13_04-35-18"}, false, "", "/b/2026-12-13_04-35-18"},
      {{"--backup-folder", "/b", "--restore-backup", "/c"}, false, "/b", "/c"},
      {{"--restore-backup=/b/2026-12-13_04-35-18", "--unattended"},
       false,
       "",
       "/b/2026-12-13_04-35-18"},
      {{"--plan", "--json", "--no-backup"}, true, "", std::nullopt},
  };
  // The installation number is required for a run, so each row is put after "--installation-number
  // 7". This keeps the row's own arguments the only thing that varies.
  for (const auto& c : cases) {
    Args args = {"--installation-number", "7"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto p = ParseCommandLine(args);
    ASSERT_TRUE(p.Options) << p.Output;
    EXPECT_EQ(p.Options->NoBackup, c.noBackup);
    EXPECT_EQ(p.Options->BackupFolder, c.folder);
    EXPECT_EQ(p.Options->RestoreBackup, c.restore) << p.Output;
    EXPECT_EQ(p.Options->KeptBackups, c.kept);
    // In these rows "--plan" only ever appears together with "--json". Because of that, both Plan
    // and Json are expected to equal the presence of "--plan".
    const bool plan = std::find(c.args.begin(), c.args.end(), "--plan") != c.args.end();
    EXPECT_EQ(p.Options->Plan, plan);
    EXPECT_EQ(p.Options->Json, plan);
  }
}

TEST(CommandLine, RefusesWithExitCodeTwo) {
  const struct {
    Args args;
    const char* mentions;
  } cases[] = {
      {{}, "--installation-number"},
      {{"--unattended"}, "--installation-number"},
      {{"--installation-number", "abc"}, "abc"},
      {{"--installation-number", "7x"}, "7x"},
      {{"--installation-number", "99999999999"}, "99999999999"},
      // A decimal from 1 to 2147483647, nothing else.
      {{"--installation-number", ""}, "1 to 2147483647"},
      {{"--installation-number", "0"}, "1 to 2147483647"},
      {{"--installation-number", "0x8"}, "'0x8'"},
      {{"--installation-number", "-7"}, "1 to 2147483647"},
      {{"--installation-number", "+7"}, "'+7'"},
      {{"--installation-number", " 7"}, "' 7'"},
      {{"--installation-number", "7 "}, "'7 '"},
      {{"--installation-number", "1e3"}, "'1e3'"},
      {{"--installation-number", "2147483648"}, "'2147483648'"},
      {{"--installation-number=010x"}, "'010x'"},
      {{"--installation-number", "7", "--yes", "--no"}, "--no"},
      {{"--installation-number", "7", "--firebird-host", "host/port"}, "port"},
      {{"--installation-number", "7", "--firebird-host", ""}, "HOST"},
      {{"--installation-number", "7", "--frobnicate"}, "--frobnicate"},
      // Options are spelt alike on every system: "/?" is the only other.
      {{"--installation-number", "7", "/unattended"}, "/unattended"},
      {{"--installation-number", "7", "--json"}, "--plan"},
      {{"--installation-number", "7", "--plan", "--restore-backup"}, "--restore-backup"},
      {{"--installation-number", "7", "--plan", "--verify"}, "--verify"},
      {{"--installation-number", "7", "--diagnostic", "--plan"}, "--diagnostic"},
      // The set just made is always kept: no fewer than one.
      {{"--installation-number", "7", "--keep-backups", "0"}, "--keep-backups"},
      {{"--installation-number", "7", "--keep-backups", "1001"}, "--keep-backups"},
      {{"--installation-number", "7", "--keep-backups", "all"}, "--keep-backups"},
  };
  // SCOPED_TRACE puts the parser's output on every failure in the loop, so a failing row shows
  // what was printed. For example, "--json" alone must fail with a message that mentions "--plan".
  for (const auto& c : cases) {
    auto p = ParseCommandLine(c.args);
    SCOPED_TRACE(p.Output);
    EXPECT_FALSE(p.Options);
    EXPECT_EQ(p.ExitCode, 2);
    EXPECT_NE(p.Output.find(c.mentions), std::string::npos);
  }
}

// Leading zeros do not switch the base: "010" gives 10, and "08" gives 8 rather than failing as
// octal. "2147483647" is the largest accepted value, and the refusal table rejects the next value
// up.
TEST(CommandLine, InstallationNumberIsDecimal) {
  const struct {
    const char* text;
    std::int32_t number;
  } cases[] = {{"7", 7}, {"010", 10}, {"08", 8}, {"1", 1}, {"2147483647", 2147483647}};
  for (const auto& c : cases) {
    auto p = ParseCommandLine({"--installation-number", c.text});
    ASSERT_TRUE(p.Options) << c.text << ": " << p.Output;
    EXPECT_EQ(p.Options->InstallationNumber, c.number) << c.text;
  }
}

TEST(CommandLine, VersionNeedsNoInstallationNumber) {
  // "--version" wins whatever its position and whatever else is given, including a missing
  // installation number. It returns no Options and exit code 0.
  for (const Args& args : {Args{"--version"}, Args{"--unattended", "--version"},
                           Args{"--version", "--installation-number", "7"}}) {
    auto p = ParseCommandLine(args);
    EXPECT_TRUE(p.ShowVersion) << p.Output;
    EXPECT_FALSE(p.Options);
    EXPECT_EQ(p.ExitCode, 0);
  }
  EXPECT_FALSE(ParseCommandLine({"--installation-number", "7"}).ShowVersion);
}

TEST(CommandLine, HelpListsTheOptionsAndEndsWell) {
  // Nothing at all is a start by double-click: the help, after what is
  // missing, and no run.
  const struct {
    Args args;
    int exitCode;
    bool saysMissing;
  } cases[] = {{{"--help"}, 0, false},
               {{"/?"}, 0, false},
               {{"--installation-number", "7", "/?"}, 0, false},
               {{}, 2, true}};
  // Each case must print the full option list. Only the empty command line also reports the
  // missing number and exits with 2.
  for (const auto& c : cases) {
    auto p = ParseCommandLine(c.args);
    SCOPED_TRACE(p.Output);
    EXPECT_FALSE(p.Options);
    EXPECT_EQ(p.ExitCode, c.exitCode);
    EXPECT_EQ(p.Output.find("--installation-number is required") != std::string::npos,
              c.saysMissing);
    // These names must appear in the output of every case, including the refusal for an empty
    // command line.
    for (const char* option :
         {"--installation-number", "--diagnostic", "--dispek", "--skip-registration",
          "--unattended", "--yes", "--no", "--firebird-host", "--version"}) {
      EXPECT_NE(p.Output.find(option), std::string::npos) << option;
    }
  }
}

}  // namespace
}  // namespace tb
