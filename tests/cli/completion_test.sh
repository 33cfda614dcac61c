#!/usr/bin/env bash
# The bash completion of qevctl, as bash calls it for a line typed so far:
#   completion_test.sh QEVCTL COMPLETION_SCRIPT
# Each case gives a line and what the completion must offer. The ports come from the program
# named first on the line: a stand-in that lists two, and the real one, whose own list must come
# back as it prints it.
set -u
qevctl=$1
source "$2"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failed=0

offers() {
  COMP_LINE=$1
  COMP_POINT=${#1}
  COMPREPLY=()
  _qevctl
  local IFS=' '
  echo "${COMPREPLY[*]}"
}
expect() {
  local got
  got=$(offers "$1")
  if [ "$got" != "$2" ]; then
    echo "completion_test: '$1' offers '$got', not '$2'" >&2
    failed=1
  fi
}

cat >"$work/qevctl" <<'STUB'
#!/bin/sh
[ "$1" = ports ] && printf '%s\n' "/dev/ttyACM0  USB RTC controller, 1209:0001" \
  "/dev/ttyS0 (skipped by the search)"
STUB
chmod +x "$work/qevctl"
mkdir -p "$work/by-id"
touch "$work/by-id/usb-QEV-if00" "$work/lobby.json"

expect "qevctl " "ports status sync-time set-day set-week set-cec tv export apply health help"
expect "qevctl s" "status sync-time set-day set-week set-cec"
expect "qevctl --json st" "status"
expect "qevctl --" "--port --json --quiet --timeout --verbose --help --version"
expect "qevctl sync-time --i" "--if-drift"
expect "qevctl apply x --d" "--dry-run"
expect "qevctl health --g" "--grace"
expect "qevctl health --prometheus $work/lob" "$work/lobby.json"
expect "qevctl health --grace 60 --name Lobby " ""
expect "qevctl help set-" "set-day set-week set-cec"
expect "qevctl help he" "health help"
expect "qevctl set-day " "mon tue wed thu fri sat sun пн вт ср чт пт сб вс"
expect "qevctl set-day п" "пн пт"
expect "qevctl --timeout 5 set-day t" "tue thu"
expect "qevctl set-day mon 7:15 " "-"
expect "qevctl set-day mon 7:15 23:00 " ""
expect "qevctl set-week " "-"
expect "qevctl tv " "on off status"
expect "qevctl tv on " ""
expect "qevctl tv on --ve" "--verbose --version --verify"
expect "qevctl tv on --verify --settle 5 " ""
expect "qevctl status " ""
expect "qevctl ports --p" "--port --probe"
expect "$work/qevctl --port " "/dev/ttyACM0 /dev/ttyS0"
expect "$work/qevctl -p /dev/ttyA" "/dev/ttyACM0"
expect "$work/qevctl --port=/dev/ttyS" "/dev/ttyS0"
expect "$work/qevctl --port $work/by-id/u" "$work/by-id/usb-QEV-if00"
expect "$work/qevctl --port /dev/ttyACM0 " \
  "ports status sync-time set-day set-week set-cec tv export apply health help"
expect "qevctl apply $work/lob" "$work/lobby.json"
expect "qevctl export $work/lob" "$work/lobby.json"
# The real program's list, as it prints it.
listed=$("$qevctl" ports | awk '$1 ~ /^\// { print $1 }' | tr '\n' ' ')
expect "$qevctl --port " "${listed% }"

[ "$failed" = 0 ] && echo "completion_test: all cases offer what they should"
exit "$failed"
