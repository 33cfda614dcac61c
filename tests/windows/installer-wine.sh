#!/usr/bin/env bash
# The Windows installer under Wine, as a user's silent install would run it:
#   installer-wine.sh SETUP.exe FILE_VERSION.exe STATE_DIR
# Installs with /S; the programs, the uninstaller, the Start-menu entry and the entry in the list
# of installed programs must be there, with the version in the installer's and the program's
# file properties; the program started from its Start-menu entry shows its window on the
# virtual display QEV_WIN_DISPLAY and closes from its menu; the uninstaller (/S) then leaves the
# program folders and the registry as they were before. WINEPREFIX names the prefix.
# The clock task is made only when chosen (/SYNCTIME, /PORT=COMn): run through with-sim.sh, its
# command, as the installer handed it to Task Scheduler, then runs under Wine against the
# simulator, in a time zone three hours from the simulator's, and must set the clock.
# The health task likewise (/HEALTH, refused without /PORT=COMn): its command, as the installer
# handed it over, writes the reading into windows_exporter's textfile folder, and uninstalling
# removes the task and the file.
set -euo pipefail
setup=$1 file_version=$2 state=$3
: "${WINEPREFIX:?}"
: "${QEV_WIN_DISPLAY:?run through scripts/test-windows, which starts the virtual display}"
export DISPLAY=$QEV_WIN_DISPLAY
mkdir -p "$state"
version=0.1.0.0
title="Конфигурация контроллера QEV CEC RTC"
drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/Program Files/QEV CEC RTC"
folder_win='C:\Program Files\QEV CEC RTC'
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
shortcut="$menu/$title.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\qev-config'
task="$drive_c/windows/system32/tasks/QEV CEC RTC clock"
task_file="$folder/sync-time-task.xml"
health_task="$drive_c/windows/system32/tasks/QEV CEC RTC health"
bound=60

fail() {
  echo "installer-wine: FAILED: $*" >&2
  exit 1
}
pass() { echo "installer-wine: ok: $*"; }

wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + bound))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || fail "no $what within ${bound}s"
    sleep 0.1
  done
}

