/*
 * Test helpers that run the updater and Firebird's command-line tools, and compare database states
 * before and after. Isql writes a script to a temporary file, runs isql-fb through the shell and
 * returns the non-empty output lines; the catalogue and data dumps are built on it, sorted, and
 * checked against reference files or against earlier dumps. Holder keeps an isql-fb session open
 * on a database until it is released. RunUpdater forks the updater with its stderr on a
 * pseudo-terminal, reads the progress-bar drawings from it, and can run a callback, send a signal
 * or kill the program at a chosen progress, label or file write. TB_TEST_FB_HOST picks the server
 * host, TB_UPDATE_REFERENCE=1 rewrites the reference files, and RunUpdaterThrough sets the command
 * used by every later RunUpdater call.
 */
#include "acceptance_support.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "support/db_scratch.h"
#include "support/test_env.h"

namespace fs = std::filesystem;

namespace tb::acceptance {
namespace {

// Wraps s in single quotes for the shell; each inner quote becomes '\'' (close, escaped quote,
// reopen), so it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

struct Command {
  int exitCode = -1;
  std::string output;
};

// Runs the command through the shell with stderr merged into the output, reading to end of file;
// exitCode is the shell's exit status, or -1 when pclose fails or the shell ended by a signal.
Command Run(const std::string& command) {
  Command c;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (!pipe) throw std::runtime_error("cannot run: " + command);
  char buffer[8192];
  while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe)) c.output.append(buffer, n);
  const int status = pclose(pipe);
  c.exitCode = (status != -1 && WIFEXITED(status)) ? WEXITSTATUS(status) : -1;
  return c;
}

// Quotes an SQL identifier, doubling each inner double quote, so a"b becomes "a""b"; a quoted name
// keeps its case.
std::string Quoted(const std::string& name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The catalogue, one query per kind; each row is one line that starts with
// its kind. Positions are the rank of a column in its table (what SELECT *
// shows), not the stored number, which may keep gaps after a drop.
constexpr const char* kCatalogueSql = R"(
SELECT 'table ' || TRIM(RDB$RELATION_NAME) || IIF(RDB$VIEW_BLR IS NULL, '', ' view')
  FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;
SELECT 'column ' || TRIM(rf.RDB$RELATION_NAME) || '.' || TRIM(rf.RDB$FIELD_NAME)
    || ' #' || ROW_NUMBER() OVER (PARTITION BY rf.RDB$RELATION_NAME ORDER BY rf.RDB$FIELD_POSITION)
    || ' type ' || f.RDB$FIELD_TYPE || '/' || COALESCE(f.RDB$FIELD_SUB_TYPE, 0)
    || ' len ' || COALESCE(f.RDB$FIELD_LENGTH, 0) || '/' || COALESCE(f.RDB$CHARACTER_LENGTH, 0)
    || ' num ' || COALESCE(f.RDB$FIELD_PRECISION, 0) || ',' || COALESCE(f.RDB$FIELD_SCALE, 0)
    || ' charset ' || COALESCE(f.RDB$CHARACTER_SET_ID, -1)
    || IIF(COALESCE(rf.RDB$NULL_FLAG, f.RDB$NULL_FLAG, 0) = 1, ' not null', '')
    || IIF(COALESCE(rf.RDB$DEFAULT_SOURCE, f.RDB$DEFAULT_SOURCE) IS NULL, '',
           ' ' || CAST(COALESCE(rf.RDB$DEFAULT_SOURCE, f.RDB$DEFAULT_SOURCE) AS VARCHAR(200)))
  FROM RDB$RELATION_FIELDS rf
  JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE
  JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME
 WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0;
SELECT 'generator ' || TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS
 WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;
SELECT 'trigger ' || TRIM(RDB$TRIGGER_NAME) || ' on ' || TRIM(COALESCE(RDB$RELATION_NAME, '-'))
    || ' type ' || RDB$TRIGGER_TYPE || ' seq ' || COALESCE(RDB$TRIGGER_SEQUENCE, 0)
    || IIF(COALESCE(RDB$TRIGGER_INACTIVE, 0) = 1, ' inactive', '')
    || ' body ' || COALESCE(HASH(RDB$TRIGGER_SOURCE), 0)
  FROM RDB$TRIGGERS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;
SELECT 'index ' || CASE
         WHEN i.RDB$INDEX_NAME STARTING WITH 'RDB$PRIMARY' THEN 'RDB$PRIMARY*'
         WHEN i.RDB$INDEX_NAME STARTING WITH 'RDB$FOREIGN' THEN 'RDB$FOREIGN*'
         WHEN i.RDB$INDEX_NAME STARTING WITH 'RDB$' THEN 'RDB$*'
         ELSE TRIM(i.RDB$INDEX_NAME) END
    || ' on ' || TRIM(i.RDB$RELATION_NAME)
    || IIF(COALESCE(i.RDB$UNIQUE_FLAG, 0) = 1, ' unique', '')
    || IIF(COALESCE(i.RDB$INDEX_TYPE, 0) = 1, ' descending', '')
    || IIF(COALESCE(i.RDB$INDEX_INACTIVE, 0) = 1, ' inactive', '')
    || ' (' || (SELECT CAST(LIST(TRIM(s.RDB$FIELD_NAME), ',') AS VARCHAR(2000)) FROM
                (SELECT RDB$FIELD_NAME FROM RDB$INDEX_SEGMENTS
                  WHERE RDB$INDEX_NAME = i.RDB$INDEX_NAME ORDER BY RDB$FIELD_POSITION) s) || ')'
  FROM RDB$INDICES i WHERE COALESCE(i.RDB$SYSTEM_FLAG, 0) = 0;
)";

