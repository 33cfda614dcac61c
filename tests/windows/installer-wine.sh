#!/usr/bin/env bash
# The Windows installer under Wine, as a user's silent install would run it:
#   installer-wine.sh SETUP.exe FILE_VERSION.exe STATE_DIR
# Installs with /S; the programs, the uninstaller, the Start-menu entry and the entry in the list
# of installed programs must be there, with the version in the installer's and the program's
# file properties; the program started from its Start-menu entry shows its window on the
# virtual display QEV_WIN_DISPLAY and closes from its menu; the uninstaller, run in place as a
# script would (/S _?=folder), has removed everything, itself and its folder included, when it
# returns, leaving the program folders and the registry as they were before. On a Windows that
# is not Russian the installer speaks English: its entries are named in English. /PATH puts the
# program folder on the system PATH, and uninstalling takes it off again. WINEPREFIX names the
# prefix.
# The clock task is made only when chosen (/SYNCTIME, /PORT=COMn): run through with-sim.sh, its
# command, as the installer handed it to Task Scheduler, then runs under Wine against the
# simulator, in a time zone three hours from the simulator's, and must set the clock and say so
# in its log.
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
title_en="QEV CEC RTC configuration"
drive_c="$WINEPREFIX/drive_c"
folder="$drive_c/Program Files/QEV CEC RTC"
folder_win='C:\Program Files\QEV CEC RTC'
menu="$drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs"
shortcut="$menu/$title.lnk"
key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\qev-config'
task="$drive_c/windows/system32/tasks/QEV CEC RTC clock"
task_file="$folder/sync-time-task.xml"
sync_log="$drive_c/ProgramData/QEV CEC RTC/sync-time.log"
environment='HKLM\SYSTEM\CurrentControlSet\Control\Session Manager\Environment'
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
# The system PATH as the registry holds it.
system_path() {
  wine reg query "$environment" /v Path 2>/dev/null | tr -d '\r' |
    awk '$1 == "Path" { $1 = ""; $2 = ""; sub(/^ +/, ""); print }'
}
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
quiet="\"$folder_win\\uninstall.exe\" /S _?=$folder_win"
[ "$(value_of QuietUninstallString)" = "$quiet" ] ||
  fail "QuietUninstallString is '$(value_of QuietUninstallString)', not '$quiet'"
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
wine start "$(winepath -w "$shortcut")" </dev/null >"$state/program.out" 2>&1 ||
  fail "the Start-menu entry did not start (status $?): $(tr '\n' ' ' <"$state/program.out")"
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

# The uninstall a script runs, the list of installed programs' quiet one: in place, so that it
# returns only once it is done. Everything must be gone when it returns, with no wait.
# The folder after _?= is the command line's rest, unquoted, as the uninstaller reads it: given
# word by word, Wine joins the words with spaces and quotes none.
read -ra in_place <<<"_?=$folder_win"
wine "$folder/uninstall.exe" /S "${in_place[@]}" </dev/null >"$state/uninstall.out" 2>&1 ||
  fail "the uninstaller exited with status $?"
# Windows lets the running uninstaller move itself out of the folder; Wine refuses even that,
# so here its own file (and with it the folder) may only be queued for the next start, which
# wineboot -r then is. Everything else must be gone at once.
left=$(ls -A "$folder" 2>/dev/null || true)
[ -z "$left" ] || [ "$left" = uninstall.exe ] ||
  fail "the uninstaller returned with files still in $folder_win: $(tr '\n' ' ' <<<"$left")"
gone "$shortcut" || fail "the uninstaller returned with the Start-menu entry still there"
registered && fail "the uninstaller returned with the uninstall key still there"
if [ -n "$left" ]; then
  wine reg query 'HKLM\System\CurrentControlSet\Control\Session Manager' /v \
    PendingFileRenameOperations 2>/dev/null | tr -d '\r' | grep -qF "$folder_win\uninstall.exe" ||
    fail "the uninstaller left itself in $folder_win without queueing its removal"
  wine wineboot -r </dev/null >>"$state/uninstall.out" 2>&1
  gone "$folder" || fail "$folder_win is still there after the next start: $(ls -A "$folder")"
  echo "installer-wine: Wine refuses to move a running program: the uninstaller's own file went at the next start"
