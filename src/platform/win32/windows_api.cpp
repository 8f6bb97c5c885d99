/*
 * Converts text between UTF-8, the ANSI code page and the UTF-16 of the wide API, turns long paths
 * into "\\?\" form, formats system error codes and loads libraries only from the system folder.
 * Each conversion measures first, then fills a string of exactly that length, and empty input
 * gives empty output.
 */
#include "platform/win32/windows_api.h"

#include <fmt/format.h>

namespace tb::platform::win32 {

namespace {

std::wstring WideFrom(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  // If the conversion fails, n is 0 and the result is empty.
  const int n =
      MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), out.data(), n);
  return out;
}

}  // namespace

std::wstring Wide(std::string_view utf8) {
  return WideFrom(CP_UTF8, utf8);
}

std::string AnsiToUtf8(std::string_view ansi) {
  return Utf8(WideFrom(CP_ACP, ansi));
}

std::string Utf8(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n,
                      nullptr, nullptr);
  return out;
}

std::wstring FileName(std::string_view utf8) {
  std::wstring w = Wide(utf8);
  // Paths shorter than MAX_PATH - 12 (248 characters) stay as they are, and so do those that
  // already carry the prefix.
  if (w.size() < MAX_PATH - 12 || w.starts_with(LR"(\\?\)")) return w;
  // The system takes a "\\?\" path as it stands (no "." or "..", no "/"):
  // it is made full first.
  const DWORD n = GetFullPathNameW(w.c_str(), 0, nullptr, nullptr);
  if (n == 0) return w;
  std::wstring full(n, L'\0');
  const DWORD got = GetFullPathNameW(w.c_str(), n, full.data(), nullptr);
  // got >= n means the full path changed between the two calls; the path is then used without the
  // prefix.
  if (got == 0 || got >= n) return w;
  full.resize(got);
  // A share path such as "\\server\share\x" becomes "\\?\UNC\server\share\x".
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

std::string ErrorText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // When FormatMessageW fails, buffer stays null and n is 0, which gives empty text.
  std::wstring text(buffer ? buffer : L"", n);
  if (buffer) LocalFree(buffer);
  // "Access is denied.\r\n" for code 5 gives "Access is denied (error 5)".
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  // A code with no system message gives "error 1234".
  if (text.empty()) return fmt::format("error {}", code);
  return fmt::format("{} (error {})", Utf8(text), code);
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (HMODULE module = LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32)) return module;
  // A Windows 7 without the update that brought the search flags refuses
  // them: the full path in the system folder says the same.
  if (GetLastError() != ERROR_INVALID_PARAMETER) return nullptr;
  wchar_t folder[MAX_PATH];
  const UINT n = GetSystemDirectoryW(folder, MAX_PATH);
  // n >= MAX_PATH means the folder did not fit the buffer, so nothing is loaded.
  if (n == 0 || n >= MAX_PATH) return nullptr;
  const std::wstring path = std::wstring(folder, n) + L"\\" + name;
  return LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

}  // namespace tb::platform::win32
