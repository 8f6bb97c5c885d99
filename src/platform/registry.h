// The Windows registry as this port keeps it: two text files in the format of
// the registry editor's export, machine.reg (HKEY_LOCAL_MACHINE) and user.reg
// (HKEY_CURRENT_USER). Key and value names compare case-insensitively.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

#include "platform/file_system.h"

namespace tb::platform {

enum class Hive { LocalMachine, CurrentUser };

using RegValue = std::variant<std::string, std::uint32_t>;

struct RegistryError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Registry {
 public:
  virtual ~Registry() = default;
  // Key paths use "\" between their parts, as on Windows; a trailing "\" is ignored.
  // Reads throw FileError (naming what could not be read) when the hive
  // exists but cannot be read: an unreadable hive is never an empty one.
  virtual bool KeyExists(Hive hive, std::string_view key) = 0;
  // Empty when the key or the value does not exist.
  virtual std::optional<RegValue> ReadValue(Hive hive, std::string_view key,
                                            std::string_view name) = 0;
  // Creates the key when missing; replaces the file atomically. Throws RegistryError.
  virtual void WriteDword(Hive hive, std::string_view key, std::string_view name,
                          std::uint32_t value) = 0;
  // Where the hive is kept, for a message that says where the program
  // looked: a file here; "" where the key's name says it all (Windows).
  virtual std::string Location(Hive) const { return {}; }
};

}  // namespace tb::platform
