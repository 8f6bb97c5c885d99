#include "platform/win32/console.h"

#include "platform/console_text.h"
#include "platform/win32/windows_api.h"
// clang-format off: shellapi.h needs windows.h first.
#include <io.h>
#include <shellapi.h>
// clang-format on

#include <algorithm>

namespace tb::platform {

bool IsTerminal(std::FILE* stream) {
  return _isatty(_fileno(stream)) != 0;
}

void WriteText(std::FILE* stream, std::string_view utf8) {
  const intptr_t os = _get_osfhandle(_fileno(stream));
  HANDLE handle = reinterpret_cast<HANDLE>(os);
  DWORD mode = 0;
  if (os == -1 || !GetConsoleMode(handle, &mode)) {
    std::fwrite(utf8.data(), 1, utf8.size(), stream);
    return;
  }
  // What the stream holds goes first, in its order.
  std::fflush(stream);
  const std::wstring wide = win32::Wide(utf8);
  // Older consoles refuse one large write; a pair of surrogates stays whole.
  constexpr std::size_t kChunk = 8192;
  for (std::size_t at = 0; at < wide.size();) {
    std::size_t n = std::min(kChunk, wide.size() - at);
    if (at + n < wide.size() && IS_HIGH_SURROGATE(wide[at + n - 1])) --n;
    DWORD done = 0;
    if (!WriteConsoleW(handle, wide.data() + at, static_cast<DWORD>(n), &done, nullptr)) return;
    at += n;
  }
}

std::vector<std::string> CommandLineArguments() {
  std::vector<std::string> args;
  int count = 0;
  LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv) return args;
  for (int i = 1; i < count; ++i) args.push_back(win32::Utf8(argv[i]));
  LocalFree(argv);
  return args;
}

bool WithoutConsoleReader() {
  DWORD mode = 0;
  for (DWORD which : {STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    HANDLE h = GetStdHandle(which);
    // A pipe, a file or a device: whoever started the program reads it.
    if (h && h != INVALID_HANDLE_VALUE && !GetConsoleMode(h, &mode) &&
        GetFileType(h) != FILE_TYPE_UNKNOWN) {
      return false;
    }
  }
  // No console, or the one Windows opened for this program alone (a
  // double-click), which closes with it.
  DWORD processes[2];
  return GetConsoleProcessList(processes, 2) <= 1;
}

void ShowStartMessage(std::string_view text, bool error) {
  std::wstring wide = win32::Wide(text);
  while (!wide.empty() && wide.back() == L'\n') wide.pop_back();
  MessageBoxW(
      nullptr, wide.c_str(), L"upgrade_7_12_h",
      MB_OK | MB_SETFOREGROUND | MB_TOPMOST | (error ? MB_ICONWARNING : MB_ICONINFORMATION));
}

void RestrictDllSearch() {
  // kernel32 is always loaded; the function is missing only on a Windows 7
  // without the update that brought the search flags, and there the current
  // folder at least goes.
  using SetDirectories = BOOL(WINAPI*)(DWORD);
  const auto set = reinterpret_cast<SetDirectories>(reinterpret_cast<void (*)()>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (!set || !set(LOAD_LIBRARY_SEARCH_SYSTEM32)) SetDllDirectoryW(L"");
}

}  // namespace tb::platform
