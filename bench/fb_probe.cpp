/*
 * Times each call the data module makes through the Firebird wrapper and follows each transaction
 * handle's writes and data fixes until it commits or rolls back. The linker's --wrap option sends
 * each wrapped wrapper function to a Wrap* probe here, which runs the Real* original inside Timed
 * and adds the time to probe().tally. The first call to probe() installs the OnSqlSent hook; the
 * text that hook stores is what the execute, query and cursor probes classify. NoteFix opens fix
 * spans, Committed closes them and moves captured writes into probe().committed, and RolledBack
 * drops a handle's state. All of this state lives in the function-local statics of probe() and
 * inside().
 */
#include "fb_probe.h"

#include <fmt/format.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <utility>

#include "fbclient/firebird.h"
#include "installation/env.h"

namespace tb::bench {
namespace {

// A zero time_point means the moment is not set yet; Committed skips any span whose final is still
// zero.
struct Span {
  Clock::time_point first{};
  Clock::time_point final{};
};

// The state the probes keep between calls.
struct Inside {
  // The last statement text the data module announced (OnSqlSent), joined.
  std::string announced;
  // Per transaction handle: writes not yet committed, fixes touched.
  std::map<const void*, std::vector<SentStatement>> pending;  // kept only with capture on
  // Handles that had at least one non-select execute go through; WrapCommit erases the entry to
  // choose between "commit/write" and "commit/read".
  std::set<const void*> wrote;
  // For each handle, the "fix|database" keys it has touched since its last commit; Committed
  // stamps final on each of them.
  std::map<const void*, std::set<std::string>> fixesOf;
  // first is set once, at the fix's first statement, and final is moved at each commit that
  // carries the fix, so a span runs from the first statement to the last such commit.
  std::map<std::string, Span> spans;  // "fix|database"
};

Inside& inside() {
  static Inside i;
  return i;
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string Joined(const SqlLines& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return text;
}

bool StartsWith(const std::string& text, const char* word) {
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  // Leading blanks are skipped, then a prefix as long as word is uppercased and compared, so word
  // must be uppercase; e.g. "  select 1" against "SELECT" gives i=2, and "select" becomes
  // "SELECT", which matches.
  return Upper(text.substr(i, std::char_traits<char>::length(word))) == word;
}

// With TB_BENCH_TRACE=FILE every timed call is also written there, one line
// each: seconds since start, kind, seconds, step, database.
FILE* TraceFile() {
  // The file is opened at most once, on the first timed call; with the variable unset this is
  // nullptr and no trace is written.
  static FILE* f = [] {
    const char* path = std::getenv("TB_BENCH_TRACE");
    return path ? std::fopen(path, "w") : nullptr;
  }();
  return f;
}

template <class F>
auto Timed(const std::string& kind, F&& f) {
  static const auto origin = Clock::now();
  const auto start = Clock::now();
  // The time is recorded in a destructor, so a call that throws is still tallied, and f's result,
  // even void, can be returned directly.
  struct Stop {
    const std::string& kind;
    Clock::time_point start;
    ~Stop() {
      const auto d = Clock::now() - start;
      probe().tally[kind].Add(d);
      if (FILE* t = TraceFile())
        std::fprintf(t, "%.6f %s %.6f %s %s\n", Seconds(start - origin), kind.c_str(), Seconds(d),
                     probe().step.c_str(), probe().database.c_str());
    }
  } stop{kind, start};
  return f();
}

// An empty name from classify means the statement belongs to no fix. The key adds the current
// database, so one fix run on two databases keeps two spans.
void NoteFix(const void* tr) {
  auto& p = probe();
  if (!p.classify) return;
  const std::string fix = p.classify(inside().announced);
  if (fix.empty()) return;
  const std::string key = fix + "|" + p.database;
  auto& span = inside().spans[key];
  if (span.first == Clock::time_point{}) span.first = Clock::now();
  inside().fixesOf[tr].insert(key);
}

// After stamping the handle's spans, fixSeconds is rebuilt from scratch by summing finished spans
// per fix over all databases, e.g. "F|a" at 2 s plus "F|b" at 3 s gives F = 5. Clearing it first
// stops a span from being added again at every commit.
void Committed(const void* tr) {
  auto& p = probe();
  auto& in = inside();
  if (auto it = in.fixesOf.find(tr); it != in.fixesOf.end()) {
    for (const auto& key : it->second) in.spans[key].final = Clock::now();
    in.fixesOf.erase(it);
  }
  p.fixSeconds.clear();
  for (const auto& [key, span] : in.spans) {
    if (span.final == Clock::time_point{}) continue;
    p.fixSeconds[key.substr(0, key.find('|'))] += Seconds(span.final - span.first);
  }
  if (auto it = in.pending.find(tr); it != in.pending.end()) {
    // pending only fills with capture on, and the COMMIT marker goes in only after captured
    // writes, so a read-only commit leaves no mark.
    if (p.capture && !it->second.empty()) {
      auto& out = p.committed[p.database];
      for (auto& s : it->second) out.push_back(std::move(s));
      out.push_back({p.step, "COMMIT", {}});
    }
    in.pending.erase(it);
  }
}

// Dropping the handle's writes keeps them out of committed; a fix span it opened keeps its first
// time but gets no final from this transaction.
void RolledBack(const void* tr) {
  inside().pending.erase(tr);
  inside().wrote.erase(tr);
  inside().fixesOf.erase(tr);
}

}  // namespace

Probe& probe() {
  static Probe p;
  // Installed exactly once, on the first probe() call, which Timed and the Wrap probes all make.
  static const bool hooked = [] {
    // The data module announces each statement just before it goes out.
    env().OnSqlSent = [](const SqlLines& lines) { inside().announced = Joined(lines); };
    return true;
  }();
  (void)hooked;
  return p;
}

// Order matters: RDB$ anywhere wins over every other class, and "record" needs both TB_SETTING and
// a leading SELECT. For example, "select * from tb_setting" is record, but "UPDATE tb_setting …"
// falls through to dml.
std::string StatementClass(const std::string& sql) {
  const std::string upper = Upper(sql);
  if (upper.find("RDB$") != std::string::npos) return "catalogue";
  if (upper.find("TB_SETTING") != std::string::npos && StartsWith(sql, "SELECT")) return "record";
  if (StartsWith(sql, "SELECT")) return "select";
  if (StartsWith(sql, "CREATE") || StartsWith(sql, "ALTER") || StartsWith(sql, "DROP") ||
      StartsWith(sql, "SET GENERATOR"))
    return "ddl";
  return "dml";
}

std::string Literal(const SentStatement& s) {
  if (s.params.empty()) return s.sql;
  // Doubles print with 17 significant digits so they read back unchanged, and single quotes are
  // doubled, so it's becomes 'it''s'. An index past the end uses a default SqlValue, and any value
  // that is not an integer, double or string becomes NULL.
  return ReplaceNamedParameters({s.sql}, [&](std::size_t n) -> std::string {
    const SqlValue& v = n < s.params.size() ? s.params[n] : SqlValue{};
    if (const auto* i = std::get_if<std::int64_t>(&v)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(&v)) return fmt::format("{:.17g}", *d);
    if (const auto* str = std::get_if<std::string>(&v)) {
      std::string quoted = "'";
      for (char ch : *str) quoted += ch == '\'' ? std::string("''") : std::string(1, ch);
      return quoted + "'";
    }
    return "NULL";
  });
}

}  // namespace tb::bench

// ------------------------------------------------------------------ probes
//
// Each probe has the calling convention of the wrapper function it stands
// for (x86-64 System V, Itanium C++ ABI: a returned object's address comes
// first, then `this`), so a free function with the object as first argument
// takes the member function's place.

namespace fb = tb::fb;
using tb::bench::inside;
using tb::bench::probe;
using tb::bench::StatementClass;
using tb::bench::Timed;

// These are the mangled symbol names of the wrapper's members; the asm labels below put the
// __real_ and __wrap_ prefixes on them so that --wrap binds the probes.
#define TB_FB_OPEN                                                                          \
  "_ZN2tb2fb10Attachment4OpenERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS0_" \
  "11CredentialsE"
#define TB_FB_DETACH "_ZN2tb2fb10Attachment6DetachEv"
#define TB_FB_START "_ZN2tb2fb11TransactionC1ERNS0_10AttachmentERKNS0_18TransactionOptionsE"
#define TB_FB_COMMIT "_ZN2tb2fb11Transaction6CommitEv"
#define TB_FB_ROLLBACK "_ZN2tb2fb11Transaction8RollbackEv"
#define TB_FB_PREPARE                                                                \
  "_ZN2tb2fb9StatementC1ERNS0_10AttachmentERNS0_11TransactionERKNSt7__cxx1112basic_" \
  "stringIcSt11char_traitsIcESaIcEEE"
// This is the shared tail for the Statement members that take a transaction and parameters:
// Execute, Query and Open.
#define TB_FB_PARAMS                                                                               \
  "ERNS0_11TransactionERKSt6vectorISt7variantIJSt9monostateldNSt7__cxx1112basic_stringIcSt11char_" \
  "traitsIcESaIcEEEEESaISD_EE"
#define TB_FB_EXECUTE "_ZN2tb2fb9Statement7Execute" TB_FB_PARAMS
#define TB_FB_QUERY "_ZN2tb2fb9Statement5Query" TB_FB_PARAMS
#define TB_FB_CURSOR "_ZN2tb2fb9Statement4Open" TB_FB_PARAMS
#define TB_FB_SERVICE                                                                     \
  "_ZN2tb2fb7Service6AttachERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEERKNS0_" \
  "11CredentialsE"

// This is declared as returning the object, so that the object's address is passed first, as it is
// for the member.
fb::Attachment RealOpen(const std::string&, const fb::Credentials&) asm("__real_" TB_FB_OPEN);
void RealDetach(fb::Attachment*) asm("__real_" TB_FB_DETACH);
void RealStart(fb::Transaction*, fb::Attachment&,
               const fb::TransactionOptions&) asm("__real_" TB_FB_START);
void RealCommit(fb::Transaction*) asm("__real_" TB_FB_COMMIT);
void RealRollback(fb::Transaction*) asm("__real_" TB_FB_ROLLBACK);
void RealPrepare(fb::Statement*, fb::Attachment&, fb::Transaction&,
                 const std::string&) asm("__real_" TB_FB_PREPARE);
void RealExecute(fb::Statement*, fb::Transaction&, const fb::Params&) asm("__real_" TB_FB_EXECUTE);
std::vector<fb::Row> RealQuery(fb::Statement*, fb::Transaction&,
                               const fb::Params&) asm("__real_" TB_FB_QUERY);
fb::ResultSet RealCursor(fb::Statement*, fb::Transaction&,
                         const fb::Params&) asm("__real_" TB_FB_CURSOR);
fb::Service RealService(const std::string&, const fb::Credentials&) asm("__real_" TB_FB_SERVICE);

fb::Attachment WrapOpen(const std::string& c, const fb::Credentials& cr) asm("__wrap_" TB_FB_OPEN);
fb::Attachment WrapOpen(const std::string& c, const fb::Credentials& cr) {
  // Set before attaching, so the trace line and any later fix keys name this database; it stays
  // set even when the open throws.
  probe().database = c;
  return Timed("attach", [&] { return RealOpen(c, cr); });
}

void WrapDetach(fb::Attachment* self) asm("__wrap_" TB_FB_DETACH);
void WrapDetach(fb::Attachment* self) {
  // A closed attachment's detach passes through untimed.
  if (!self->IsOpen()) return RealDetach(self);
  Timed("detach", [&] { RealDetach(self); });
}

void WrapStart(fb::Transaction* self, fb::Attachment& a,
               const fb::TransactionOptions& o) asm("__wrap_" TB_FB_START);
void WrapStart(fb::Transaction* self, fb::Attachment& a, const fb::TransactionOptions& o) {
  Timed("start", [&] { RealStart(self, a, o); });
}

void WrapCommit(fb::Transaction* self) asm("__wrap_" TB_FB_COMMIT);
void WrapCommit(fb::Transaction* self) {
  const void* tr = self->Handle();
  // The flag is erased before committing, so it is cleared even when the commit throws; Committed
  // runs only when RealCommit returns.
  const bool wrote = inside().wrote.erase(tr) > 0;
  Timed(wrote ? "commit/write" : "commit/read", [&] { RealCommit(self); });
  tb::bench::Committed(tr);
}

void WrapRollback(fb::Transaction* self) asm("__wrap_" TB_FB_ROLLBACK);
void WrapRollback(fb::Transaction* self) {
  const void* tr = self->Handle();
  // With no handle there is no transaction, so the call passes through untimed and the maps stay
  // untouched.
  if (!tr) return RealRollback(self);
  tb::bench::RolledBack(tr);
  Timed("rollback", [&] { RealRollback(self); });
}

void WrapPrepare(fb::Statement* self, fb::Attachment& a, fb::Transaction& tr,
                 const std::string& sql) asm("__wrap_" TB_FB_PREPARE);
void WrapPrepare(fb::Statement* self, fb::Attachment& a, fb::Transaction& tr,
                 const std::string& sql) {
  Timed("prepare/" + StatementClass(sql), [&] { RealPrepare(self, a, tr, sql); });
}

void WrapExecute(fb::Statement* self, fb::Transaction& tr,
                 const fb::Params& params) asm("__wrap_" TB_FB_EXECUTE);
void WrapExecute(fb::Statement* self, fb::Transaction& tr, const fb::Params& params) {
  // The wrapper gets no SQL here, so the class comes from the text the data module announced just
  // before this execute.
  const std::string& sql = inside().announced;
  const void* handle = tr.Handle();
  tb::bench::NoteFix(handle);
  Timed("execute/" + StatementClass(sql), [&] { RealExecute(self, tr, params); });
  // Reached only when it went through: what failed is no part of a replay.
  if (StatementClass(sql) != "select") {
    // Not the statements themselves unless asked for: a data fix sends a
    // million of them, and the driver's memory is measured too.
    inside().wrote.insert(handle);
    // params is copied into the entry, and step is the step running now.
    if (probe().capture) inside().pending[handle].push_back({probe().step, sql, params});
  }
}

std::vector<fb::Row> WrapQuery(fb::Statement* self, fb::Transaction& tr,
                               const fb::Params& params) asm("__wrap_" TB_FB_QUERY);
std::vector<fb::Row> WrapQuery(fb::Statement* self, fb::Transaction& tr, const fb::Params& params) {
  tb::bench::NoteFix(tr.Handle());
  return Timed("query/" + StatementClass(inside().announced),
               [&] { return RealQuery(self, tr, params); });
}

// A cursor read row by row: the opening is timed, the fetches are not.
fb::ResultSet WrapCursor(fb::Statement* self, fb::Transaction& tr,
                         const fb::Params& params) asm("__wrap_" TB_FB_CURSOR);
fb::ResultSet WrapCursor(fb::Statement* self, fb::Transaction& tr, const fb::Params& params) {
  tb::bench::NoteFix(tr.Handle());
  return Timed("open/" + StatementClass(inside().announced),
               [&] { return RealCursor(self, tr, params); });
}

fb::Service WrapService(const std::string& n,
                        const fb::Credentials& c) asm("__wrap_" TB_FB_SERVICE);
fb::Service WrapService(const std::string& n, const fb::Credentials& c) {
  // Only the time is kept; the service attach sets no database.
  return Timed("service", [&] { return RealService(n, c); });
}
