#!/usr/bin/env bash
# The program as Windows starts it: no DLL planted beside it is loaded, "/?"
# is help, a Cyrillic argument reaches it whole, a console shows its
# Cyrillic and keeps its code page.
# Arguments: the Wine program, the updater's .exe, the planted DLL, the
# console probe, the stand-in Firebird client.
set -euo pipefail
wine=$1
program=$2
planted=$3
probe=$4
client=$5

# shellcheck source=tests/app/win32/wine_installation.sh
source "$(dirname "$0")/wine_installation.sh"
fail() {
  printf 'FAILED: %s\n' "$1" >&2
  for f in "$work"/out "$work"/err "$work"/console; do
    [ -e "$f" ] && printf -- '--- %s:\n%s\n' "${f##*/}" "$(cat "$f")" >&2
  done
  exit 1
}

# A folder the program was copied into (as the windowed mode copies itself
# into the shared data folder), with DLLs of the system's names beside it.
# Wine keeps its own VERSION.dll and riched20.dll whatever lies there; a
# RstrtMgr.dll beside the program it loads, as Windows does every one of
# them.
mkdir -p "$work/copy"
cp "$program" "$work/copy/upgrade_7_12_h.exe"
for name in RstrtMgr.dll VERSION.dll riched20.dll; do cp "$planted" "$work/copy/$name"; done
TB_PLANTED_MARKER=$(windows "$work/marker") \
  "$wine" "$work/copy/upgrade_7_12_h.exe" --version >"$work/out" 2>"$work/err" ||
  fail "--version failed"
grep -q '^upgrade_7_12_h 7\.' "$work/out" || fail "no version"
[ ! -e "$work/marker" ] || fail "a DLL beside the program was loaded"

"$wine" "$program" '/?' >"$work/out" 2>"$work/err" || fail "/? did not end well"
grep -q -- '--installation-number' "$work/out" || fail "/? printed no help"

# An installation whose client is the stand-in: the run gets as far as the
# backup folder it was given, and names it.
mkdir -p "$work/Копии"
make_installation
cp "$client" "$inst/Firebird/fbclient.dll"
backups=$(windows "$work/Копии")
for args in "--restore-backup $backups" "--backup-folder $backups --restore-backup"; do
  set +e
  # shellcheck disable=SC2086 # the arguments are words without blanks
  "$wine" "$program" --installation-number 7 --unattended $args >"$work/out" 2>"$work/err"
  code=$?
  set -e
  [ "$code" -eq 2 ] || fail "$args: exit code $code, not 2"
  grep -qF "$backups" "$work/err" || fail "$args: the folder is not named whole"
done

# A console (Wine's, on a terminal of its own): the program's Cyrillic as it
# is, and the code page as the program found it.
script -qec "$(printf '%q ' "$wine" "$probe" "$(windows "$program")" --installation-number 7 \
  --unattended --restore-backup)" /dev/null >"$work/console" 2>&1 </dev/null || true
tr -d '\r' <"$work/console" | sed 's/\x1b\[[0-9;?]*[A-Za-z]//g' >"$work/out"
grep -q "codepage=" "$work/out" || fail "the probe did not report"
read -r before after < <(sed -n 's/.*codepage=\([0-9]*\),\([0-9]*\).*/\1 \2/p' "$work/out")
[ "$before" = "$after" ] || fail "console code page $before left at $after"
grep -q "Резервных копий нет" "$work/out" || fail "no Cyrillic line on the console"
echo "planted DLLs not loaded, Cyrillic arguments whole, console code page $before kept"
