/* A DLL planted beside the updater under the name of a system DLL: loaded,
   it leaves the file TB_PLANTED_MARKER names. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reserved;
  if (reason == DLL_PROCESS_ATTACH) {
    wchar_t path[1024];
    const DWORD n = GetEnvironmentVariableW(L"TB_PLANTED_MARKER", path, 1024);
    if (n > 0 && n < 1024) {
      HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, 0, NULL);
      if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    }
  }
  return TRUE;
}
