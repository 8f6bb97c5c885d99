// What the acceptance tests share: the updater started as its users start it
// (a process of its own, optionally killed at a chosen point of its run), and
// the state of an installation read from outside once it has ended.
#pragma once

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "support/demo_fixture.h"

namespace tb::acceptance {

// Where the run is ended with SIGKILL: the first moment the progress shown on
// the terminal reaches `progress`, the label shown contains `label`, or a
// temporary file of `whileWriting` ("<file>.XXXXXX.tmp" beside it) is present. Whatever is set
// first decides. With `instead`, that is called once at the point and the run goes on; with another
// `signal`, that one is sent once and the run is watched to its end.
struct KillPoint {
  std::string name;
  std::optional<int> progress;
  std::string label;
  std::string whileWriting;  // a path
  std::function<void()> instead = {};
  int signal = SIGKILL;
};

struct Finished {
  int exitCode = -1;      // -1 when killed or ended by a signal
  bool killed = false;    // ended by our SIGKILL
  int endSignal = 0;      // the signal that ended it, when one did (ours or its own)
  int lastProgress = -1;  // the last gauge position seen on the terminal
  std::string lastLabel;  // the last label seen there
  // Each label as it was first seen, with the time (microseconds of the
  // system's monotonic clock, as in the wrapper's fault trace).
  std::vector<std::pair<long long, std::string>> labels;
  std::string out;       // standard output (the report)
  std::string terminal;  // what the program wrote to its terminal (standard error)
};

// The updater on `demo` in the unattended mode, with `extraArgs`. Standard
// error is a pseudo-terminal, so that the progress bar is drawn and each
// operation of the chain can be seen as it is counted. `environment` adds
// "NAME=value" entries to the program's environment (the fault points of
// the Firebird wrapper). Safe to call from several threads at once.
Finished RunUpdater(const test::DemoInstallation& demo, const std::vector<std::string>& extraArgs,
                    const std::optional<KillPoint>& kill = std::nullopt,
                    const std::vector<std::string>& environment = {});

// The command RunUpdater starts the program with, instead of this build's
// program (e.g. Wine and the Windows program); empty: this build's again.
void RunUpdaterThrough(const std::vector<std::string>& command);

// The Firebird server of scripts/test ("HOST/PORT"), empty when none.
std::string ServerHost();

// The arguments of a run of `demo` through that server. The backup goes to
// a folder of Latin letters: the server runs as a service does, in the
// system's locale, which may not spell the default folder's "Версия".
// `more` follows.
std::vector<std::string> ServerArgs(const test::DemoInstallation& demo,
                                    const std::vector<std::string>& more = {});

// The password of the suite's user of installation `number`.
std::string PasswordOf(int number);

// How to reach a database from outside: through isql-fb embedded, or through
// the server at `host` with the suite's user and password.
struct Access {
  std::string user;
  std::string host;  // empty: embedded
  std::string password;
  std::string Target(const std::string& path) const;  // the database argument of isql-fb
};

// Runs an isql-fb script; throws with its output when isql-fb fails.
std::vector<std::string> Isql(const Access& access, const std::string& path,
                              const std::string& sql);

// Another program attached to a database: an isql-fb session that has read
// every table and stays attached (Firebird then keeps the tables in use)
// until the object goes or Release() is called. Its output goes to `logFile`.
class Holder {
 public:
  Holder(const Access& access, const std::string& path, const std::string& logFile);
  ~Holder();
  Holder(const Holder&) = delete;
  Holder& operator=(const Holder&) = delete;
  void Release();

 private:
  FILE* pipe_ = nullptr;
};

// The catalogue of a database as sorted lines: tables, columns with type and
// position, generators, triggers, indexes. Names that Firebird makes up
// (RDB$PRIMARY12 and the like) are shown by their kind, as they follow how
// often constraints were ever made.
std::vector<std::string> CatalogueDump(const Access& access, const std::string& path);

// Every row of every table (blobs by their hash) and every generator's value,
// as sorted lines.
std::vector<std::string> DataDump(const Access& access, const std::string& path);

// The scripts of the two dumps, for one isql-fb run that reads both: the
// data script names the tables and columns of the database at `path`.
std::string CatalogueSql();
std::string DataSql(const Access& access, const std::string& path);

// "ServicePack/Build" of a database.
std::string Level(const Access& access, const std::string& path);

// The nine databases of the chain (not the temporary orders databases).
std::vector<test::DemoInstallation::Database> ChainDatabases(const test::DemoInstallation& demo);

// Turns synchronous writes off: they make most of a run's time on this
// machine and prove nothing about the updater. (A killed process loses
// nothing either way: the pages it wrote are in the system's cache.)
void WriteAsync(const test::DemoInstallation& demo);

// The committed reference dump of the catalogue database `name`, and where it
// lives; TB_UPDATE_REFERENCE=1 makes the tests write it instead.
std::string ReferencePath(const std::string& name);
std::vector<std::string> ReadLines(const std::string& path);
void WriteLines(const std::string& path, const std::vector<std::string>& lines);

// The lines of `a` not in `b` and of `b` not in `a`, for a readable failure.
std::string Difference(const std::vector<std::string>& a, const std::vector<std::string>& b);

// The program files the build embedded (tb5.bpl, zelar700.exe, tb700_h.exe).
std::string EmbeddedProgram(const std::string& file);

// TB_UPDATE_REFERENCE=1: the tests write the reference dumps instead of
// only comparing with them.
bool UpdatingReference();

// Each database's catalogue equals the committed reference; with `data`, its
// rows and generator values too (those of an uninterrupted run from level 0).
void ExpectReferenceState(const test::DemoInstallation& demo, const Access& access, bool data);

// A level-0 demo installation in `dir` with the server-side orders database
// that aliases.conf names, its synchronous writes off (WriteAsync).
test::DemoInstallation DemoWithServerOrders(const std::string& dir);

// Every database's catalogue and rows, to compare the installation before
// and after.
std::vector<std::vector<std::string>> Dumps(const test::DemoInstallation& demo,
                                            const Access& access);
void ExpectDumps(const test::DemoInstallation& demo, const Access& access,
                 const std::vector<std::vector<std::string>>& before);

// Every folder and file under `root` but the databases (an attachment
// rewrites a database's header) and what RunUpdater captured; a file with
// its size, a hash of its bytes and its time of last change.
std::vector<std::string> InstallationFiles(const std::string& root);

// The event codes of the installation's log, in order.
std::vector<int> LoggedCodes(const test::DemoInstallation& demo);

}  // namespace tb::acceptance
