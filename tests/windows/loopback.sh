#!/usr/bin/env bash
# Two COM ports of the Wine prefix whose lines are joined: a pair of pseudo-terminals bridged
# by socat on the host, each mapped to a COM port by a dosdevices link.
#   loopback.sh start STATE_DIR COMa COMb
#   loopback.sh stop STATE_DIR COMa COMb
# WINEPREFIX names the prefix.
set -euo pipefail
action=$1 state=$2 com_a=$3 com_b=$4
dosdevices="${WINEPREFIX:?}/dosdevices"
a_link="$dosdevices/$(echo "$com_a" | tr A-Z a-z)"
b_link="$dosdevices/$(echo "$com_b" | tr A-Z a-z)"

stop() {
  if [ -f "$state/socat.pid" ]; then
    kill "$(cat "$state/socat.pid")" 2>/dev/null || true
    rm -f "$state/socat.pid"
  fi
  rm -f "$a_link" "$b_link" "$state/a" "$state/b"
}

case $action in
  start)
    mkdir -p "$state" "$dosdevices"
    stop
    setsid socat pty,raw,echo=0,link="$state/a" pty,raw,echo=0,link="$state/b" \
      </dev/null >"$state/socat.log" 2>&1 &
    echo $! >"$state/socat.pid"
    for _ in $(seq 100); do
      [ -L "$state/a" ] && [ -L "$state/b" ] && break
      sleep 0.05
    done
    if ! [ -L "$state/a" ] || ! [ -L "$state/b" ]; then
      echo "loopback: socat made no pseudo-terminals" >&2
      cat "$state/socat.log" >&2
      stop
      exit 1
    fi
    ln -sfn "$(readlink "$state/a")" "$a_link"
    ln -sfn "$(readlink "$state/b")" "$b_link"
    echo "loopback: $com_a -> $(readlink "$a_link"), $com_b -> $(readlink "$b_link")"
    ;;
  stop) stop ;;
  *) echo "usage: $0 start|stop STATE_DIR COMa COMb" >&2; exit 2 ;;
esac
