/* Runs the command line after its own name in this console and prints the
   console's output code page before and after it: "codepage=BEFORE,AFTER". */
#include <stdio.h>
#include <wchar.h>
#include <windows.h>

int main(void) {
  const wchar_t* line = GetCommandLineW();
  /* Past the probe's own name, quoted or not. */
  if (*line == L'"') {
    line = wcschr(line + 1, L'"');
    if (!line) return 2;
    ++line;
  } else {
    while (*line && *line != L' ') ++line;
  }
  while (*line == L' ') ++line;
  wchar_t command[4096];
  if (wcslen(line) >= 4096) return 2;
  wcscpy(command, line);
  const UINT before = GetConsoleOutputCP();
  STARTUPINFOW start;
  ZeroMemory(&start, sizeof(start));
  start.cb = sizeof(start);
  PROCESS_INFORMATION process;
  if (!CreateProcessW(NULL, command, NULL, NULL, FALSE, 0, NULL, NULL, &start, &process)) return 2;
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  /* No blanks: a console on a terminal draws them as cursor moves. */
  printf("codepage=%u,%u\n", before, GetConsoleOutputCP());
  return 0;
}
