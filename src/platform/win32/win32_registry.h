#pragma once

#include "platform/registry.h"

namespace tb::platform {

// The Windows registry through its API, in the 32-bit view: the suite's
// installers are 32-bit programs and wrote their keys there (below
// SOFTWARE\WOW6432Node on a 64-bit Windows), whichever kind of program reads.
class Win32Registry : public Registry {
 public:
  bool KeyExists(Hive hive, std::string_view key) override;
  // REG_SZ and REG_EXPAND_SZ (unexpanded) as UTF-8, REG_DWORD as a number;
  // values of other types count as absent.
  std::optional<RegValue> ReadValue(Hive hive, std::string_view key,
                                    std::string_view name) override;
  void WriteDword(Hive hive, std::string_view key, std::string_view name,
                  std::uint32_t value) override;
};

}  // namespace tb::platform
