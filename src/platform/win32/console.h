#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tb::platform {

// Takes the program's folder and the current folder out of the places every
// later load by name looks in, leaving the system folder. First thing in
// main(), before anything is loaded by name.
void RestrictDllSearch();

// The program's arguments (without its own name) from the command line as
// Windows keeps it, in UTF-16, turned into UTF-8: main()'s argv has them in
// the ANSI code page, where a folder named in Cyrillic is not UTF-8.
std::vector<std::string> CommandLineArguments();

// True when no one reads this program's console: it has none, or the one
// Windows opened for it alone (a double-click in Explorer) and closes with
// it.
bool WithoutConsoleReader();

// The start's text (the help, or what a start needs) where no console shows
// it: in a message box of its own, in front.
void ShowStartMessage(std::string_view text, bool error);

}  // namespace tb::platform
