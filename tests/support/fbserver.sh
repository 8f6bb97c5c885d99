#!/usr/bin/env bash
# A private Firebird 3 server for the tests of the remote path.
#
#   fbserver.sh start DIR   starts it on 127.0.0.1 on a free port, with its own
#                           configuration, lock folder and copy of the security
#                           database under DIR; creates the suite's users
#                           tb5.7 and tb5.8 with the passwords of the catalogue;
#                           prints "export NAME=value" lines for eval.
#   fbserver.sh stop DIR    ends the server started in DIR.
#
# Only the server's own files are touched; the system's Firebird stays as it is.
set -euo pipefail

fb_root=/usr/lib/x86_64-linux-gnu/firebird/3.0
fb_server=/usr/sbin/firebird
system_security=/var/lib/firebird/3.0/system/security3.fdb
users=(7 8)
wait_seconds=30

die() {
  echo "fbserver: $*" >&2
  exit 1
}

# The password of installation number n: the low 32 bits of n*n*n in eight
# upper-case hexadecimal digits.
password_of() {
  printf '%08X' $(( ($1 * $1 * $1) & 0xFFFFFFFF ))
}

# The locale variables the system gives its services.
system_locale() {
  [ -r /etc/default/locale ] || return 0
  sed -n 's/^\(LANG\|LANGUAGE\|LC_[A-Z_]*\)=["'"'"']\{0,1\}\([^"'"'"']*\)["'"'"']\{0,1\}$/\1=\2/p' /etc/default/locale
}

port_answers() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

free_port() {
  local port
  for _ in $(seq 100); do
    port=$((20000 + RANDOM % 30000))
    if ! port_answers "$port"; then
      echo "$port"
      return 0
    fi
  done
  return 1
}

# The environment under which the server and our isql-fb calls see DIR's
# configuration instead of the system's.
fb_env() {
  local dir=$1
  echo "FIREBIRD=$dir/root FIREBIRD_LOCK=$dir/lock FIREBIRD_TMP=$dir/tmp"
}

start() {
  local dir=$1
  [ -x "$fb_server" ] || die "$fb_server not found (package firebird3.0-server)"
  command -v isql-fb >/dev/null || die "isql-fb not found (package firebird3.0-utils)"
  [ -r "$system_security" ] || die "$system_security not readable"
  if [ -f "$dir/server.pid" ] && kill -0 "$(cat "$dir/server.pid")" 2>/dev/null; then
    die "a server started in $dir is still running (pid $(cat "$dir/server.pid"))"
  fi

  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  rm -rf "$dir/root" "$dir/lock" "$dir/tmp"
  mkdir -p "$dir/root" "$dir/lock" "$dir/tmp" "$dir/data"
  local item
  for item in intl plugins lib UDF firebird.msg; do
    [ -e "$fb_root/$item" ] && ln -s "$fb_root/$item" "$dir/root/$item"
  done
  cp "$fb_root/plugins.conf" "$dir/root/plugins.conf"
  install -m 600 "$system_security" "$dir/security3.fdb"

  local port
  port=$(free_port) || die "no free port found on 127.0.0.1"
  cat >"$dir/root/firebird.conf" <<EOF
RemoteServicePort = $port
RemoteBindAddress = 127.0.0.1
SecurityDatabase = $dir/security3.fdb
ServerMode = Super
EOF
  echo "security.db = $dir/security3.fdb" >"$dir/root/databases.conf"

  # Users are made through the embedded engine on the copy of the security
  # database, before the server holds it.
  local sql="" n
  for n in "${users[@]}"; do
    sql+="CREATE USER \"tb5.$n\" PASSWORD '$(password_of "$n")' USING PLUGIN Srp;"$'\n'
    sql+="GRANT CREATE DATABASE TO USER \"tb5.$n\";"$'\n'
  done
  sql+="COMMIT;"$'\n'
  if ! env $(fb_env "$dir") timeout 60 isql-fb -q -user SYSDBA "$dir/security3.fdb" \
    <<<"$sql" >"$dir/users.log" 2>&1 || grep -q "failed" "$dir/users.log"; then
    die "creating the users failed: $(cat "$dir/users.log")"
  fi

  # As a service runs it: in the system's locale (/etc/default/locale, empty
  # on a minimal system, so the C locale), not in the caller's.
  local locale_vars
  locale_vars=$(system_locale)
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin $locale_vars $(fb_env "$dir") \
    setsid "$fb_server" </dev/null >"$dir/server.log" 2>&1 &
  echo $! >"$dir/server.pid"

  local waited=0
  until port_answers "$port"; do
    if ! kill -0 "$(cat "$dir/server.pid")" 2>/dev/null; then
      die "the server ended at start: $(cat "$dir/server.log")"
    fi
    if [ $waited -ge $((wait_seconds * 10)) ]; then
      stop "$dir"
      die "the server did not answer on 127.0.0.1:$port within $wait_seconds s"
    fi
    sleep 0.1
    waited=$((waited + 1))
  done

  echo "export TB_TEST_FB_HOST=127.0.0.1/$port"
  # Whether the server can spell a Cyrillic path: a UTF-8 locale.
  if env -i $locale_vars locale charmap 2>/dev/null | grep -qi 'utf-\?8'; then
    echo "export TB_TEST_FB_UTF8=1"
  else
    echo "export TB_TEST_FB_UTF8=0"
  fi
  echo "export TB_TEST_FB_DATA=$dir/data"
}

stop() {
  local dir=$1
  [ -f "$dir/server.pid" ] || return 0
  local pid
  pid=$(cat "$dir/server.pid")
  if kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
    for _ in $(seq 100); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && kill -9 "$pid" 2>/dev/null || true
  fi
  rm -f "$dir/server.pid"
}

case "${1:-}" in
  start) [ -n "${2:-}" ] || die "usage: $0 start DIR"; start "$2" ;;
  stop) [ -n "${2:-}" ] || die "usage: $0 stop DIR"; stop "$2" ;;
  *) die "usage: $0 start|stop DIR" ;;
esac
