// On Windows the client library is not linked but loaded when the first
// Firebird call is made: a workstation without it must still start, check and
// say what is missing.
#include <memory>
#include <string>

#include "fbclient/api.h"

#include <windows.h>

namespace tb::fb::detail {
namespace {

template <typename Function>
Function Entry(HMODULE library, const char* name) {
  auto entry = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  if (!entry) {
    throw Error(std::string("Firebird client too old: fbclient.dll has no ") + name +
                " (Firebird 3 or later is needed)");
  }
  return entry;
}

}  // namespace

std::unique_ptr<ClientLibrary> DefaultClientLibrary() {
  // The application's folder and System32, never the current folder: a
  // fbclient.dll planted there must not be loaded.
  HMODULE library =
      LoadLibraryExW(L"fbclient.dll", nullptr,
                     LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                         LOAD_LIBRARY_SEARCH_USER_DIRS);
  if (!library) throw Error("Firebird client not found: fbclient.dll could not be loaded");
  std::shared_ptr<void> keepAlive(library, [](void* m) { FreeLibrary(static_cast<HMODULE>(m)); });
  EntryPoints entry;
  entry.masterInterface =
      Entry<decltype(entry.masterInterface)>(library, "fb_get_master_interface");
  entry.sqlCode = Entry<decltype(entry.sqlCode)>(library, "isc_sqlcode");
  entry.sqlState = Entry<decltype(entry.sqlState)>(library, "fb_sqlstate");
  return ClientLibraryOf("fbclient.dll", entry, std::move(keepAlive));
}

}  // namespace tb::fb::detail
