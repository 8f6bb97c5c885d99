#!/usr/bin/env bash
# A workstation without Firebird's client library: the unattended run stops
# with "Не найдена клиентская библиотека Firebird" and exit code 2 before it changes anything
# (no information folder, no log, the databases as they were).
# Arguments: the Wine program, the updater's .exe.
set -euo pipefail
wine=$1
program=$2

work=$(mktemp -d)
inst=$work/installation
key='HKLM\SOFTWARE\Velmar\Тамбрис\7.00'
cleanup() {
  "$wine" reg delete "$key" /f /reg:32 >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

windows() { printf 'Z:%s' "${1//\//\\}"; }

mkdir -p "$inst/Программа" "$inst/Данные/Tambris700/Base" "$inst/Данные/Tambris700/Orders" \
  "$inst/Firebird"
# Nothing opens them: any bytes do to show that they stay as they are.
for db in Base/Base.fdb Base/Config.fdb Orders/Orders.fdb; do
  head -c 65536 /dev/urandom >"$inst/Данные/Tambris700/$db"
done
# The installation's Firebird folder is there, without the library.
printf '[Server]\r\nDirectoryFirebird=%s\r\n' "$(windows "$inst/Firebird")" |
  iconv -f UTF-8 -t CP1251 >"$inst/Программа/tb.ini"

"$wine" reg add "$key" /v DirProgram /d "$(windows "$inst/Программа")\\" /f /reg:32 >/dev/null
"$wine" reg add "$key" /v DirBase /d "$(windows "$inst/Данные")\\" /f /reg:32 >/dev/null
"$wine" reg add "$key" /v typeInstall /d h /f /reg:32 >/dev/null

snapshot() { (cd "$inst" && find . -print0 | sort -z | xargs -0 md5sum 2>/dev/null; find . | sort); }
before=$(snapshot)

set +e
"$wine" "$program" --installation-number 7 --unattended >"$work/out" 2>"$work/err"
code=$?
set -e
out=$(cat "$work/out") err=$(cat "$work/err")

fail() {
  printf 'FAILED: %s\nexit code %s\nstdout:\n%s\nstderr:\n%s\n' "$1" "$code" "$out" "$err" >&2
  exit 1
}
[ "$code" -eq 2 ] || fail "exit code is not 2"
grep -q "Не найдена клиентская библиотека Firebird: .*Firebird" <<<"$err" || fail "no \"Не найдена клиентская библиотека Firebird\" naming the installation's Firebird folder on stderr"
[ ! -e "$inst/Данные/Версия" ] || fail "the information folder was made"
[ "$(snapshot)" = "$before" ] || fail "files changed: $(diff <(echo "$before") <(snapshot))"
echo "refused before any change: $(tr -d '\r' <<<"$err")"
