// The windows build their first page from the databases, which needs a
// Firebird client library before anything else; there is no official one
// here, so the windows' tests and pictures get the stand-in of the loader's
// tests (tests/fbclient/win32), found the way a workstation's is.
#pragma once

#include <string>

namespace tb::test {

// Puts the stand-in as fbclient.dll into a Firebird folder beside
// `programFolder` (ending with "\") and names that folder in the tb.ini
// there. The stand-in answers the version query alone: no database call
// may reach it.
void PlaceStandInClient(const std::string& programFolder);

}  // namespace tb::test
