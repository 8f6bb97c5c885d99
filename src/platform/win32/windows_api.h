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

// The wide name a file function is given. A path as long as MAX_PATH (less
// the 12 characters CreateDirectoryW keeps for a file name) or longer is
// made absolute and given in the "\\?\" form, which takes paths up to 32767
// characters whatever the system's long-path setting; shorter ones go as
// they are.
std::wstring FileName(std::string_view utf8);

// The system's text of an error code (GetLastError()), in UTF-8, one line.
std::string ErrorText(DWORD code);

}  // namespace tb::platform::win32