// Sorting makes a dump independent of the order in which isql returned rows, so comparisons see
// only content.
std::vector<std::string> Sorted(std::vector<std::string> lines) {
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace

// Empty when TB_TEST_FB_HOST is unset, which Access::Target treats as a local path with no host.
std::string ServerHost() {
  const char* host = std::getenv("TB_TEST_FB_HOST");
  return host ? host : "";
}

// The Firebird host and a backup folder under the demo's root come first, then the caller's
// arguments.
std::vector<std::string> ServerArgs(const test::DemoInstallation& demo,
                                    const std::vector<std::string>& more) {
  std::vector<std::string> args{"--firebird-host", ServerHost(), "--backup-folder",
                                demo.Root + "/server-backup"};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

std::string PasswordOf(int number) {
  return test::DbPassword(number);
}

// A server target is "host:path", e.g. "db:/x/a.fdb"; with no host the path stands alone.
std::string Access::Target(const std::string& path) const {
  return host.empty() ? path : host + ":" + path;
}

std::vector<std::string> Isql(const Access& access, const std::string& path,
                              const std::string& sql) {
  // mkstemp fills in the XXXXXX in place, so script then names the real file that is passed to
  // isql and unlinked later.
  char script[] = "/tmp/tb-accept-isql-XXXXXX";
  const int fd = mkstemp(script);
  if (fd < 0) throw std::runtime_error("cannot make a temporary file");
  // SET HEADING OFF drops the column headers, so each output line is data only.
  const std::string text = "SET HEADING OFF;\n" + sql + "\n";
  // A short write counts as a failure; the descriptor is closed in either case before the
  // exception is thrown.
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  if (!written) throw std::runtime_error(std::string("cannot write ") + script);
  // -b makes isql stop at the first error and exit non-zero, which the check below turns into an
  // exception that carries the output.
  std::string command = "isql-fb -q -b -user " + ShellQuote(access.user);
  // The password is passed only when a host is set; a local path is opened with the user name
  // alone.
  if (!access.host.empty()) command += " -password " + ShellQuote(access.password);
  // stdin comes from /dev/null, so isql cannot wait for terminal input.
  command += " -i " + ShellQuote(script) + " " + ShellQuote(access.Target(path)) + " </dev/null";
  const Command c = Run(command);
  unlink(script);
  if (c.exitCode != 0) {
    throw std::runtime_error("isql-fb on " + access.Target(path) + " failed (exit " +
                             std::to_string(c.exitCode) + "):\n" + c.output);
  }
  std::vector<std::string> lines;
  std::istringstream in(c.output);
  // Each line goes through test::SqueezedBlanks, and empty results are dropped, so the blank lines
  // between result sets vanish.
  for (std::string line; std::getline(in, line);) {
    std::string s = test::SqueezedBlanks(line);
    if (!s.empty()) lines.push_back(s);
  }
  return lines;
}

Holder::Holder(const Access& access, const std::string& path, const std::string& logFile) {
  // The tables first: the embedded engine lets one process at a time in.
  std::string sql = "SET HEADING OFF;\n";
  // One COUNT(*) per user table, views left out, so the session reads from every table before it
  // reports.
  for (const auto& table :
       Isql(access, path,
            "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS "
            "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND RDB$VIEW_BLR IS NULL;")) {
    sql += "SELECT COUNT(*) FROM \"" + table + "\";\n";
  }
  // The session's output goes to logFile, which the wait loop below reads.
  std::string command = "isql-fb -q -user '" + access.user + "'";
  if (!access.host.empty()) command += " -password '" + access.password + "'";
  command += " '" + access.Target(path) + "' >'" + logFile + "' 2>&1";
  // Mode "w" makes the pipe the session's stdin; it stays open, and so the session stays alive,
  // until Release.
  pipe_ = popen(command.c_str(), "w");
  if (!pipe_) throw std::runtime_error("cannot start isql-fb");
  // A marker: once it appears in the log, every statement before it has run.
  sql += "SELECT 'HOLDING' FROM RDB$DATABASE;\n";
  std::fputs(sql.c_str(), pipe_);
  // The flush sends the statements now rather than when the stdio buffer fills.
  std::fflush(pipe_);
  // Waiting for the session's own word; the bound only keeps a session
  // that never answers from hanging the test.
  for (int i = 0;; ++i) {
    // The log may not exist yet until the shell has opened it.
    const std::string said = fs::exists(logFile) ? test::TestEnv::ReadFile(logFile) : "";
    if (said.find("HOLDING") != std::string::npos) break;
    // 3000 rounds of 20 ms bound the wait at about 60 seconds.
    if (said.find("Statement failed") != std::string::npos || i > 3000) {
      // Released here because a constructor that throws leaves no object for the destructor to
      // clean up.
      Release();
      throw std::runtime_error("the holding session failed: " + said);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

Holder::~Holder() {
  Release();
}

// pipe_ is cleared, so a second call, such as the destructor after an explicit Release, does
// nothing.
void Holder::Release() {
  if (!pipe_) return;
  // QUIT ends the session, and pclose waits for isql to exit.
  std::fputs("QUIT;\n", pipe_);
  pclose(pipe_);
  pipe_ = nullptr;
}

std::string CatalogueSql() {
  return kCatalogueSql;
}

std::vector<std::string> CatalogueDump(const Access& access, const std::string& path) {
  return Sorted(Isql(access, path, kCatalogueSql));
}

// Builds a script that selects every row of every user table, each row prefixed with "TABLE:",
// plus one line per generator with its current value; DataDump therefore runs isql twice, once for
// the columns and once for the rows.
std::string DataSql(const Access& access, const std::string& path) {
  // The tables and their columns first, so that blobs can be shown by hash.
  const auto columns = Isql(access, path, R"(
SELECT TRIM(rf.RDB$RELATION_NAME) || '|' || TRIM(rf.RDB$FIELD_NAME) || '|' || f.RDB$FIELD_TYPE
  FROM RDB$RELATION_FIELDS rf
  JOIN RDB$FIELDS f ON f.RDB$FIELD_NAME = rf.RDB$FIELD_SOURCE
  JOIN RDB$RELATIONS r ON r.RDB$RELATION_NAME = rf.RDB$RELATION_NAME
 WHERE COALESCE(r.RDB$SYSTEM_FLAG, 0) = 0 AND r.RDB$VIEW_BLR IS NULL
 ORDER BY rf.RDB$RELATION_NAME, rf.RDB$FIELD_POSITION;
SELECT '|generator|' || TRIM(RDB$GENERATOR_NAME) FROM RDB$GENERATORS
 WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0;)");
  // std::map keeps the tables in name order, so the script comes out the same on every run.
  std::map<std::string, std::vector<std::string>> tables;
  std::vector<std::string> generators;
  for (const auto& line : columns) {
    // Generator lines carry the marker "|generator|", whose 11 characters substr(11) skips.
    if (line.rfind("|generator|", 0) == 0) {
      generators.push_back(line.substr(11));
      continue;
    }
    // The first and last '|' split "table|column|type", e.g. "T|C|37" gives table T, column C and
    // type 37; a line with only one '|' has no column part and is rejected.
    const auto a = line.find('|'), b = line.rfind('|');
    if (a == std::string::npos || a == b) throw std::runtime_error("unexpected line: " + line);
    const std::string table = line.substr(0, a), column = line.substr(a + 1, b - a - 1);
    // A column of type 261 is selected through HASH, so the dump shows a number in place of its
    // content.
    const bool blob = line.substr(b + 1) == "261";
    tables[table].push_back(blob ? "HASH(" + Quoted(column) + ")" : Quoted(column));
  }
  std::string sql;
  for (const auto& [table, cols] : tables) {
    // e.g. SELECT 'T:', "A", HASH("B") FROM "T"; the prefix keeps each table's rows together after
    // sorting.
    sql += "SELECT '" + table + ":'";
    for (const auto& c : cols) sql += ", " + c;
    sql += " FROM " + Quoted(table) + ";\n";
  }
  for (const auto& g : generators) {
    // GEN_ID with step 0 reads the generator without advancing it.
    sql += "SELECT 'generator " + g + " = ' || GEN_ID(" + Quoted(g) + ", 0) FROM RDB$DATABASE;\n";
  }
  return sql;
}

std::vector<std::string> DataDump(const Access& access, const std::string& path) {
  return Sorted(Isql(access, path, DataSql(access, path)));
}

// Anything other than exactly one row comes back as e.g. "(0 rows)", so a failed comparison shows
// the count.
std::string Level(const Access& access, const std::string& path) {
  const auto lines = Isql(access, path, "SELECT ServicePack || '/' || Build FROM tb_Setting;");
  if (lines.size() != 1) return "(" + std::to_string(lines.size()) + " rows)";
  return lines.front();
}

// Every demo database except those whose name starts with OrdersTMP.
std::vector<test::DemoInstallation::Database> ChainDatabases(const test::DemoInstallation& demo) {
  auto all = demo.Databases();
  std::erase_if(all, [](const auto& db) { return db.Name.rfind("OrdersTMP", 0) == 0; });
  return all;
}

// Unlike ChainDatabases, this covers every database of the demo; any gfix failure throws with its
// output.
void WriteAsync(const test::DemoInstallation& demo) {
  for (const auto& db : demo.Databases()) {
    const Command c =
        Run("gfix -user " + ShellQuote(demo.User) + " -write async " + ShellQuote(db.Path));
    if (c.exitCode != 0) throw std::runtime_error("gfix on " + db.Path + ": " + c.output);
  }
}

std::string ReferencePath(const std::string& name) {
  return test::SourceDir() + "/tests/acceptance/reference/" + name + ".txt";
}

// A missing or unreadable file gives an empty vector.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Parent folders are created first; the stream state is checked after all writes, so any failed
// write throws.
void WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::trunc);
  for (const auto& l : lines) out << l << "\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Lines that a holds more times than b are shown with "-", lines that b holds more times with "+";
// shown counts only shown lines, so the "-" part stops at 40 and both parts together stop at 80.
std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  const std::multiset<std::string> sa(a.begin(), a.end()), sb(b.begin(), b.end());
  std::string out;
  int shown = 0;
  for (const auto& l : sa) {
    if (sb.count(l) < sa.count(l) && shown++ < 40) out += "\n  - " + l;
  }
  for (const auto& l : sb) {
    if (sa.count(l) < sb.count(l) && shown++ < 80) out += "\n  + " + l;
  }
  return out;
}

std::string EmbeddedProgram(const std::string& file) {
  return test::TestEnv::ReadFile(std::string(TB_PAYLOAD_PROGRAM_DIR) + file);
}

// Only the exact value "1" counts.
bool UpdatingReference() {
  const char* v = std::getenv("TB_UPDATE_REFERENCE");
  return v && std::string(v) == "1";
}

namespace {

// When updating, the dump is written first, so the check that follows compares it with itself and
// passes.
void ExpectReference(const std::string& name, const std::vector<std::string>& dump) {
  const std::string path = ReferencePath(name);
  if (UpdatingReference()) WriteLines(path, dump);
  ASSERT_TRUE(fs::exists(path)) << path
                                << " is missing: run with TB_UPDATE_REFERENCE=1 once and commit it";
  const auto reference = ReadLines(path);
  // The whole vectors are compared; the message lists what the reference has extra as "-" and what
  // the dump has extra as "+".
  EXPECT_TRUE(dump == reference) << name << " differs from " << path << ":"
                                 << Difference(reference, dump);
}

}  // namespace

// With data false, only the catalogue of each chain database is checked.
void ExpectReferenceState(const test::DemoInstallation& demo, const Access& access, bool data) {
  for (const auto& db : ChainDatabases(demo)) {
    ExpectReference(db.Name, CatalogueDump(access, db.Path));
    if (data) ExpectReference(db.Name + ".data", DataDump(access, db.Path));
  }
}

// Collects the integer after each ": *" in every .log file of DirBase/Версия/700/Info, e.g. "x:
// *-12" gives -12; a missing folder sets ec and yields an empty vector.
std::vector<int> LoggedCodes(const test::DemoInstallation& demo) {
  std::vector<int> codes;
  const fs::path info = fs::path(demo.DirBase) / "Версия" / "700" / "Info";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(info, ec)) {
    if (entry.path().extension() != ".log") continue;
    const std::string log = test::TestEnv::ReadFile(entry.path().string());
    // Static, so the expression is compiled once across calls.
    static const std::regex code(R"(: \*(-?\d+))");
    for (auto it = std::sregex_iterator(log.begin(), log.end(), code); it != std::sregex_iterator();
         ++it) {
      codes.push_back(std::stoi((*it)[1]));
    }
  }
  return codes;
}

namespace {

// The position and label of a drawing of the progress bar ("...] 12/543
// label"), the label running to the end of the drawing and holding no escape
// sequence. Read by hand: the program draws the bar thousands of times a run,
// and a regular expression over each drawing, in a debug build, made the
// program wait on its terminal for most of a run.
std::optional<std::pair<int, std::string>> ProgressBar(const std::string& drawing) {
  // Moves at past a run of decimal digits and reports whether there was at least one.
  const auto digits = [&](std::size_t& at) {
    const std::size_t from = at;
    while (at < drawing.size() && drawing[at] >= '0' && drawing[at] <= '9') ++at;
    return at > from;
  };
  // Each ']' is tried in turn, so a ']' earlier in the text does not stop a match at a later one.
  for (std::size_t close = drawing.find(']'); close != std::string::npos;
       close = drawing.find(']', close + 1)) {
    std::size_t at = close + 1;
    while (at < drawing.size() && drawing[at] == ' ') ++at;
    const std::size_t number = at;
    // More than 9 digits are skipped, so stoi always fits in an int (at most 999999999).
    if (!digits(at) || at - number > 9) continue;
    const int position = std::stoi(drawing.substr(number, at - number));
    if (at >= drawing.size() || drawing[at] != '/') continue;
    ++at;
    if (!digits(at)) continue;
    // One space after the total is dropped; e.g. "[###] 12/543 Copying" gives (12, "Copying").
    if (at < drawing.size() && drawing[at] == ' ') ++at;
    const std::string label = drawing.substr(at);
    // A piece still holding CR, LF or ESC is not one finished drawing.
    if (label.find_first_of("\r\n\x1b") != std::string::npos) continue;
    return std::make_pair(position, label);
  }
  return std::nullopt;
}

}  // namespace

namespace {

// A function-local static shared by every RunUpdater call; by default it holds the updater program
// alone.
std::vector<std::string>& UpdaterCommand() {
  static std::vector<std::string> command{TB_UPGRADE_PROGRAM};
  return command;
}

}  // namespace

// An empty command restores the default; any other command is used as the start of the argument
// list, with the updater's own arguments appended after it.
void RunUpdaterThrough(const std::vector<std::string>& command) {
  UpdaterCommand() = command.empty() ? std::vector<std::string>{TB_UPGRADE_PROGRAM} : command;
}

// Starts the updater with stdin from /dev/null, stdout to updater.out and stderr on a
// pseudo-terminal, reads the terminal until the program closes it or exits, and acts once on the
// kill point.
Finished RunUpdater(const test::DemoInstallation& demo, const std::vector<std::string>& extraArgs,
                    const std::optional<KillPoint>& kill,
                    const std::vector<std::string>& environment) {
  const std::string outPath = demo.Root + "updater.out";
  std::vector<std::string> args = UpdaterCommand();
  // Every run is unattended and names the demo's installation number.
  args.insert(args.end(), {"--installation-number", std::to_string(demo.Number), "--unattended"});
  args.insert(args.end(), extraArgs.begin(), extraArgs.end());

  // O_NOCTTY keeps the master from becoming the test's controlling terminal.
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    throw std::runtime_error(std::string("no pseudo-terminal: ") + std::strerror(errno));
  }
  const std::string slaveName = ptsname(master);

  // Made before the fork: the child of a process with other threads may only
  // make async-signal-safe calls (no setenv, no allocation) until it execs.
  std::vector<std::string> env = {"TAMBRIS_REGISTRY_DIR=" + demo.RegistryDir};
  env.insert(env.end(), environment.begin(), environment.end());
  // An inherited entry is kept unless a given entry starts with the same "NAME="; e.g. a given
  // "PATH=/x" hides the inherited PATH, and since the '=' is part of the prefix it does not hide
  // PATHEXT.
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('=') + 1);
    bool replaced = false;
    for (const auto& mine : env) replaced = replaced || mine.rfind(name, 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  std::vector<char*> envp;
  // These pointers point into env and args, which stay alive and unchanged until execve.
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // The program sees a terminal only on its stderr, where the bar is drawn.
    const int slave = open(slaveName.c_str(), O_RDWR | O_NOCTTY);
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // 127 also marks a failed execve below.
    if (slave < 0 || in < 0 || out < 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(slave, 2);
    // execve does not search PATH, so argv[0] must be a path to the program.
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }

  Finished f;
  std::size_t parsed = 0;
  const bool watchFile = kill && !kill->whileWriting.empty();
  // The new content of a file is written under a name of its own beside it.
  auto writing = [&] {
    // True while a file "<name>.….tmp" sits beside the target, e.g. "a.fdb.1234.tmp" for "a.fdb";
    // an unreadable folder gives false.
    const fs::path target(kill->whileWriting);
    const std::string prefix = target.filename().string() + ".";
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(target.parent_path(), ec)) {
      const std::string name = e.path().filename().string();
      if (name.rfind(prefix, 0) == 0 && e.path().extension() == ".tmp") return true;
    }
    return false;
  };
  // A label can be shown and replaced within one read of the terminal: each
  // one is looked at, not only the last.
  bool labelShown = false;
  bool acted = false;
  // Any of the three conditions counts; progress is compared with >=, so a jump past the chosen
  // value still triggers the action.
  auto reached = [&] {
    if (!kill) return false;
    if (kill->progress && f.lastProgress >= *kill->progress) return true;
    if (labelShown) return true;
    return watchFile && writing();
  };
  // The label test runs on every drawing, before the repeat check; only a changed label is
  // recorded, with a steady-clock stamp in microseconds.
  auto seen = [&](const std::string& label) {
    if (kill && !kill->label.empty() && label.find(kill->label) != std::string::npos) {
      labelShown = true;
    }
    if (label == f.lastLabel) return;
    f.lastLabel = label;
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    f.labels.emplace_back(std::chrono::duration_cast<std::chrono::microseconds>(now).count(),
                          label);
  };
  // Takes what the program wrote to its terminal; false once it closed it.
  auto consume = [&](int timeoutMs) {
    // No data within the timeout still means the terminal is open.
    pollfd p{master, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return true;
    char buffer[4096];
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) return false;  // EIO: the program closed its terminal
    f.terminal.append(buffer, static_cast<std::size_t>(n));
    // Each drawing of the bar starts with "\r"; read the finished ones.
    for (std::size_t end; (end = f.terminal.find_first_of("\r\n", parsed)) != std::string::npos;
         parsed = end + 1) {
      const std::string piece = f.terminal.substr(parsed, end - parsed);
      if (const auto bar = ProgressBar(piece)) {
        f.lastProgress = bar->first;
        seen(bar->second);
      }
    }
    // The bar drawn last ends only with the next one: read it as it stands.
    const std::string tail = f.terminal.substr(parsed);
    if (const auto bar = ProgressBar(tail)) {
      f.lastProgress = bar->first;
      seen(bar->second);
    }
    return true;
  };
  for (;;) {
    pollfd p{master, POLLIN, 0};
    // 1 ms while watching a file, whose temporary file may exist only briefly; 200 ms otherwise.
    const int ready = poll(&p, 1, watchFile ? 1 : 200);
    if (ready > 0 && !consume(0)) break;
    // acted makes the action happen at most once per run.
    if (!acted && reached()) {
      acted = true;
      // The callback replaces signalling; the program keeps running, and a signal other than
      // SIGKILL also leaves the loop reading until the terminal closes.
      if (kill->instead) {
        kill->instead();
      } else if (kill->signal != SIGKILL) {
        ::kill(pid, kill->signal);
      } else {
        ::kill(pid, SIGKILL);
        // After SIGKILL the loop stops at once, and exitCode keeps its default.
        f.killed = true;
        break;
      }
    }
    int status;
    // Checked only after an idle poll; WNOHANG keeps the check from blocking.
    if (ready == 0 && waitpid(pid, &status, WNOHANG) == pid) {
      // Ended without closing the terminal's last reader: take what is left.
      f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      f.endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
      close(master);
      f.out = test::TestEnv::ReadFile(outPath);
      return f;
    }
  }
  int status = 0;
  // Blocks until the child has ended and reaps it.
  waitpid(pid, &status, 0);
  // What a killed program had shown is still in the terminal: it tells where
  // the kill came.
  if (f.killed) {
    // Reads with a zero timeout until nothing is left or the terminal reports its end.
    for (pollfd p{master, POLLIN, 0}; poll(&p, 1, 0) > 0 && consume(0);) {
    }
  }
  close(master);
  // A killed run keeps the default exitCode; endSignal then shows the signal.
  if (!f.killed) f.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  f.endSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  f.out = test::TestEnv::ReadFile(outPath);
  return f;
}

