// The alias-file lookup: any bytes as aliases.conf. The path comes back
// trimmed and on one line; the first entry for the alias wins, so an entry
// appended at the end changes nothing once one was found and is found when
// none was.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_scratch.h"
#include "installation/alias_lookup.h"

namespace {

constexpr std::string_view kAlias = "tbServerOrders_7";

void CheckPath(const std::string& path) {
  TB_FUZZ_CHECK(path.find('\n') == std::string::npos);
  TB_FUZZ_CHECK(path.empty() || (static_cast<unsigned char>(path.front()) > ' ' &&
                                 static_cast<unsigned char>(path.back()) > ' '));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::string found = tb::FindAliasPath(text, kAlias);
  CheckPath(found);

  std::string appended = text;
  if (!appended.empty() && appended.back() != '\n') appended.push_back('\n');
  appended += "TBSERVERORDERS_7 = /srv/appended.fdb\n";
  const std::string again = tb::FindAliasPath(appended, kAlias);
  CheckPath(again);
  if (!found.empty()) {
    TB_FUZZ_CHECK(again == found);
  } else {
    // Nothing found, or an entry for the alias with an empty path, which
    // comes first all the same.
    TB_FUZZ_CHECK(again == "/srv/appended.fdb" || (again.empty() && text.find('=') != text.npos));
  }
  return 0;
}
