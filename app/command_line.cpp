/*
 * Turns the updater's arguments into StartOptions, or into the text and exit code to end with.
 * ParseCommandLine declares every option on a CLI11 App. It checks installation numbers through
 * ParseInstallationNumber and Firebird hosts through an inline check. Help, version and parse
 * errors become a ParsedCommandLine without Options. VersionLine builds the --version text from
 * the program file's version, which main() asks for when ShowVersion is set.
 */
#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>

#include <fmt/format.h>

#include "installation/checks.h"
#include "program_files/payload_store.h"

namespace tb {

std::optional<std::int32_t> ParseInstallationNumber(std::string_view text) {
  // Digits only: no sign, no blanks, no base prefix ("0x8", and "010" is ten).
  if (text.empty() || !std::all_of(text.begin(), text.end(),
                                   [](unsigned char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  // 64 bits so that value * 10 + 9 cannot overflow while value is still at most 2147483647.
  std::int64_t value = 0;
  for (char c : text) {
    value = value * 10 + (c - '0');
    // Checked after each digit, so a long string stops early: "2147483648" fails at its last
    // digit, and a twenty-digit run of nines fails after its tenth, long before the 64-bit value
    // could wrap.
    if (value > 2147483647) return std::nullopt;
  }
  // Only zero can be below 1 here, as in "0" or "000".
  if (value < 1) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

// Options is set only when parsing succeeded; every early return leaves it empty and sets Output
// and ExitCode, or ShowVersion for --version.
ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  StartOptions o;
  bool yes = false, no = false;
  std::string number;
  CLI::App app{"Updates an installation of the suite \"Тамбрис\" to release 7.12.",
               "upgrade_7_12_h"};
  // Built for Windows, the parser would read every argument that starts with
  // "/" as an option of its own, and a folder given after --restore-backup or
  // --backup-folder would be refused; "/?" is the one such option, below.
  app.allow_windows_style_options(false);
  // Read by main() from the program's own file, as every other version is.
  app.set_version_flag(
      "--version", [] { return std::string(); }, "Print the updater's own version and end");
  // required() turns a missing number into a ParseError with exit code 2. The check calls
  // ParseInstallationNumber itself, so any value that passes here is known to parse again after
  // parse() returns.
  app.add_option("--installation-number", number,
                 "Number of the customer's installation: a decimal from 1 to 2147483647")
      ->required()
      ->type_name("N")
      ->check([](const std::string& v) -> std::string {
        if (ParseInstallationNumber(v)) return {};
        return "expected a decimal number from 1 to 2147483647, not '" + v + "'";
      });
  auto* diagnostic =
      app.add_flag("--diagnostic", o.DiagnosticMode,
                   "Diagnostic mode: per-installation INI file, failing statements shown, the run "
                   "ends with a check of its count instead of replacing files");
  app.add_flag("--dispek", o.DispekMode, "Take the databases' folder from the Dispek key");
  app.add_flag("--skip-registration", o.SkipRegistration,
               "Do not record the new level in the per-user settings");
  app.add_flag("--unattended", o.Unattended,
               "No windows: checks, installation run and report on the terminal; exit code 0 "
               "installed, 1 not installed, 2 refused before the run");
  auto* verify =
      app.add_flag("--verify", o.Verify,
                   "Only check every database against what the update makes of it and print what "
                   "differs; changes nothing; exit code 0 when all agree, 1 when one differs or "
                   "none is found, 2 when the installation cannot be checked");
  app.add_flag("--no-backup", o.NoBackup,
               "Do not back up the databases before the first change (for databases backed up "
               "by other means)");
  app.add_option("--backup-folder", o.BackupFolder,
                 "Where backup sets are made and looked for (default: the Info folder's backup/). "
                 "Through a server: a folder the server writes and this computer reads under "
                 "the same path")
      ->type_name("DIR");
  app.add_option("--keep-backups", o.KeptBackups,
                 "How many of the installation's newest backup sets a run that succeeded keeps "
                 "(default 3); older ones are removed after it, all but the installation's "
                 "first set, made before its first change, which is always kept")
      ->type_name("N")
      ->check(CLI::Range(1, 1000));
  std::string restoreFolder;
  auto* restore =
      app.add_option("--restore-backup", restoreFolder,
                     "Put every database of the latest complete backup set (or of FOLDER) back "
                     "in place of the current one and end; exit code 0 restored, 1 not "
                     "restored, 2 refused (nothing changed)")
          ->type_name("[FOLDER]")
          ->expected(0, 1);
  auto* plan = app.add_flag(
      "--plan", o.Plan,
      "Only print what a run would do: each database with its level and the steps that would "
      "work on it, the program files, the backup (and the older sets a run that succeeds "
      "removes) and the checks before the first change; "
      "changes nothing; exit code 0 when a run could go ahead, 2 when it would be refused");
  app.add_flag("--json", o.Json, "With --plan: print the plan as one JSON object")->needs(plan);
  // --plan together with --restore-backup, --verify or --diagnostic, or --json without --plan,
  // makes parse() throw a ParseError, which ends with exit code 2.
  plan->excludes(restore)->excludes(verify)->excludes(diagnostic);
  auto* yesFlag = app.add_flag("--yes", yes, "Answer Yes to questions (unattended; default)");
  auto* noFlag = app.add_flag("--no", no, "Answer No to questions (unattended)");
  // Giving both is a parse error; with neither, Answer below stays true.
  yesFlag->excludes(noFlag);
  app.add_option("--wait", o.WaitSeconds,
                 "Seconds to wait for other users to leave a database about to change, or to "
                 "release what it needs, before the run stops without a change (default 10)")
      ->type_name("SECONDS")
      ->check(CLI::Range(1, 3600));
  app.add_option("--firebird-host", o.FirebirdHost,
                 "Connect through this Firebird server instead of the embedded engine")
      ->type_name("HOST[/PORT]")
      ->check([](const std::string& v) -> std::string {
        // Refuses empty text, a slash at either end and any space or control character. "db/3050"
        // passes and "db/" does not; "a/b/c" gets past this test but fails below, since its port
        // "b/c" is not all digits.
        if (v.empty() || v.front() == '/' || v.back() == '/' ||
            std::any_of(v.begin(), v.end(), [](unsigned char c) { return c <= ' '; })) {
          return "expected HOST or HOST/PORT";
        }
        if (auto slash = v.find('/'); slash != std::string::npos) {
          const std::string port = v.substr(slash + 1);
          if (!std::all_of(port.begin(), port.end(),
                           [](unsigned char c) { return c >= '0' && c <= '9'; }))
            return "the port after '/' must be a number";
        }
        return {};
      });

#ifndef _WIN32
  // Where the installation is looked for is the first thing a wrong folder
  // makes one ask.
  app.footer(
      "The installation's registry: $TAMBRIS_REGISTRY_DIR/machine.reg and user.reg; without "
      "TAMBRIS_REGISTRY_DIR, /etc/tambris/machine.reg and "
      "${XDG_CONFIG_HOME:-~/.config}/tambris/user.reg.");
#endif

  ParsedCommandLine result;
  // Started with nothing (a double-click), the program says what it needs
  // and how to give it; "/?", wherever it stands, is how Windows users ask
  // for help (no folder is named so).
  if (args.empty()) {
    // Help follows the error, and the exit code is the same 2 as for any other refused command
    // line.
    result.Output = "upgrade_7_12_h: --installation-number is required\n\n" + app.help();
    result.ExitCode = 2;
    return result;
  }
  // CLI11 wants the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  std::replace(reversed.begin(), reversed.end(), std::string("/?"), std::string("--help"));
  // CLI::CallForHelp and CLI::CallForVersion derive from CLI::ParseError, so they must be caught
  // before it, or --help and --version would end with the error text and exit code 2.
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    result.Output = app.help();
    result.ExitCode = 0;
    return result;
  } catch (const CLI::CallForVersion&) {
    // The version flag's callback yields an empty string; main() sees ShowVersion and reads the
    // version from the program file through VersionLine.
    result.ShowVersion = true;
    result.ExitCode = 0;
    return result;
  } catch (const CLI::ParseError& e) {
    result.Output =
        std::string("upgrade_7_12_h: ") + e.what() + "\nRun with --help for the options.\n";
    result.ExitCode = 2;
    return result;
  }
  // Safe to dereference only because the option is required and its check has already accepted
  // this text.
  o.InstallationNumber = *ParseInstallationNumber(number);
  o.Answer = !no;
  // The option's count, not its text, tells whether it was given, so a bare --restore-backup still
  // sets RestoreBackup and so selects the restore.
  if (restore->count() > 0) o.RestoreBackup = restoreFolder;
  result.Options = o;
  return result;
}

// Returns an empty line when the file's version equals a default TFileVersion; main() then reports
// that no version could be read and ends with 1.
std::string VersionLine(const std::string& programPath) {
  const TFileVersion v = GetFileVersion(programPath);
  if (v == TFileVersion{}) return {};
  std::string line =
      fmt::format("upgrade_7_12_h {}.{}.{}.{}", v.Major, v.Minor, v.Release, v.Build);
  // Whoever finds such a program on a workstation must see that it is not the release.
  if (EmbeddedPayloadsAreStandIns()) line += " (stand-in programs embedded: not for customers)";
  return line;
}

}  // namespace tb