# What the installer may touch, listed so that the state after uninstalling can be compared.
snapshot() {
  (cd "$drive_c" && find "Program Files" "ProgramData/Microsoft/Windows/Start Menu" | sort)
}
registered() { wine reg query "$key" >/dev/null 2>&1; }
# The text of value NAME of the uninstall key ("NAME REG_SZ TEXT" in reg's answer).
value_of() {
  wine reg query "$key" /v "$1" 2>/dev/null | tr -d '\r' |
    awk -v n="$1" '$1 == n { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
# The file properties of FILE as Windows reads them, one "NAME TEXT" line each, into $shown.
read_properties() {
  shown=$(wine "$file_version" "$(winepath -w "$1")" | tr -d '\r') ||
    fail "$(basename "$1") has no version resource"
  about=$(basename "$1")
}
has_property() {
  grep -qxF "$1" <<<"$shown" ||
    fail "$about lacks '$1' in its file properties: $(tr '\n' ';' <<<"$shown")"
}

window_id() { xdotool search --onlyvisible --name "^$title\$" 2>/dev/null || true; }
windows() { [ "$(window_id | wc -l)" -eq "$1" ]; }
gone() { [ ! -e "$1" ]; }

registered && fail "the uninstall key is there before installing"
before=$(snapshot)

read_properties "$setup"
has_property "fixed $version $version"
has_property "ProductVersion $version"
has_property "ProductName $title"
pass "the installer's file properties give version $version and the program's name"

wine "$setup" /S </dev/null >"$state/setup.out" 2>&1 || fail "the installer exited with status $?"
for file in qev-config.exe qevctl.exe uninstall.exe; do
  [ -f "$folder/$file" ] || fail "$folder/$file was not installed"
done
cmp -s "$folder/qev-config.exe" "$(dirname "$setup")/src/ui/qev-config.exe" ||
  fail "the installed qev-config.exe is not the one built"
[ -f "$shortcut" ] || fail "no Start-menu entry $shortcut"
grep -qaF "qev-config.exe" "$shortcut" || fail "the Start-menu entry does not name qev-config.exe"
[ ! -e "$task" ] && [ ! -e "$task_file" ] || fail "a clock task was made without being chosen"
[ ! -e "$health_task" ] || fail "a health task was made without being chosen"
pass "installed into $folder_win with its Start-menu entry, and no task"

registered || fail "no entry $key among the installed programs"
[ "$(value_of DisplayVersion)" = "$version" ] ||
  fail "DisplayVersion is '$(value_of DisplayVersion)', not $version"
[ "$(value_of Publisher)" = "QEV CEC RTC project" ] || fail "Publisher is '$(value_of Publisher)'"
[ "$(value_of UninstallString)" = "\"$folder_win\\uninstall.exe\"" ] ||
  fail "UninstallString is '$(value_of UninstallString)'"
read_properties "$folder/qev-config.exe"
has_property "fixed $version $version"
pass "the list of installed programs holds version $version, as the program's file properties do"

# The installed program's process in this prefix: a shortcut's start gives no handle to wait on.
running() {
  local proc
  for proc in /proc/[0-9]*; do
    grep -qaF "$folder_win\qev-config.exe" "$proc/cmdline" 2>/dev/null &&
      grep -qaF "WINEPREFIX=$WINEPREFIX" "$proc/environ" 2>/dev/null && return 0
  done
  return 1
}

# The Start-menu entry, opened as Explorer opens it.
wine start "$(winepath -w "$shortcut")" </dev/null >"$state/program.out" 2>&1
wait_for "window '$title' of the installed program" windows 1
running || fail "the window is not the installed program's"
id=$(window_id)
eval "$(xdotool getwindowgeometry --shell "$id")"
# With no window manager, a window gets the keyboard when it is clicked: the status bar at its
# bottom edge takes no focus itself. Alt alone selects the menu bar, Down opens Управление, and
# D, the key of В in the Russian layout, picks its Выход.
xdotool mousemove --window "$id" 20 $((HEIGHT - 6)) click 1
xdotool keydown alt
sleep 0.1
xdotool keyup alt
sleep 0.1
xdotool key --delay 80 Down d
wait_for "the installed program to close from its menu" eval '! running'
windows 0 || fail "the program ended and left its window"
pass "the installed program started from its Start-menu entry, showed its window and closed"

# The uninstaller copies itself away and runs from there; the original returns at once.
wine "$folder/uninstall.exe" /S </dev/null >"$state/uninstall.out" 2>&1 ||
  fail "the uninstaller exited with status $?"
wait_for "removal of $folder_win" gone "$folder"
wait_for "removal of the Start-menu entry" gone "$shortcut"
wait_for "removal of the uninstall key" eval '! registered'
after=$(snapshot)
[ "$before" = "$after" ] ||
  fail "the uninstaller left changes behind: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
pass "the uninstaller removed everything the installer had added"

# The clock task, chosen. Wine's Task Scheduler keeps a task's name but not its action, so the
# command is read from the definition the installer handed it.
[ -n "${QEV_WIN_SIM_PORT:-}" ] || { echo "installer-wine: no simulator: the clock task is not run"; exit 0; }
com=${QEV_WIN_SIM_PORT##*\\}
wine "$setup" /S /SYNCTIME "/PORT=$com" </dev/null >"$state/setup-task.out" 2>&1 ||
  fail "the installer with /SYNCTIME exited with status $?"
[ -e "$task" ] || fail "no task '$(basename "$task")' in Task Scheduler"
definition=$(iconv -f UTF-16 -t UTF-8 "$task_file" | tr -d '\r') || fail "no task definition $task_file"
field() { sed -n "s:.*<$1>\(.*\)</$1>.*:\1:p" <<<"$definition"; }
command=$(field Command)
arguments=$(field Arguments)
[ "$command" = "$folder_win\qevctl.exe" ] || fail "the task runs '$command'"
[ "$arguments" = "--port $com sync-time --if-drift 2" ] || fail "the task's arguments are '$arguments'"
grep -q '<BootTrigger>' <<<"$definition" && grep -q '<Interval>PT1H</Interval>' <<<"$definition" ||
  fail "the task does not run at start and every hour: $definition"
pass "the clock task is registered: '$command' $arguments, at start and every hour"

# The simulator keeps the host's local time; three hours ahead of it, the clock is that far off.
read -ra args <<<"$arguments"
ran=$(TZ=UTC-3 wine "$command" "${args[@]}" </dev/null 2>&1 | tr -d '\r') ||
  fail "the task's command exited with status $?: $ran"
grep -q '^synced: ' <<<"$ran" || fail "the task's command did not sync a clock 3 h off: $ran"
grep -q '^request 51' "$QEV_WIN_SIM_LOG" || fail "the simulator saw no clock write"
ran=$(TZ=UTC-3 wine "$command" "${args[@]}" </dev/null 2>&1 | tr -d '\r') ||
  fail "the task's command exited with status $? on a clock in step: $ran"
grep -q '^not synced: ' <<<"$ran" || fail "the task's command wrote a clock in step: $ran"
pass "the task's command set the clock 3 h off, read it back, and then left it alone"

wine "$folder/uninstall.exe" /S </dev/null >"$state/uninstall-task.out" 2>&1 ||
  fail "the uninstaller exited with status $?"
wait_for "removal of $folder_win" gone "$folder"
wait_for "removal of the clock task" gone "$task"
pass "the uninstaller removed the clock task and its definition"

# The health task, chosen: without a port the installer refuses before installing anything.
textfile="$drive_c/Program Files/windows_exporter/textfile_inputs"
prom="$textfile/qev-$com.prom"
prom_win="C:\\Program Files\\windows_exporter\\textfile_inputs\\qev-$com.prom"
if wine "$setup" /S /HEALTH </dev/null >"$state/setup-health-no-port.out" 2>&1; then
  fail "the installer took /HEALTH without a port"
fi
[ ! -e "$folder" ] && [ ! -e "$health_task" ] || fail "the refused install left files or a task"
pass "the health task without a port is refused, and nothing is installed"

wine "$setup" /S /HEALTH "/PORT=$com" </dev/null >"$state/setup-health.out" 2>&1 ||
  fail "the installer with /HEALTH exited with status $?"
[ -e "$health_task" ] || fail "no task '$(basename "$health_task")' in Task Scheduler"
definition=$(iconv -f UTF-16 -t UTF-8 "$folder/health-task.xml" | tr -d '\r') ||
  fail "no task definition $folder/health-task.xml"
command=$(field Command)
arguments=$(field Arguments)
health_args=(--port "$com" health --prometheus "$prom_win")
[ "$command" = "$folder_win\qevctl.exe" ] || fail "the health task runs '$command'"
[ "$arguments" = "--port $com health --prometheus \"$prom_win\"" ] ||
  fail "the health task's arguments are '$arguments'"
grep -q '<Interval>PT1M</Interval>' <<<"$definition" ||
  fail "the health task does not run every minute: $definition"
[ -d "$textfile" ] || fail "no textfile folder $textfile"
pass "the health task is registered: '$command' $arguments, every minute"

# The reading is taken whatever the television does (0, or 4 for one out of its schedule).
status=0
ran=$(wine "$command" "${health_args[@]}" </dev/null 2>&1 | tr -d '\r') || status=$?
[ "$status" -eq 0 ] || [ "$status" -eq 4 ] || fail "the health task's command exited with $status: $ran"
[ -f "$prom" ] || fail "the health task's command wrote no $prom: $ran"
grep -qE "^qev_up\{([^}]*,)?port=\"$com\"(,[^}]*)?\} 1\$" "$prom" ||
  fail "$prom does not tell the controller on $com answered: $(tr '\n' ';' <"$prom")"
grep -q '^# TYPE qev_up gauge' "$prom" || fail "$prom has no type line for qev_up"
ls "$textfile" | grep -vqxF "qev-$com.prom" && fail "a temporary file is left in $textfile: $(ls "$textfile")"
pass "the health task's command wrote qev-$com.prom, whole, into the textfile folder"

wine "$folder/uninstall.exe" /S </dev/null >"$state/uninstall-health.out" 2>&1 ||
  fail "the uninstaller exited with status $?"
wait_for "removal of $folder_win" gone "$folder"
wait_for "removal of the health task" gone "$health_task"
wait_for "removal of the health file" gone "$prom"
pass "the uninstaller removed the health task, its definition and its file"
