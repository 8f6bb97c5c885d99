#include "platform/win32/process_launcher.h"

#include "platform/win32/windows_api.h"

namespace tb::platform {
namespace {

void AppendQuoted(std::wstring& line, const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += arg;
    return;
  }
  // Backslashes are literal except before a quote, where each pair stands
  // for one backslash.
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

}  // namespace

std::wstring QuoteCommandLine(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line;
  AppendQuoted(line, win32::Wide(program));
  for (const std::string& a : args) {
    line += L' ';
    AppendQuoted(line, win32::Wide(a));
  }
  return line;
}

bool Win32ProcessLauncher::Start(const std::string& program, const std::vector<std::string>& args) {
  std::wstring line = QuoteCommandLine(program, args);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // Its own process group: the operator's Ctrl-C for this updater does not
  // reach the copy it starts on its way out.
  if (!CreateProcessW(win32::Wide(program).c_str(), line.data(), nullptr, nullptr, FALSE,
                      CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &si,
                      &pi)) {
    return false;
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

}  // namespace tb::platform
