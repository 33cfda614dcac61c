#!/usr/bin/env bash
# qevctl.exe under Wine, run through with-sim.sh (the simulator on QEV_WIN_SIM_PORT, the only
# port of the device map): a port named in any case, bare or as a path, opens the listed COM port
# and is shown as the window shows it, by status and by ports.
#   qevctl-wine.sh QEVCTL.exe
set -euo pipefail
qevctl=$1
com=${QEV_WIN_SIM_PORT##*\\}
lower=$(tr 'A-Z' 'a-z' <<<"$com")
fail() {
  echo "qevctl-wine: FAILED: $*" >&2
  exit 1
}
for port in "$com" "$lower" "Co${lower:2}" "\\\\.\\$lower"; do
  shown=$(wine "$qevctl" --port "$port" --json status </dev/null | tr -d '\r') ||
    fail "--port $port exited with status $?: $shown"
  grep -qF "\"port\": \"$com\"" <<<"$shown" || fail "--port $port shows another port: $shown"
  echo "qevctl-wine: ok: --port $port opens $com and shows it so"
done
listed=$(wine "$qevctl" ports </dev/null | tr -d '\r')
[ "$(awk 'NR == 1 { print $1 }' <<<"$listed")" = "$com" ] || fail "ports lists: $listed"
wine "$qevctl" --json ports </dev/null | tr -d '\r' | grep -qF "\"path\": \"$com\"" ||
  fail "ports --json does not list $com"
echo "qevctl-wine: ok: ports lists $com"
