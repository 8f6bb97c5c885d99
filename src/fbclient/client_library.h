// The one seam between this program and Firebird's client library. Every
// call of the wrapper reaches the library through the master interface that
// ClientLibrary gives (fb_get_master_interface), and the two helpers that
// read an error vector.
//
// Linux: the library is linked into the program (posix/linked_client.cpp)
// and serves without further ado.
// Windows: nothing is linked. LoadInstallationClient (win32/) finds
// fbclient.dll in the installation's Firebird folder, then in the system's
// folders (never the current one), says where it looked when none is found,
// and builds the ClientLibrary from the entry points it looks up
// (detail::EntryPoints and ClientLibraryOf in api.h); it is called before the
// first Firebird call and before any change, so that a missing or too old
// library stops the program while there is nothing to undo.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Firebird {
class IMaster;
}  // namespace Firebird

namespace tb::fb {

class ClientLibrary {
 public:
  virtual ~ClientLibrary() = default;
  // Where it came from, for messages ("linked libfbclient", a file's path).
  virtual std::string Name() const = 0;
  // fb_get_master_interface(); null when the library has none (older than 3.0).
  virtual Firebird::IMaster* Master() = 0;
  // isc_sqlcode(): the SQLCODE of an error vector.
  virtual int SqlCode(const std::intptr_t* errors) = 0;
  // fb_sqlstate(): the five-character SQLSTATE of an error vector.
  virtual std::string SqlState(const std::intptr_t* errors) = 0;
};

// The library linked into this program. Not on Windows, where nothing is
// linked.
std::unique_ptr<ClientLibrary> LinkedClientLibrary();

// Makes `library` the one every later call of the wrapper goes through and
// returns the one it replaces (null: none). Throws Error, and keeps the
// library in use, when `library` offers no master interface or is older than
// Firebird 3.0. Until it is called the linked library serves (Linux); on
// Windows every call fails with an Error that says no library was loaded.
std::unique_ptr<ClientLibrary> UseClientLibrary(std::unique_ptr<ClientLibrary> library);

// Makes the client library of the installation whose Firebird folder is
// `firebirdFolder` (its settings' DirectoryFirebird; may be empty) the one in
// use, unless one is in use already.
// Windows: fbclient.dll from that folder, else from the program's folder or
// the system folder. Throws Error "Не найдена клиентская библиотека Firebird: …"
// naming the folders looked in, or "… слишком старая …" for a library without
// the master interface or older than Firebird 3.0.
// Linux: nothing to do, the library is linked.
void LoadInstallationClient(const std::string& firebirdFolder);

}  // namespace tb::fb
