#pragma once

#include <string>
#include <string_view>

namespace tb {

// The installation's Firebird folder: the INI file's [Server]
// DirectoryFirebird, empty when it names none. An INI file that exists but
// cannot be read throws platform::FileError whose text names it.
std::string FirebirdFolder();

// The path of the server-side orders database, as the Firebird server's
// aliases.conf names it under AliasOrders; empty when the INI file names no
// server folder, the alias file is missing or no line is for the alias.
// An INI or alias file that exists but cannot be read (a folder, a device, no
// permission, too large) throws platform::FileError whose text names it.
std::string FindServerOrdersPath();

// The path of `alias` in the text of an alias file; empty when no entry.
// An entry is a line "alias = path" whose alias, trimmed, equals the given
// one (letter case aside); lines starting with "#" are comments.
std::string FindAliasPath(std::string_view fileText, std::string_view alias);

}  // namespace tb
