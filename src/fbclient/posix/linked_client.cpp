// The client library linked into the program: Linux, where the engine and
// its client come from the system's packages.
#include "fbclient/api.h"

namespace tb::fb {

std::unique_ptr<ClientLibrary> LinkedClientLibrary() {
  return detail::ClientLibraryOf("linked libfbclient",
                                 {&Firebird::fb_get_master_interface, &isc_sqlcode, &fb_sqlstate});
}

void LoadInstallationClient(const std::string&) {}

namespace detail {

// The system's client and the server speak the locale's UTF-8.
std::string ClientText(std::string_view text) {
  return std::string(text);
}

std::unique_ptr<ClientLibrary> DefaultClientLibrary() {
  return LinkedClientLibrary();
}

}  // namespace detail
}  // namespace tb::fb
