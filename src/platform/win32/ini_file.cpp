// The suite's INI files through Windows' own reader, which gives them exactly
// the rules the suite's programs see (first of repeated keys, trimming, one
// pair of quotes, the ANSI code page of the system for the file's bytes).
#include "platform/ini_file.h"

#include <vector>

#include "platform/win32/windows_api.h"

namespace tb::platform {

std::string ReadIniString(const std::string& file, std::string_view section, std::string_view key,
                          std::string_view defaultValue) {
  // A name without a folder would be looked for in the Windows folder.
  const std::wstring name = win32::Wide(file);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n =
        GetFullPathNameW(name.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (n == 0) return std::string(defaultValue);
    if (n < full.size()) {
      full.resize(n);
      break;
    }
    full.resize(n + 1);
  }
  if (GetFileAttributesW(full.c_str()) == INVALID_FILE_ATTRIBUTES) return std::string(defaultValue);

  const std::wstring s = win32::Wide(section), k = win32::Wide(key), d = win32::Wide(defaultValue);
  std::vector<wchar_t> buffer(512);
  for (;;) {
    const DWORD n = GetPrivateProfileStringW(s.c_str(), k.c_str(), d.c_str(), buffer.data(),
                                             static_cast<DWORD>(buffer.size()), full.c_str());
    // A value that filled the buffer may have been cut: read it again, larger.
    if (n + 1 < buffer.size()) return win32::Utf8(std::wstring_view(buffer.data(), n));
    buffer.resize(buffer.size() * 4);
  }
}

}  // namespace tb::platform
