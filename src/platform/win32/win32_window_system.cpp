/*
 * Lists the desktop's top-level windows, asks one of them to close, and tells whether a window
 * belongs to this process. A window is known by a 32-bit id: Id truncates a handle and Handle
 * sign-extends it back, so an id taken from TopLevelWindows can be passed to CloseWindow and
 * IsOwnWindow. Collect is the EnumWindows callback and appends to the vector passed as its LPARAM.
 */
#include "platform/win32/win32_window_system.h"

#include "platform/win32/windows_api.h"

namespace tb::platform {
namespace {

// On 64-bit Windows, id 0xFFFF1234 becomes handle 0xFFFFFFFFFFFF1234.
HWND Handle(std::uint32_t id) {
  // Sign-extended, as Windows itself widens a 32-bit handle value.
  return reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(id)));
}

std::uint32_t Id(HWND hwnd) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(hwnd));
}

std::string Text(HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  // A window with no text, or whose length cannot be read, gives an empty title.
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int n = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return win32::Utf8(text);
}

std::string ClassName(HWND hwnd) {
  wchar_t name[257];
  const int n = GetClassNameW(hwnd, name, 257);
  return n > 0 ? win32::Utf8(std::wstring_view(name, static_cast<std::size_t>(n))) : std::string();
}

BOOL CALLBACK Collect(HWND hwnd, LPARAM param) {
  auto* out = reinterpret_cast<std::vector<TopWindow>*>(param);
  // A window that has no owner gets owner id 0.
  out->push_back({Id(hwnd), Id(GetWindow(hwnd, GW_OWNER)), Text(hwnd), ClassName(hwnd)});
  return TRUE;
}

}  // namespace

std::vector<TopWindow> Win32WindowSystem::TopLevelWindows() {
  std::vector<TopWindow> windows;
  EnumWindows(Collect, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

void Win32WindowSystem::CloseWindow(std::uint32_t id) {
  HWND hwnd = Handle(id);
  DWORD_PTR result = 0;
  // A program that hangs must not hang the updater as well.
  SendMessageTimeoutW(hwnd, WM_CLOSE, 0, 0, SMTO_ABORTIFHUNG, static_cast<UINT>(closeWaitMs),
                      &result);
  // The deadline starts after the message returns, so the call can take up to twice closeWaitMs.
  // It polls every 20 ms and stops early once the window is destroyed or hidden.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(closeWaitMs);
  while (IsWindow(hwnd) && IsWindowVisible(hwnd) && GetTickCount64() < deadline) Sleep(20);
}

bool Win32WindowSystem::IsOwnWindow(std::uint32_t id) {
  DWORD process = 0;
  // A zero thread id means the id names no window, which counts as not own.
  if (!GetWindowThreadProcessId(Handle(id), &process)) return false;
  return process == GetCurrentProcessId();
}

}  // namespace tb::platform
