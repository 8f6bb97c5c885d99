#include "platform/program_path.h"

#include "platform/win32/windows_api.h"

namespace tb::platform {

// From GetModuleFileNameW, which cuts a path longer than its buffer.
std::string RunningProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    // A path that filled the buffer may have been cut.
    if (n < path.size()) return win32::Utf8(std::wstring_view(path.data(), n));
    if (path.size() >= 32768) return {};
    path.resize(path.size() * 2);
  }
}

}  // namespace tb::platform
