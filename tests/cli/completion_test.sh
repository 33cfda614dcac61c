#!/usr/bin/env bash
# The bash completion of qevctl, as bash calls it for a line typed so far:
#   completion_test.sh QEVCTL COMPLETION_SCRIPT
# Each case gives a line and what the completion must offer. The ports come from the program
# named first on the line: a stand-in that lists ports of the test's own folder, and the real
# one on a machine of the test's own (its /sys and /dev in the folder, as QEV_SYS_ROOT and
# QEV_DEV_ROOT give them), whose list must come back as it prints it. Nothing of the machine's
# own /dev is offered or looked at.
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

# A USB serial port of the test's machine: its sysfs device with the ids and serial number, its
# class entry and its node.
machine=$work/machine
usb_port() {
  local device=$machine/sys/devices/usb1/$2 tty=$1
  mkdir -p "$device/$2:1.0/tty/$tty" "$machine/sys/class/tty" "$machine/dev"
  echo 1209 >"$device/idVendor"
  echo 0001 >"$device/idProduct"
  echo "$3" >"$device/serial"
  ln -s "$device/$2:1.0" "$device/$2:1.0/tty/$tty/device"
  ln -s "$device/$2:1.0/tty/$tty" "$machine/sys/class/tty/$tty"
  : >"$machine/dev/$tty"
}
usb_port ttyACM7 1-3 QEV-7
usb_port ttyUSB2 1-4 FT-2
export QEV_SYS_ROOT=$machine/sys QEV_DEV_ROOT=$machine/dev

dev=$work/dev
cat >"$work/qevctl" <<STUB
#!/bin/sh
[ "\$1" = ports ] && printf '%s\\n' "$dev/ttyACM0  USB RTC controller, 1209:0001" \\
  "$dev/ttyS0 (skipped by the search)" "COM3  USB RTC controller"
STUB
chmod +x "$work/qevctl"
mkdir -p "$work/by-id" "$dev"
touch "$work/by-id/usb-QEV-if00" "$work/lobby.json" "$dev/ttyACM0" "$dev/ttyACM1" "$dev/ttyS0"

expect "qevctl " "ports status sync-time set-day set-week set-cec tv export apply health udev-rule help"
expect "qevctl s" "status sync-time set-day set-week set-cec"
expect "qevctl --json st" "status"
expect "qevctl --" "--port --json --quiet --timeout --verbose --help --version"
expect "qevctl -" "-p --port --json -q --quiet --timeout -v --verbose -h --help -V --version"
expect "qevctl sync-time --i" "--if-drift"
expect "qevctl apply x --d" "--dry-run"
expect "qevctl health --g" "--grace"
expect "qevctl health --prometheus $work/lob" "$work/lobby.json"
expect "qevctl health --grace 60 --name Lobby " ""
expect "qevctl help set-" "set-day set-week set-cec"
expect "qevctl help he" "health help"
expect "qevctl help u" "udev-rule"
expect "qevctl udev-rule --" \
  "--port --json --quiet --timeout --verbose --help --version --group --uaccess --install"
expect "qevctl udev-rule --group dialout --i" "--install"
expect "qevctl udev-rule --group dialout " ""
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
# The stand-in's list, and for a word with a slash the files too: the stand-in's folder holds a
# node it does not list (ttyACM1), which only a path completes.
expect "$work/qevctl --port " "$dev/ttyACM0 $dev/ttyS0 COM3"
expect "$work/qevctl --port C" "COM3"
expect "$work/qevctl -p $dev/ttyA" "$dev/ttyACM0 $dev/ttyACM1"
expect "$work/qevctl --port=$dev/ttyS" "$dev/ttyS0"
expect "$work/qevctl --port $work/by-id/u" "$work/by-id/usb-QEV-if00"
expect "$work/qevctl --port $dev/ttyACM0 " \
  "ports status sync-time set-day set-week set-cec tv export apply health udev-rule help"
expect "$work/qevctl ports --probe " "$dev/ttyACM0 $dev/ttyS0 COM3"
expect "$work/qevctl ports --probe $dev/ttyACM0 C" "COM3"
expect "$work/qevctl ports " ""
expect "qevctl apply $work/lob" "$work/lobby.json"
expect "qevctl export $work/lob" "$work/lobby.json"
# The real program's list of the test's machine, as it prints it.
listed=$("$qevctl" ports | awk '$1 ~ /^\// { print $1 }' | tr '\n' ' ')
if [ "$listed" != "$machine/dev/ttyACM7 $machine/dev/ttyUSB2 " ]; then
  echo "completion_test: qevctl ports lists '$listed', not the test's machine" >&2
  failed=1
fi
expect "$qevctl --port " "${listed% }"
expect "$qevctl --port $machine/dev/ttyA" "$machine/dev/ttyACM7"

[ "$failed" = 0 ] && echo "completion_test: all cases offer what they should"
exit "$failed"
