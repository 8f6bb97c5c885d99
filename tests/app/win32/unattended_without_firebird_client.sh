#!/usr/bin/env bash
# A workstation without Firebird's client library: the unattended run stops
# with "Не найдена клиентская библиотека Firebird" and exit code 2 before it changes anything
# (no information folder, no log, the databases as they were).
# Arguments: the Wine program, the updater's .exe.
set -euo pipefail
wine=$1
program=$2

# shellcheck source=tests/app/win32/wine_installation.sh
source "$(dirname "$0")/wine_installation.sh"
make_installation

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
