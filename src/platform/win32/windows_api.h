// <windows.h> for the .cpp files of this folder alone; no header of ours
// includes it, so its macros never reach the core. CreateFile would otherwise
// rename FileSystem::CreateFile in the files that see the macro and not in the
// others.
#pragma once

#include <windows.h>

#undef CreateFile
#undef CopyFile
#undef DeleteFile
#undef GetMessage

#include <string>
#include <string_view>

namespace tb::platform::win32 {

// UTF-8 to UTF-16 and back; the core's text is UTF-8, Windows' wide.
std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

// Text in the system's ANSI code page (what the "A" functions give) to UTF-8.
std::string AnsiToUtf8(std::string_view ansi);

// The wide name a file function is given. A path as long as MAX_PATH (less
// the 12 characters CreateDirectoryW keeps for a file name) or longer is
// made absolute and given in the "\\?\" form, which takes paths up to 32767
// characters whatever the system's long-path setting; shorter ones go as
// they are.
std::wstring FileName(std::string_view utf8);

// The system's text of an error code (GetLastError()), in UTF-8, one line.
std::string ErrorText(DWORD code);

// Loads by name from Windows' system folder alone: a DLL of the same name
// beside the program (or in the current folder) would otherwise run inside
// it. Null when the system has none.
HMODULE LoadSystemLibrary(const wchar_t* name);

// A function of a system DLL that is no KnownDLL, resolved at run time
// instead of imported (the loader looks for imports beside the program
// first). Null when the DLL or the function is missing.
template <typename Function>
Function SystemFunction(const wchar_t* dll, const char* name) {
  HMODULE module = LoadSystemLibrary(dll);
  if (!module) return nullptr;
  // Through a function pointer of no arguments: GCC accepts that cast to
  // any function type.
  return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(module, name)));
}

}  // namespace tb::platform::win32
