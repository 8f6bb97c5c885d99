// Where the time of a run goes, seen from the edge of the Firebird wrapper:
// the bench drivers link with -Wl,--wrap for the wrapper's calls that the data
// module makes (attach, detach, transactions, prepare, execute, query) and
// these probes time each one and remember what it sent. Nothing in the
// updater knows of them.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "migration/data_module.h"

namespace tb::bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

// What one kind of call cost in all.
struct Tally {
  long calls = 0;
  double seconds = 0;
  void Add(Clock::duration d) {
    ++calls;
    seconds += Seconds(d);
  }
};

// A statement the updater got through, with its parameters, in the order of
// execution; `step` is the service-pack step that sent it.
struct SentStatement {
  std::string step;
  std::string sql;  // as the data module announced it, ":p0" for parameters
  SqlParams params;
};

struct Probe {
  // Time by kind: "attach", "detach", "start", "prepare/<class>",
  // "execute/<class>", "query/<class>", "commit", "rollback", "service".
  std::map<std::string, Tally> tally;

  // The database of the open attachment and the step now running (set by the driver).
  std::string database;
  std::string step;

  // With capture on: per database, the committed writes in their order,
  // each commit marked by an entry whose sql is "COMMIT".
  bool capture = false;
  std::map<std::string, std::vector<SentStatement>> committed;

  // Data fixes timed as spans from their first statement to the commit
  // that made them final, per fix and database. A statement belongs to a
  // fix when `classify` names one for its text.
  std::function<std::string(const std::string& sql)> classify;
  std::map<std::string, double> fixSeconds;
};

Probe& probe();

// The class of a statement for the tally: "catalogue" (RDB$ tables),
// "record" (tb_Setting), "ddl", "dml" or "select".
std::string StatementClass(const std::string& sql);

// The statement with its parameters written in as literals, for a script.
std::string Literal(const SentStatement& s);

}  // namespace tb::bench
