#!/usr/bin/env bash
# The window under Wine on the virtual X display QEV_WIN_DISPLAY, driven with real key and
# mouse events (xdotool, through the X server), against the host's simulator that with-sim.sh
# serves on COM103 (its request trace in QEV_WIN_SIM_LOG):
#   window-wine.sh probe PROBE.exe     the window with its observer: every check
#   window-wine.sh program PROGRAM.exe [SHOT.png]
#                                      the shipped program, seen from outside: what reaches the
#                                      device, its windows, its exit; SHOT gets its picture
#   window-wine.sh english PROGRAM.exe [SHOT.png]
#                                      the shipped program in an English locale: its English
#                                      title, Search by keyboard, the menu by its mnemonics
#                                      (Alt+C, X); SHOT gets its picture
# Each wait waits for the thing itself, with a generous bound.
set -euo pipefail
mode=$1 exe=$2 shot=${3:-}
: "${QEV_WIN_DISPLAY:?run through scripts/test-windows, which starts the virtual display}"
: "${QEV_WIN_SIM_LOG:?run through with-sim.sh}"
export DISPLAY=$QEV_WIN_DISPLAY
state=$(dirname "$QEV_WIN_SIM_LOG")
out="$state/$mode.out"
title="Конфигурация контроллера QEV CEC RTC"
connected="Установлено соединение с устройством"
bound=60

wine "$exe" </dev/null >"$out" 2>"$state/$mode.err" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT

fail() {
  echo "window-wine $mode: FAILED: $*" >&2
  echo "--- the program's last reports:" >&2
  tail -n 15 "$out" >&2
  echo "--- the device's last requests:" >&2
  grep -a '^request' "$QEV_WIN_SIM_LOG" | tail -n 8 >&2
  exit 1
}
pass() { echo "window-wine $mode: ok: $*"; }

# Polls CONDITION (a command) every 0.1 s until it holds; fails with WHAT after the bound.
wait_for() {
  local what=$1
  shift
  local deadline=$((SECONDS + bound))
  until "$@"; do
    kill -0 "$pid" 2>/dev/null || fail "the program ended while waiting for $what"
    [ $SECONDS -lt $deadline ] || fail "no $what within ${bound}s"
    sleep 0.1
  done
}

# The probe's latest report of KEY.
value() { grep -a "^$1 " "$out" | tail -n 1 | cut -d' ' -f$(($(wc -w <<<"$1") + 1))- || true; }
is() { [ "$(value "$1")" = "$2" ]; }
isnt() { [ "$(value "$1")" != "$2" ]; }
reported() { [ -n "$(value "$1")" ]; }
await() { wait_for "$1 '$2' (it is '$(value "$1")')" is "$1" "$2"; }

requests() { grep -a '^request ' "$QEV_WIN_SIM_LOG" | cut -d' ' -f2- || true; }
has_request() { requests | grep -q "^$1"; }
count_requests() { requests | grep -c "^$1" || true; }
more_requests() { [ "$(count_requests "$1")" -gt "$2" ]; }
await_request() { wait_for "request $1 at the device" has_request "$1"; }

key() { xdotool key --delay 80 "$@"; }
typed() { xdotool type --delay 80 "$1"; }
click() {
  local at
  at=$(value "at $1")
  [ -n "$at" ] || fail "no place reported for $1"
  # shellcheck disable=SC2086
  xdotool mousemove $at click 1
}

# While connected, the window posts a refresh (clock 'P', then status 'Y') every second into
# the controller's one-slot mailbox, and a day written while it is busy is refused. A key that
# leaves an edited day is pressed once a refresh has reached the device and its answer has had
# time to come back, well before the next refresh a second later, so the write finds the
# mailbox empty.
after_refresh() {
  local seen
  seen=$(count_requests 59)
  wait_for "a status refresh at the device" more_requests 59 "$seen"
  sleep 0.3
}

