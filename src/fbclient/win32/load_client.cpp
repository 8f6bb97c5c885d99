// On Windows the client library is not linked but loaded when the first
// Firebird call is made: a workstation without it must still start, check and
// say what is missing. The definitions below stand in for the library's
// imports and forward to the loaded library.
#include <string>

#include "fbclient/api.h"

#include <windows.h>

namespace {

HMODULE Library() {
  // The application's folder and System32, never the current folder: a
  // fbclient.dll planted there must not be loaded.
  static const HMODULE library =
      LoadLibraryExW(L"fbclient.dll", nullptr,
                     LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                         LOAD_LIBRARY_SEARCH_USER_DIRS);
  if (!library) {
    throw tb::fb::Error("Firebird client not found: fbclient.dll could not be loaded");
  }
  return library;
}

template <typename Function>
Function Entry(const char* name) {
  auto entry = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(Library(), name)));
  if (!entry) {
    throw tb::fb::Error(std::string("Firebird client too old: fbclient.dll has no ") + name +
                        " (Firebird 3 or later is needed)");
  }
  return entry;
}

}  // namespace

namespace Firebird {

extern "C" IMaster* ISC_EXPORT fb_get_master_interface() {
  static const auto entry = Entry<IMaster*(ISC_EXPORT*)()>("fb_get_master_interface");
  return entry();
}

}  // namespace Firebird

ISC_LONG ISC_EXPORT isc_sqlcode(const ISC_STATUS* status) {
  static const auto entry = Entry<ISC_LONG(ISC_EXPORT*)(const ISC_STATUS*)>("isc_sqlcode");
  return entry(status);
}

void ISC_EXPORT fb_sqlstate(char* state, const ISC_STATUS* status) {
  static const auto entry = Entry<void(ISC_EXPORT*)(char*, const ISC_STATUS*)>("fb_sqlstate");
  entry(state, status);
}
