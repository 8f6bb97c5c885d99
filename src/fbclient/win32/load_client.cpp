// On Windows the client library is not linked but loaded at run time: a
// workstation without it must still start, check and say what is missing.
#include <memory>
#include <string>

#include "fbclient/api.h"

#include "platform/text.h"
#include "platform/win32/windows_api.h"

namespace tb::fb {
namespace {

using platform::win32::Utf8;
using platform::win32::Wide;

std::wstring FolderOf(const std::wstring& file) {
  const auto slash = file.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : file.substr(0, slash);
}

std::wstring ModuleFile(HMODULE module) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

// The system folder as the loader searches it. A 32-bit program on 64-bit
// Windows is told System32 but reads SysWOW64 in its place: the message
// names the folder where its fbclient.dll must be put.
std::wstring SystemFolder() {
  wchar_t folder[MAX_PATH] = {};
  BOOL wow64 = FALSE;
  const UINT n = IsWow64Process(GetCurrentProcess(), &wow64) && wow64
                     ? GetSystemWow64DirectoryW(folder, MAX_PATH)
                     : GetSystemDirectoryW(folder, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::wstring(folder, n) : std::wstring();
}

template <typename Function>
Function Entry(HMODULE library, const std::string& name, const char* entry) {
  auto address =
      reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, entry)));
  if (!address) {
    throw Error("Клиентская библиотека Firebird слишком старая: в " + name + " нет " + entry +
                " (нужен Firebird 3.0 или новее)");
  }
  return address;
}

HMODULE LoadFromFolder(const std::string& folder, DWORD& failure) {
  std::wstring file = Wide(folder);
  // LoadLibraryExW takes backslashes only in a path.
  for (wchar_t& c : file) {
    if (c == L'/') c = L'\\';
  }
  if (file.back() != L'\\') file += L'\\';
  file += L"fbclient.dll";
  // The libraries it needs itself lie beside it, not beside this program.
  HMODULE library = LoadLibraryExW(file.c_str(), nullptr,
                                   LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  const DWORD error = GetLastError();
  // A file that is not there is simply not found; one that is there failed.
  failure = library || GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES ? 0 : error;
  return library;
}

HMODULE Load(const std::string& folder) {
  DWORD failure = 0;
  if (!folder.empty()) {
    if (HMODULE library = LoadFromFolder(folder, failure)) return library;
  }
  // The program's folder and the system folder, never the current folder:
  // a fbclient.dll planted there must not be loaded.
  if (HMODULE library = LoadLibraryExW(L"fbclient.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
    return library;

  std::string looked;
  if (!folder.empty()) looked = folder + ", ";
  looked += Utf8(FolderOf(ModuleFile(nullptr))) + ", " + Utf8(SystemFolder());
  std::string message =
      "Не найдена клиентская библиотека Firebird: fbclient.dll нет ни в одной из папок: " + looked;
  // A file that is there but does not load (another bitness, a library of
  // its own missing) is worth naming: otherwise the message would deny it.
  if (failure != 0) {
    message += " (библиотека из папки " + folder +
               " не загружается: " + platform::win32::ErrorText(failure) + ")";
  }
  throw Error(message);
}

}  // namespace

void LoadInstallationClient(const std::string& firebirdFolder) {
  if (detail::ClientLoaded()) return;
  HMODULE library = Load(firebirdFolder);
  std::shared_ptr<void> keepAlive(library, [](void* m) { FreeLibrary(static_cast<HMODULE>(m)); });
  const std::string name = Utf8(ModuleFile(library));
  detail::EntryPoints entry;
  entry.masterInterface =
      Entry<decltype(entry.masterInterface)>(library, name, "fb_get_master_interface");
  entry.sqlCode = Entry<decltype(entry.sqlCode)>(library, name, "isc_sqlcode");
  entry.sqlState = Entry<decltype(entry.sqlState)>(library, name, "fb_sqlstate");
  try {
    UseClientLibrary(detail::ClientLibraryOf(name, entry, std::move(keepAlive)));
  } catch (const Error& e) {
    throw Error(std::string("Клиентская библиотека Firebird слишком старая: ") + e.what());
  }
}

namespace detail {

// Seen with Firebird's own client under a Russian locale: a server's message
// (an exception's text) comes in UTF-8 as the server keeps it, whatever the
// attachment's character set; a system error code in an error vector is
// formatted with FormatMessageA, in the ANSI code page (1251). Each is a line
// of its own.
std::string ClientText(std::string_view text) {
  return platform::LinesToUtf8(text, &platform::win32::AnsiToUtf8);
}

// Nothing until LoadInstallationClient has found the installation's library.
std::unique_ptr<ClientLibrary> DefaultClientLibrary() {
  return nullptr;
}

}  // namespace detail
}  // namespace tb::fb