# Each day left schedules a reload of the whole grid from the controller two ticks later, which
# rewrites what is being typed; edits start once three ticks have passed.
grid_reloaded() {
  local seen
  seen=$(count_requests 59)
  wait_for "three refresh ticks" more_requests 59 $((seen + 2))
}

# With no window manager, a window gets the keyboard when it is clicked, also after a box of
# its own has closed. The status bar, at the window's bottom edge, takes no focus itself.
click_status_bar() {
  local HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove --window "$id" 20 $((HEIGHT - 6)) click 1
}

# Alt pressed and released on its own, as a user does to reach the menu bar.
menu_key() {
  xdotool keydown alt
  sleep 0.1
  xdotool keyup alt
  sleep 0.1
}

window_id() { xdotool search --onlyvisible --name "^$1\$" 2>/dev/null || true; }
windows_named() { [ "$(window_id "$1" | wc -l)" -eq "$2" ]; }

screenshot() {
  local id
  id=$(window_id "$title" | head -n 1)
  xwd -silent -id "$id" | xwdtopnm 2>/dev/null | pnmtopng >"$1"
  pass "picture of the window in $1"
}

# After Управление → Выход: the program ends (the worker's 1000 ms bound, then Wine's own
# teardown) with status 0.
await_exit() {
  local start=$SECONDS
  local deadline=$((SECONDS + bound))
  while kill -0 "$pid" 2>/dev/null; do
    [ $SECONDS -lt $deadline ] || fail "the program still runs ${bound}s after Выход"
    sleep 0.1
  done
  local status=0
  wait "$pid" || status=$?
  [ $status -eq 0 ] || fail "the program exited with status $status"
  pass "Выход closed the program within $((SECONDS - start + 1)) s"
}

case "$mode" in
probe)
  await focus portField
  await status "Нет подключения к устройству"
  await missing "-"
  # With no window manager, a window gets the keyboard when it is clicked: the status bar
  # takes no focus, so the port combo keeps it.
  click statusBar
  await focus portField
  pass "started with the focus on the port combo and every caption drawable in $(value font)"

  key Tab
  await focus connectButton
  key Tab
  await focus searchButton
  key space
  await status "$connected"
  await name "QEV CEC RTC Wn32"
  await cec "4/HDMI1"
  await missing "-"
  await port "COM103"
  await ports "COM103"
  await connections 1
  pass "Автопоиск connected on COM103: name, CEC settings, status bar, the port shown as COM103"

  # The port typed as people write it, in any case, opens \\.\COM103.
  click portField
  await focus portField
  key ctrl+a
  typed "com103"
  await edit "com103"
  key Return
  await connections 2
  await status "$connected"
  await port "COM103"
  pass "com103 typed and Enter connected again, and the field shows COM103"
  key Tab
  await focus connectButton
  key Tab
  await focus searchButton

  order=(syncClockButton cecAddressField tvInputField dailyPowerOnField dailyPowerOffField)
  for day in monday tuesday wednesday thursday friday saturday sunday; do
    order+=("${day}PowerOnField" "${day}PowerOffField")
  done
  order+=(tvOnButton tvOffButton tvStatusButton portField connectButton searchButton)
  for name in "${order[@]}"; do
    key Tab
    await focus "$name"
  done
  pass "Tab visits every control in the Linux window's order"
  grid_reloaded

  click mondayPowerOnField
  await focus mondayPowerOnField
  key ctrl+a
  typed "7:15"
  await edit "7:15"
  after_refresh
  key Tab
  await focus mondayPowerOffField
  await_request "53 01 80 0f 07"
  pass "Monday on at 7:15, left by Tab, reached the device"
  grid_reloaded

  # Leaving rules: opening the combo's own list and another window taking the focus are not
  # leaving; Tab afterwards is. Only then may 07:30 reach the device.
  key shift+Tab
  await focus mondayPowerOnField
  grid_reloaded
  key ctrl+a
  typed "7:30"
  await edit "7:30"
  key alt+Down
  wait_for "the combo's list open" isnt popup "-"
  key Escape
  await popup "-"
  await focus mondayPowerOnField
  click "menu:&Справка"
  wait_for "the Справка menu open" reported "at item:&О программе..."
  click "item:&О программе..."
  await box "О программе|$title\n\nВерсия A0.1\n\nQEV CEC RTC project, 2024\n\nhttps://example.org/qev-cec-rtc"
  pass "Справка → О программе... shows the About box"
  key Return
  await box "-"
  await focus mondayPowerOnField
  [ "$(count_requests "53 01 80 1e 07")" -eq 0 ] ||
    fail "07:30 was sent before the combo was left"
  after_refresh
  key Tab
  await focus mondayPowerOffField
  await_request "53 01 80 1e 07"
  pass "neither the combo's own list nor the About box left the combo; Tab did"
  grid_reloaded

  key shift+Tab
  await focus mondayPowerOnField
  grid_reloaded
  key ctrl+a
  typed "abc"
  await edit "abc"
  key Tab
  await box "$title|'abc' is not a valid time."
  await missing "-"
  key Return
  await box "-"
  pass "'abc' brought up the error box with the program's title"

  click "menu:&Управление"
  wait_for "the Управление menu open" reported "at item:&Выход"
  click "item:&Выход"
  await_exit
  ;;
