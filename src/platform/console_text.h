// The program's UTF-8 text written to its standard streams.
#pragma once

#include <cstdio>
#include <string_view>

namespace tb::platform {

// Writes utf8 to stream as it is, except to a Windows console, which is
// given the text in UTF-16 so that it shows Cyrillic whatever its code page
// (which is left as it was found for the programs after this one).
void WriteText(std::FILE* stream, std::string_view utf8);

// True when stream is a terminal (a console on Windows) that someone reads,
// not a file or a pipe.
bool IsTerminal(std::FILE* stream);

}  // namespace tb::platform
