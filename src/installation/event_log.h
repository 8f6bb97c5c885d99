// The suite's yearly event log, shared with its other programs: one coded
// line per event, Windows-1251, CR LF, opened and closed around every line.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tb {

struct TErrorMessage {
  std::int32_t code;
  std::string_view text;  // UTF-8 here, Windows-1251 in the file
  std::int32_t kind;      // how the line text is built from it
};

// The suite's table of event codes, in search order.
std::span<const TErrorMessage> EventTable();

// The words of an event's line (after the code), in UTF-8.
std::string EventLineText(std::int32_t code);

// Appends the event's line to LogFile. Codes 0 and 4000 start a run: the log
// folder is made first (nothing is written when it cannot be) and an empty
// line goes before. Codes 101..104 with a positive ErrorSubCode first show
// the error-code message and then clear ErrorSubCode.
// Throws platform::FileError when the log cannot be written.
void ZapisLog(std::int32_t code);

}  // namespace tb
