/*
 * Makes a new folder for each ScratchFolder under the user's temporary path. Its name joins a
 * Cyrillic prefix, the process id and a counter kept for the process. On destruction the folder is
 * removed with everything in it, and errors are ignored. The stored UTF-8 path ends with a
 * backslash because GetTempPathW's result does.
 */
#include "win32_test_util.h"

#include <filesystem>
#include <stdexcept>

namespace tb::platform::test {

ScratchFolder::ScratchFolder() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD n = GetTempPathW(MAX_PATH + 1, temp);
  if (n == 0) throw std::runtime_error("no temporary folder");
  static int counter = 0;
  const std::wstring folder = std::wstring(temp, n) + L"тб-тест-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter) + L"\\";
  std::filesystem::create_directories(std::filesystem::path(folder));
  path_ = win32::Utf8(folder);
}

ScratchFolder::~ScratchFolder() {
  std::error_code ec;
  std::filesystem::remove_all(std::filesystem::path(win32::Wide(path_)), ec);
}

}  // namespace tb::platform::test
