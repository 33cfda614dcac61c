#!/usr/bin/env bash
# Runs a Windows test program against the host's device simulator:
#   with-sim.sh QEV_SIM COMn STATE_DIR PROGRAM.exe [ARGS...]
# The simulator serves a new pseudo-terminal; the Wine prefix (WINEPREFIX) maps it to COMn by
# a dosdevices link and lists COMn as the only port of HKLM\HARDWARE\DEVICEMAP\SERIALCOMM, so
# that the search probes nothing else. The program finds the port in QEV_WIN_SIM_PORT and the
# four name bytes the simulator was given in QEV_WIN_SIM_NAME. The simulator traces every
# request into QEV_WIN_SIM_LOG. A PROGRAM that is no .exe runs on the host (a test driver).
set -euo pipefail
sim=$1 com=$2 state=$3
shift 3
dosdevices="${WINEPREFIX:?}/dosdevices"
link="$dosdevices/$(echo "$com" | tr A-Z a-z)"
key='HKLM\HARDWARE\DEVICEMAP\SERIALCOMM'
value="\\Device\\QevSim"
name=Wn32
mkdir -p "$state"

sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -f "$link"
  wine reg delete "$key" /v "$value" /f >/dev/null 2>&1 || true
}
trap cleanup EXIT

# The device map is volatile: keep one server up from the first change to the end of the run.
wineserver -p5 </dev/null >/dev/null 2>&1 || true

"$sim" --trace --name "$name" </dev/null >"$state/sim.out" 2>"$state/sim.err" &
sim_pid=$!
pty=
for _ in $(seq 100); do
  pty=$(grep -o -m1 '/dev/pts/[0-9]*' "$state/sim.out" || true)
  [ -n "$pty" ] && break
  kill -0 "$sim_pid" 2>/dev/null || break
  sleep 0.05
done
if [ -z "$pty" ]; then
  echo "with-sim: the simulator named no pseudo-terminal" >&2
  cat "$state/sim.out" "$state/sim.err" >&2
  exit 1
fi
ln -sfn "$pty" "$link"

# The prefix's own ports (from the host's /dev/ttyS*) would only slow the search down.
wine reg delete "$key" /va /f >/dev/null 2>&1 || true
wine reg add "$key" /v "$value" /t REG_SZ /d "$com" /f >/dev/null
echo "with-sim: $com -> $pty, listed in $key"

export QEV_WIN_SIM_PORT="\\\\.\\$com" QEV_WIN_SIM_NAME="$name" QEV_WIN_SIM_LOG="$state/sim.out"
case "$1" in
  *.exe) wine "$@" ;;
  *) "$@" ;;
esac