program)
  wait_for "the window '$title'" windows_named "$title" 1
  id=$(window_id "$title")
  click_status_bar
  # The focus is on the port combo at start: Tab, Tab reaches Автопоиск.
  key Tab Tab space
  await_request 58
  await_request "52 00"
  wait_for "the week read" has_request "52 06"
  pass "Автопоиск found the device and read it"
  # Three refreshes after the read, everything read is on screen.
  grid_reloaded
  [ -z "$shot" ] || screenshot "$shot"

  # From Автопоиск, six Tabs reach Monday's power-on combo (the order the probe checks).
  key Tab Tab Tab Tab Tab Tab
  grid_reloaded
  key ctrl+a
  typed "7:15"
  after_refresh
  key Tab
  await_request "53 01 80 0f 07"
  pass "Monday on at 7:15, typed and left, reached the device"
  grid_reloaded

  key shift+Tab
  grid_reloaded
  key ctrl+a
  typed "abc"
  key Tab
  wait_for "the error box, a second window titled '$title'" windows_named "$title" 2
  key Return
  wait_for "the error box to close" windows_named "$title" 1
  click_status_bar
  pass "'abc' brought up a box with the program's title"

  # The menu by keyboard: Alt alone selects the menu bar, Right moves to Справка, Down opens it
  # on its first item. On Windows, Qt titles a box whose title is not the program's
  # "TITLE - program's title".
  menu_key
  key Right Down Return
  wait_for "the About box" windows_named "О программе - $title" 1
  key Return
  wait_for "the About box to close" windows_named "О программе - $title" 0
  click_status_bar
  pass "Справка → О программе... opened and closed the About box"

  # Down opens Управление; D, the key of В in the Russian layout, picks its Выход, the last.
  menu_key
  key Down d
  await_exit
  ;;
english)
  title="QEV CEC RTC controller configuration"
  wait_for "the window '$title'" windows_named "$title" 1
  id=$(window_id "$title")
  click_status_bar
  # The port field has the focus: Tab, Tab reaches Search.
  key Tab Tab space
  await_request 58
  wait_for "the week read" has_request "52 06"
  pass "Search found the device and read it"
  grid_reloaded
  [ -z "$shot" ] || screenshot "$shot"
  # Control → Exit by their mnemonics.
  key alt+c
  sleep 0.5
  key x
  await_exit
  ;;
*)
  echo "usage: window-wine.sh probe|program|english PROGRAM.exe [SHOT.png]" >&2
  exit 2
  ;;
esac
