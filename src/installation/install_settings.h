// Where the suite is installed: the machine-wide installation key, the Dispek
// key and the per-user key of the level last installed.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tb {

inline constexpr std::string_view kInstallKey = "SOFTWARE\\Velmar\\Тамбрис\\7.00\\";
inline constexpr std::string_view kDispekKey = "SOFTWARE\\Velmar\\dispek\\";
inline constexpr std::string_view kUserKey = "SOFTWARE\\Velmar\\Tambris700\\";

enum class InstallRegistryState {
  Usable,
  Missing,  // key or one of its values missing, or typeInstall not acceptable
  Broken,   // a value is not a string, or DirProgram/DirBase is empty
};

// Reads the installation key and, when usable, fills DirProgram, DirBase,
// DirSuiteData, DirVersion, DirInfo, LogFile and InstallType of env().Setting
// (StartYear must be set). Nothing is filled unless the result is Usable;
// otherwise `why`, when given, gets what was looked for and where, in one line.
InstallRegistryState ReadInstallSettings(std::string_view variant, std::string* why = nullptr);
// The same, true only when usable.
bool ReadInstallRegistry(std::string_view variant);

// The installation key as the operator finds it: its full name, and the file
// that holds it where the registry is a file.
std::string InstallKeyName();

// A string value under the Dispek key; empty when the key or value is missing.
// A value of another type throws platform::RegistryError naming it.
std::string ReadDispekValue(std::string_view name);

// A DWORD under the per-user key + subkey; 0 on any failure.
std::int32_t ReadUserInteger(std::string_view subkey, std::string_view name);
// Writes a DWORD under the per-user key + subkey, creating the key.
// Throws platform::RegistryError.
void WriteUserInteger(std::string_view subkey, std::string_view name, std::int32_t value);

// The INI file of the installation: DirProgram + "tb_<n>.ini" in diagnostic
// mode, else DirProgram + "tb.ini".
std::string IniFileName();

}  // namespace tb