// A demo whose orders database is served by the server, its databases switched to asynchronous
// writes.
test::DemoInstallation DemoWithServerOrders(const std::string& dir) {
  test::DemoOptions options;
  options.ServerOrders = true;
  auto demo = test::MakeDemoInstallation(dir, options);
  WriteAsync(demo);
  return demo;
}

// One dump per chain database, catalogue lines followed by data lines, in ChainDatabases order.
std::vector<std::vector<std::string>> Dumps(const test::DemoInstallation& demo,
                                            const Access& access) {
  std::vector<std::vector<std::string>> dumps;
  for (const auto& db : ChainDatabases(demo)) {
    auto dump = CatalogueDump(access, db.Path);
    for (auto& line : DataDump(access, db.Path)) dump.push_back(std::move(line));
    dumps.push_back(std::move(dump));
  }
  return dumps;
}

// Pairs the dumps by position, which holds because ChainDatabases lists the same databases in the
// same order; the ASSERT stops the check before any index goes out of range.
void ExpectDumps(const test::DemoInstallation& demo, const Access& access,
                 const std::vector<std::vector<std::string>>& before) {
  const auto after = Dumps(demo, access);
  ASSERT_EQ(after.size(), before.size());
  std::size_t i = 0;
  for (const auto& db : ChainDatabases(demo)) {
    EXPECT_TRUE(after[i] == before[i]) << db.Name << ":\n" << Difference(before[i], after[i]);
    ++i;
  }
}

// Directories are listed with a trailing "/", and regular files except .fdb and updater.out with
// their size, the hash of their content and their raw modification time; other entries are
// skipped, and the list is sorted so that comparisons ignore the order of traversal.
std::vector<std::string> InstallationFiles(const std::string& root) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    if (entry.is_directory()) {
      files.push_back(entry.path().string() + "/");
      continue;
    }
    if (!entry.is_regular_file() || entry.path().extension() == ".fdb" ||
        entry.path().filename() == "updater.out")
      continue;
    files.push_back(
        entry.path().string() + " " + std::to_string(entry.file_size()) + " " +
        std::to_string(std::hash<std::string>{}(test::TestEnv::ReadFile(entry.path().string()))) +
        " " + std::to_string(entry.last_write_time().time_since_epoch().count()));
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace tb::acceptance
