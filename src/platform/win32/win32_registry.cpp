/*
 * Reads and writes registry values under HKEY_LOCAL_MACHINE or HKEY_CURRENT_USER, always in the
 * 32-bit view. Each call opens its key through Open, and the Key holder closes it when the call
 * ends, so no handle outlives a call. ReadValue asks for the value's size, then reads it into a
 * buffer of that size, and asks again when the value grew in between. It turns a DWORD into a
 * number and a string into UTF-8, expanding environment variables in REG_EXPAND_SZ through
 * Expanded. WriteDword creates a missing key and throws RegistryError on any failure.
 */
#include "platform/win32/win32_registry.h"

#include <cstring>
#include <vector>

#include "platform/win32/windows_api.h"

namespace tb::platform {
namespace {

using win32::Wide;

// Any hive other than LocalMachine maps to HKEY_CURRENT_USER.
HKEY Root(Hive hive) {
  return hive == Hive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// Trailing backslashes are dropped, so "SOFTWARE\App\\" and "SOFTWARE\App" open the same key.
std::wstring KeyPath(std::string_view key) {
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return Wide(key);
}

// Owns one open key handle and closes it on destruction; nullptr means nothing was opened.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};

// KEY_WOW64_32KEY is added to every access, so reads and the existence test go to the same view
// that WriteDword writes.
bool Open(Hive hive, std::string_view key, REGSAM access, Key& out) {
  return RegOpenKeyExW(Root(hive), KeyPath(key).c_str(), 0, access | KEY_WOW64_32KEY, &out.h) ==
         ERROR_SUCCESS;
}

// A value of the expandable kind names its folders as %SystemDrive%\… or
// %ProgramFiles%\…, and means what the environment says they are; a
// variable that is not set stays as written, as Windows leaves it.
std::wstring Expanded(const std::wstring& text) {
  // The first call gives the length needed, terminator included, and the second fills it; got > n
  // means the environment grew in between, so the loop asks again. After four tries, or on any
  // failure, the text comes back unexpanded.
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD n = ExpandEnvironmentStringsW(text.c_str(), nullptr, 0);
    if (n == 0) return text;
    std::wstring out(n, L'\0');
    const DWORD got = ExpandEnvironmentStringsW(text.c_str(), out.data(), n);
    if (got == 0) return text;
    if (got > n) continue;
    out.resize(got - 1);
    return out;
  }
  return text;
}

}  // namespace

bool Win32Registry::KeyExists(Hive hive, std::string_view key) {
  Key k;
  return Open(hive, key, KEY_QUERY_VALUE, k);
}

std::optional<RegValue> Win32Registry::ReadValue(Hive hive, std::string_view key,
                                                 std::string_view name) {
  Key k;
  if (!Open(hive, key, KEY_QUERY_VALUE, k)) return std::nullopt;
  const std::wstring valueName = Wide(name);
  // The value may grow between asking its size and reading it.
  for (int attempt = 0; attempt < 4; ++attempt) {
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(k.h, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) {
      return std::nullopt;
    }
    // The buffer holds one wide character more than the reported size.
    std::vector<BYTE> data(size + sizeof(wchar_t));
    // got passes the size just reported, so a value that has since grown fails with
    // ERROR_MORE_DATA and the loop measures it again.
    DWORD got = size;
    const LONG rc = RegQueryValueExW(k.h, valueName.c_str(), nullptr, &type, data.data(), &got);
    if (rc == ERROR_MORE_DATA) continue;
    if (rc != ERROR_SUCCESS) return std::nullopt;
    // A REG_DWORD that is not four bytes long falls through and counts as absent.
    if (type == REG_DWORD && got == sizeof(DWORD)) {
      DWORD v = 0;
      std::memcpy(&v, data.data(), sizeof v);
      return RegValue(static_cast<std::uint32_t>(v));
    }
    if (type == REG_SZ || type == REG_EXPAND_SZ) {
      // got / sizeof(wchar_t) drops an odd trailing byte: 7 bytes give 3 characters.
      std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), got / sizeof(wchar_t));
      // Stored strings usually, but not always, carry their terminator.
      while (!text.empty() && text.back() == L'\0') text.pop_back();
      if (type == REG_EXPAND_SZ) text = Expanded(text);
      return RegValue(win32::Utf8(text));
    }
    return std::nullopt;
  }
  // Four ERROR_MORE_DATA results in a row also count as absent.
  return std::nullopt;
}

void Win32Registry::WriteDword(Hive hive, std::string_view key, std::string_view name,
                               std::uint32_t value) {
  Key k;
  // Opens the key if it exists and creates it, with any missing parents, otherwise.
  const LONG created =
      RegCreateKeyExW(Root(hive), KeyPath(key).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                      KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &k.h, nullptr);
  if (created != ERROR_SUCCESS) {
    throw RegistryError("cannot create the registry key " + std::string(key) + ": " +
                        win32::ErrorText(static_cast<DWORD>(created)));
  }
  const DWORD v = value;
  const LONG set = RegSetValueExW(k.h, Wide(name).c_str(), 0, REG_DWORD,
                                  reinterpret_cast<const BYTE*>(&v), sizeof v);
  if (set != ERROR_SUCCESS) {
    throw RegistryError("cannot write the registry value " + std::string(name) + " of " +
                        std::string(key) + ": " + win32::ErrorText(static_cast<DWORD>(set)));
  }
}

}  // namespace tb::platform