fi
after=$(snapshot)
[ "$before" = "$after" ] ||
  fail "the uninstaller left changes behind: $(diff <(echo "$before") <(echo "$after") | tr '\n' ' ')"
pass "the uninstaller run in place had removed everything but its own running file when it returned"

# Where Windows is not Russian, the installer speaks English; /PATH puts the program folder on
# the system PATH, and the uninstaller (here the plain /S, which copies itself away and returns
# at once) takes it off again.
path_before=$(system_path)
LANG=en_US.UTF-8 wine "$setup" /S /PATH </dev/null >"$state/setup-english.out" 2>&1 ||
  fail "the installer in English exited with status $?"
[ -f "$menu/$title_en.lnk" ] || fail "no Start-menu entry '$title_en' on an English Windows: $(ls "$menu")"
[ ! -e "$shortcut" ] || fail "the Russian Start-menu entry on an English Windows"
[ "$(value_of DisplayName)" = "$title_en" ] || fail "DisplayName is '$(value_of DisplayName)' in English"
pass "on an English Windows the installer names its entries '$title_en'"
[ "$(system_path)" = "$path_before;$folder_win" ] ||
  fail "the system PATH is '$(system_path)' after /PATH, not '$path_before;$folder_win'"
pass "/PATH added $folder_win to the system PATH"
wine "$folder/uninstall.exe" /S </dev/null >"$state/uninstall-english.out" 2>&1 ||
  fail "the uninstaller exited with status $?"
wait_for "removal of $folder_win" gone "$folder"
wait_for "removal of the uninstall key" eval '! registered'
[ "$(system_path)" = "$path_before" ] ||
  fail "the system PATH is '$(system_path)' after uninstalling, not '$path_before'"
gone "$menu/$title_en.lnk" || fail "the English Start-menu entry is left"
[ "$before" = "$(snapshot)" ] || fail "the English install left changes behind"
pass "the uninstaller took $folder_win off the system PATH and removed the English entries"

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
[ "$command" = "$folder_win\sync-time-task.cmd" ] || fail "the task runs '$command'"
[ "$arguments" = "--port $com sync-time --if-drift 2" ] || fail "the task's arguments are '$arguments'"
grep -q '<BootTrigger>' <<<"$definition" && grep -q '<Interval>PT1H</Interval>' <<<"$definition" ||
  fail "the task does not run at start and every hour: $definition"
pass "the clock task is registered: '$command' $arguments, at start and every hour"

# The simulator keeps the host's local time; three hours ahead of it, the clock is that far off.
read -ra args <<<"$arguments"
# What qevctl printed goes to the task's log, after each run's time and command.
TZ=UTC-3 wine "$command" "${args[@]}" </dev/null >"$state/task-run.out" 2>&1 ||
  fail "the task's command exited with status $?: $(cat "$state/task-run.out")"
ran=$(tr -d '\r' <"$sync_log") || fail "the task wrote no log $sync_log"
grep -q '^synced: ' <<<"$ran" || fail "the task's log tells no sync of a clock 3 h off: $ran"
grep -q "qevctl $arguments\$" <<<"$ran" || fail "the task's log does not name the run: $ran"
grep -q '^request 51' "$QEV_WIN_SIM_LOG" || fail "the simulator saw no clock write"
TZ=UTC-3 wine "$command" "${args[@]}" </dev/null >"$state/task-run-2.out" 2>&1 ||
  fail "the task's command exited with status $? on a clock in step"
ran=$(tr -d '\r' <"$sync_log")
grep -q '^not synced: ' <<<"$ran" || fail "the task's log tells no second run on a clock in step: $ran"
[ "$(grep -c '^synced: ' <<<"$ran")" -eq 1 ] || fail "the task wrote a clock in step: $ran"
pass "the task's command set the clock 3 h off, then left it alone, both told in its log"

wine "$folder/uninstall.exe" /S </dev/null >"$state/uninstall-task.out" 2>&1 ||
  fail "the uninstaller exited with status $?"
wait_for "removal of $folder_win" gone "$folder"
wait_for "removal of the clock task" gone "$task"
wait_for "removal of the task's log" gone "$sync_log"
pass "the uninstaller removed the clock task, its definition and its log"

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
