#include "app/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>

namespace tb {

ParsedCommandLine ParseCommandLine(const std::vector<std::string>& args) {
  StartOptions o;
  bool yes = false, no = false;
  CLI::App app{"Updates an installation of the suite \"Тамбрис\" to release 7.12.",
               "upgrade_7_12_h"};
  app.add_option("--installation-number", o.InstallationNumber,
                 "Number of the customer's installation")
      ->required()
      ->type_name("N");
  app.add_flag("--diagnostic", o.DiagnosticMode,
               "Diagnostic mode: per-installation INI file, failing statements shown, the run "
               "ends with a check of its count instead of replacing files");
  app.add_flag("--dispek", o.DispekMode, "Take the databases' folder from the Dispek key");
  app.add_flag("--skip-registration", o.SkipRegistration,
               "Do not record the new level in the per-user settings");
  app.add_flag("--unattended", o.Unattended,
               "No windows: checks, installation run and report on the terminal; exit code 0 "
               "installed, 1 not installed, 2 refused before the run");
  auto* yesFlag = app.add_flag("--yes", yes, "Answer Yes to questions (unattended; default)");
  auto* noFlag = app.add_flag("--no", no, "Answer No to questions (unattended)");
  yesFlag->excludes(noFlag);
  app.add_option("--firebird-host", o.FirebirdHost,
                 "Connect through this Firebird server instead of the embedded engine")
      ->type_name("HOST[/PORT]")
      ->check([](const std::string& v) -> std::string {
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

  // CLI11 wants the arguments last first.
  std::vector<std::string> reversed(args.rbegin(), args.rend());
  ParsedCommandLine result;
  try {
    app.parse(reversed);
  } catch (const CLI::CallForHelp&) {
    result.Output = app.help();
    result.ExitCode = 0;
    return result;
  } catch (const CLI::ParseError& e) {
    result.Output =
        std::string("upgrade_7_12_h: ") + e.what() + "\nRun with --help for the options.\n";
    result.ExitCode = 2;
    return result;
  }
  o.Answer = !no;
  result.Options = o;
  return result;
}

}  // namespace tb
