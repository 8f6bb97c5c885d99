# Starts and stops what the tests need besides the build: an X server for the
# window tests and a Firebird server on 127.0.0.1 for the remote path.
# Sourced by scripts/test.

tb_services_start() {
  export TB_TEST_RUN_DIR="${TB_TEST_RUN_DIR:-$(mktemp -d /tmp/tb-test.XXXXXX)}"
  tb_xvfb_start
  if [ -x tests/support/fbserver.sh ]; then
    eval "$(tests/support/fbserver.sh start "$TB_TEST_RUN_DIR/fbserver")"
  fi
}

# An X server of its own on a free display, exported as DISPLAY; its files
# go in $TB_TEST_RUN_DIR. Also used alone by scripts/test-windows.
tb_xvfb_start() {
  if command -v Xvfb >/dev/null; then
    # Xvfb picks a free display itself and writes its number when it is ready,
    # so a display left over by another program is never mistaken for ours.
    local fifo="$TB_TEST_RUN_DIR/xvfb.display"
    : >"$fifo"
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$fifo" >"$TB_TEST_RUN_DIR/xvfb.log" 2>&1 &
    echo $! >"$TB_TEST_RUN_DIR/xvfb.pid"
    for _ in $(seq 100); do
      [ -s "$fifo" ] && break
      sleep 0.1
    done
    if [ -s "$fifo" ]; then
      export DISPLAY=":$(tr -d '[:space:]' <"$fifo")"
    else
      echo "services: Xvfb did not start; window tests will be skipped" >&2
    fi
  fi
}

tb_xvfb_stop() {
  if [ -f "${TB_TEST_RUN_DIR:-/nonexistent}/xvfb.pid" ]; then
    kill "$(cat "$TB_TEST_RUN_DIR/xvfb.pid")" 2>/dev/null || true
  fi
}

tb_services_stop() {
  if [ -x tests/support/fbserver.sh ] && [ -n "${TB_TEST_RUN_DIR:-}" ]; then
    tests/support/fbserver.sh stop "$TB_TEST_RUN_DIR/fbserver" || true
  fi
  tb_xvfb_stop
  [ -n "${TB_TEST_RUN_DIR:-}" ] && rm -rf "$TB_TEST_RUN_DIR"
}
