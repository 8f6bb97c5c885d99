// Where the crash tests end the process: at a chosen statement or commit of
// the run, before it, inside it or after it. Compiled in only with the CMake
// option TB_FAULT_INJECTION (the debug and test builds); otherwise the calls
// below are empty and the program carries no way to be ended from outside.
//
// The point comes from the environment, read once, at the first call:
//   TB_FAULT_POINT="statement|commit N before|inside|after [DELAY_US]"
// N counts from 1 over the whole run, statements (executed or opened) and
// commits separately. Inside, a timer (SIGALRM) ends the process DELAY_US
// microseconds (default 200) into the call if the library has not returned
// by then; a call that returns sooner ends it right after and says so on
// standard error ("fault point: inside missed ...").
//   TB_FAULT_TRACE=FILE appends a line per statement and commit when it ends:
//   "statement N read|write START TOOK SQL [params]" / "commit N read|write
//   START TOOK" (microseconds; START on the system's monotonic clock), so that
//   a sweep learns every point of an uninterrupted run and when it came.
#pragma once

#include <string>

#include "fbclient/firebird.h"

namespace tb::fb::fault {

enum class Call { Statement, Commit };

#ifdef TB_FAULT_INJECTION

// The text of a prepared statement, for the trace.
void Prepared(const void* statement, const std::string& sql);

// Spans one call to the library: the constructor is the point before it, the
// destructor the point after it (also when the call failed).
class Point {
 public:
  // `statement` is null for a commit; `write` tells an executed statement
  // from an opened cursor.
  Point(Call call, const void* transaction, const void* statement = nullptr, bool write = false,
        const Params* params = nullptr);
  ~Point();
  Point(const Point&) = delete;
  Point& operator=(const Point&) = delete;

 private:
  Call call_;
  const void* transaction_;
  const void* statement_;
  bool write_;
  const Params* params_;
  long ordinal_ = 0;
  bool target_ = false;
  long long startUs_ = 0;
};

#else

inline void Prepared(const void*, const std::string&) {}

class Point {
 public:
  Point(Call, const void*, const void* = nullptr, bool = false, const Params* = nullptr) {}
};

#endif

}  // namespace tb::fb::fault
