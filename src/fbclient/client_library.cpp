/*
 * Holds the one client library that every wrapper call goes through, in a function-local static
 * that starts as DefaultClientLibrary() and is swapped by UseClientLibrary. EntryPointLibrary
 * adapts looked-up entry points to ClientLibrary, and a missing entry point yields null, 0 or an
 * empty string. Client, Master and Util throw Error when no library is loaded or it lacks the
 * master interface.
 */
#include "fbclient/client_library.h"

#include <fmt/format.h>

#include <utility>

#include "fbclient/api.h"

namespace tb::fb {

namespace detail {
namespace {

class EntryPointLibrary final : public ClientLibrary {
 public:
  EntryPointLibrary(std::string name, EntryPoints entryPoints, std::shared_ptr<void> keepAlive)
      : name_(std::move(name)), entry_(entryPoints), keepAlive_(std::move(keepAlive)) {}

  std::string Name() const override { return name_; }
  fbi::IMaster* Master() override {
    return entry_.masterInterface ? entry_.masterInterface() : nullptr;
  }
  int SqlCode(const std::intptr_t* errors) override {
    return entry_.sqlCode ? static_cast<int>(entry_.sqlCode(errors)) : 0;
  }
  std::string SqlState(const std::intptr_t* errors) override {
    if (!entry_.sqlState) return {};
    // Zero-filled so the returned text stops at the library's terminator, or is empty if nothing
    // is written.
    char state[FB_SQLSTATE_SIZE] = {};
    entry_.sqlState(state, errors);
    return state;
  }

 private:
  std::string name_;
  EntryPoints entry_;
  // Only held, never read: it lives as long as this object does.
  std::shared_ptr<void> keepAlive_;
};

std::unique_ptr<ClientLibrary>& Current() {
  // Built once, on the first call; it may hold null, which Client turns into an Error.
  static std::unique_ptr<ClientLibrary> library = DefaultClientLibrary();
  return library;
}

}  // namespace

std::unique_ptr<ClientLibrary> ClientLibraryOf(std::string name, EntryPoints entryPoints,
                                               std::shared_ptr<void> keepAlive) {
  return std::make_unique<EntryPointLibrary>(std::move(name), entryPoints, std::move(keepAlive));
}

ClientLibrary& Client() {
  ClientLibrary* library = Current().get();
  if (!library) throw Error("клиентская библиотека Firebird не загружена");
  return *library;
}

bool ClientLoaded() {
  return Current() != nullptr;
}

fbi::IMaster* Master() {
  fbi::IMaster* master = Client().Master();
  if (!master)
    throw Error(fmt::format("{}: в библиотеке нет fb_get_master_interface", Client().Name()));
  return master;
}

fbi::IUtil* Util() {
  return Master()->getUtilInterface();
}

}  // namespace detail

std::unique_ptr<ClientLibrary> UseClientLibrary(std::unique_ptr<ClientLibrary> library) {
  if (library) {
    // Firebird 2.5 and older have no OO API: the first call would fail
    // anyway, and with a less clear message than this one.
    Firebird::IMaster* master = library->Master();
    if (!master)
      throw Error(fmt::format("{}: нет fb_get_master_interface (нужен Firebird 3.0 или новее)",
                              library->Name()));
    const unsigned version = master->getUtilInterface()->getClientVersion();
    // The major version is in the high byte and the minor in the low one: 3.0 is 0x300 = 768,
    // while 2.5 gives 0x205 = 517 and is refused as "2.5".
    if (version < (3u << 8))
      throw Error(fmt::format("{}: это Firebird {}.{}, нужен 3.0 или новее", library->Name(),
                              version >> 8, version & 0xFF));
  }
  // Reached only after both checks pass, so a refused library never replaces the one in use. The
  // previous library goes back to the caller.
  return std::exchange(detail::Current(), std::move(library));
}

}  // namespace tb::fb
