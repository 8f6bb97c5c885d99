# shellcheck shell=bash
# Sourced by the tests of the whole program under Wine: a work folder that
# goes at the end, with the installation's key in Wine's registry.
# Needs $wine.
: "${wine:?}"
work=$(mktemp -d)
inst=$work/installation
key='HKLM\SOFTWARE\Velmar\Тамбрис\7.00'
cleanup() {
  "$wine" reg delete "$key" /f /reg:32 >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

windows() { printf 'Z:%s' "${1//\//\\}"; }

# A demo installation in $inst with Windows paths as the suite's installer
# writes them; its Firebird folder is there, empty. Nothing opens the
# databases: any bytes do.
make_installation() {
  mkdir -p "$inst/Программа" "$inst/Данные/Tambris700/Base" "$inst/Данные/Tambris700/Orders" \
    "$inst/Firebird"
  for db in Base/Base.fdb Base/Config.fdb Orders/Orders.fdb; do
    head -c 65536 /dev/urandom >"$inst/Данные/Tambris700/$db"
  done
  printf '[Server]\r\nDirectoryFirebird=%s\r\n' "$(windows "$inst/Firebird")" |
    iconv -f UTF-8 -t CP1251 >"$inst/Программа/tb.ini"
  "$wine" reg add "$key" /v DirProgram /d "$(windows "$inst/Программа")\\" /f /reg:32 >/dev/null
  "$wine" reg add "$key" /v DirBase /d "$(windows "$inst/Данные")\\" /f /reg:32 >/dev/null
  "$wine" reg add "$key" /v typeInstall /d h /f /reg:32 >/dev/null
}
