// The fault-injection seam of the crash tests (see fault_point.h). Built only
// with TB_FAULT_INJECTION; the customer's program has none of it.
#include "fbclient/fault_point.h"

#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

namespace tb::fb::fault {
namespace {

enum class When { Before, Inside, After };

struct Settings {
  bool armed = false;
  Call call = Call::Statement;
  long ordinal = 0;
  When when = When::Before;
  long delayUs = 200;
  std::FILE* trace = nullptr;
};

[[noreturn]] void EndProcess() {
  // SIGKILL, as the system ends a process it must: no handler, no flush,
  // nothing closed by us.
  ::kill(::getpid(), SIGKILL);
  for (;;) ::pause();
}

Settings Read() {
  Settings s;
  if (const char* point = std::getenv("TB_FAULT_POINT"); point && *point) {
    std::istringstream in(point);
    std::string call, when;
    in >> call >> s.ordinal >> when;
    if (in && !(in >> s.delayUs)) s.delayUs = 200;
    const bool known = (call == "statement" || call == "commit") &&
                       (when == "before" || when == "inside" || when == "after");
    if (!known || s.ordinal < 1 || s.delayUs < 0) {
      std::fprintf(stderr, "TB_FAULT_POINT: cannot read \"%s\"\n", point);
      std::_Exit(3);
    }
    s.armed = true;
    s.call = call == "commit" ? Call::Commit : Call::Statement;
    s.when = when == "before" ? When::Before : when == "inside" ? When::Inside : When::After;
  }
  if (const char* path = std::getenv("TB_FAULT_TRACE"); path && *path) {
    s.trace = std::fopen(path, "a");
    if (!s.trace) {
      std::fprintf(stderr, "TB_FAULT_TRACE: cannot open %s\n", path);
      std::_Exit(3);
    }
  }
  return s;
}

const Settings& Config() {
  static const Settings settings = Read();
  return settings;
}

std::atomic<long> statements{0}, commits{0};

// Inside a call: 1 while the library has it, 2 once it returned, 3 once the
// timer ends the process. Whoever moves it from 1 first decides.
std::atomic<int> inside{0};
static_assert(std::atomic<int>::is_always_lock_free);

// The timer's signal: comes while the library is at work in this or one of
// its own threads, microseconds into the call, with no thread to start.
void OnTimer(int) {
  int expected = 1;
  if (inside.compare_exchange_strong(expected, 3)) ::kill(::getpid(), SIGKILL);
}

void ArmTimer(long delayUs) {
  struct sigaction action {};
  action.sa_handler = OnTimer;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGALRM, &action, nullptr);
  itimerval timer{};
  timer.it_value.tv_sec = delayUs / 1000000;
  timer.it_value.tv_usec = std::max(1L, delayUs % 1000000);
  ::setitimer(ITIMER_REAL, &timer, nullptr);
}

std::mutex mutex;
std::unordered_set<const void*> writers;                // transactions that executed a write
std::unordered_map<const void*, std::string> sqlTexts;  // by statement, for the trace

long long NowUs() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string OneLine(std::string text, std::size_t most) {
  for (char& c : text) {
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  if (text.size() > most) text = text.substr(0, most) + "...";
  return text;
}

std::string Shown(const Params& params) {
  std::string out;
  for (const Value& v : params) {
    out += out.empty() ? " [" : ", ";
    if (const auto* n = std::get_if<std::int64_t>(&v)) {
      out += std::to_string(*n);
    } else if (const auto* d = std::get_if<double>(&v)) {
      out += std::to_string(*d);
    } else if (const auto* s = std::get_if<std::string>(&v)) {
      out += "'" + OneLine(*s, 40) + "'";
    } else {
      out += "NULL";
    }
  }
  return out.empty() ? out : out + "]";
}

}  // namespace

void Prepared(const void* statement, const std::string& sql) {
  if (!Config().trace) return;
  const std::lock_guard lock(mutex);
  sqlTexts[statement] = OneLine(sql, 200);
}

Point::Point(Call call, const void* transaction, const void* statement, bool write,
             const Params* params)
    : call_(call),
      transaction_(transaction),
      statement_(statement),
      write_(write),
      params_(params) {
  const Settings& s = Config();
  ordinal_ = (call == Call::Commit ? commits : statements).fetch_add(1) + 1;
  if (s.trace && call == Call::Statement && write) {
    const std::lock_guard lock(mutex);
    writers.insert(transaction);
  }
  target_ = s.armed && s.call == call && s.ordinal == ordinal_;
  if (target_ && s.when == When::Before) EndProcess();
  if (target_ && s.when == When::Inside) {
    inside = 1;
    ArmTimer(s.delayUs);
  }
  startUs_ = NowUs();
}

Point::~Point() {
  const long long tookUs = NowUs() - startUs_;
  const Settings& s = Config();
  if (target_ && s.when == When::Inside) {
    int expected = 1;
    if (!inside.compare_exchange_strong(expected, 2)) {
      for (;;) ::pause();  // the timer is ending the process
    }
    std::fprintf(stderr, "fault point: inside missed, the call took %lld us\n", tookUs);
  }
  if (s.trace) {
    const std::lock_guard lock(mutex);
    if (call_ == Call::Statement) {
      const auto text = sqlTexts.find(statement_);
      std::fprintf(s.trace, "statement %ld %s %lld %lld %s%s\n", ordinal_,
                   write_ ? "write" : "read", startUs_, tookUs,
                   text == sqlTexts.end() ? "?" : text->second.c_str(),
                   params_ ? Shown(*params_).c_str() : "");
    } else {
      const bool wrote = writers.erase(transaction_) > 0;
      std::fprintf(s.trace, "commit %ld %s %lld %lld\n", ordinal_, wrote ? "write" : "read",
                   startUs_, tookUs);
    }
    std::fflush(s.trace);
  }
  if (target_) EndProcess();  // after, or inside but the call was quicker
}

}  // namespace tb::fb::fault
