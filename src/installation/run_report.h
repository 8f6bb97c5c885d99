// The run report for support: <Info folder>upgrade_7_12_h-<date-time>.jsonl,
// one JSON object a line, written as the run goes, so that a run that was
// killed leaves every line it wrote up to then. Each line has "event" and
// "time" (the workstation's local time); the events and their fields:
//
//   start         version, options (the start-up values as given), machine,
//                 installation
//   open          database, opened (false: with error)
//   level         database, level (the version record read before a step)
//   statement     database, step, sql, ms, outcome ("ok", "error", or
//                 "waited" when a wait for other users ended it), and for a
//                 failure its codes, sqlcode and error text; statements
//                 prepared once and run for many rows are one line with
//                 executions (written when they are done, or before the one
//                 that failed)
//   commit        database, step, ms, outcome (and the error): a change the
//                 statement took can still be refused here
//   reserve       database, step, ms, outcome: a transaction that reserves
//                 tables for a data fix, which may wait for other users
//   step          step, count, expected
//   message       text: each message the run showed the operator
//   question      text, answer
//   shown         text: each line of the run's report on the page
//   file          name, result (UnpackResource's), size_before, crc32_before,
//                 size_after, crc32_after (null: no file)
//   removed       name, removed: a program this release has no payload for,
//                 removed once every other file is in place
//   verification  verified, differences
//   stage         stage ("preflight", "securing", "backup", "chain", "check",
//                 "files", "record"), ms: written when the stage ends
//   end           outcome, exit (the unattended mode's exit code), ms
//
// A line is written whole by one write; only a full disk can leave a last
// line without its end, which a reader passes over. Passwords never reach it: a statement's quoted
// text after PASSWORD is replaced. The yearly event log is another file and stays as it is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tb::report {

// A value of a report line: text, a number, a truth value, a list of texts,
// or null (monostate).
using Value = std::variant<std::monostate, std::string, std::int64_t, bool,
                           std::vector<std::string>, std::vector<std::int64_t>>;
struct Field {
  std::string name;
  Value value;
};

// Starts the report of this run in folder (ending with its separator) and
// returns its path; a report already open is closed first. Throws
// platform::FileError when the file cannot be made.
std::string Open(const std::string& folder);
// Ends the report; nothing is written until the next Open.
void Close();
bool IsOpen();
// The path of the open report (or of the last one), empty before any.
const std::string& Path();
// What kept the report from being written whole, empty when nothing did.
// A run whose report fails goes on: the report is for support, the run is
// the customer's.
const std::string& WriteError();

// Writes one line (nothing when no report is open).
void Line(std::string_view event, const std::vector<Field>& fields);

// The step that statements are reported under until the next one.
void SetStep(std::string step);
const std::string& CurrentStep();

// One line of the report's format, without its end (for tests and Line).
std::string JsonLine(std::string_view event, std::string_view time,
                     const std::vector<Field>& fields);
// A JSON value on one line, as the report and the plan write it: text other
// than ASCII as it is (UTF-8), and each stretch of bytes that is no valid UTF-8
// (a server's text in another code page) as the replacement character, since
// a JSON reader refuses broken text.
std::string DumpJson(const nlohmann::ordered_json& value);
// sql with the text quoted after each PASSWORD replaced by '***'.
std::string WithoutPasswords(std::string_view sql);

}  // namespace tb::report
