#!/bin/sh
# with-atspi.sh PROGRAM [ARGS...]: runs PROGRAM on a virtual X display with an accessibility bus
# of its own, as a screen reader's desktop has, so that the window's accessibility events are
# delivered. Run inside dbus-run-session.
set -eu
# The bus's socket lives in the runtime directory: one of its own, so that runs side by side
# (another user's, another checkout's) never share a bus.
XDG_RUNTIME_DIR=$(mktemp -d "${TMPDIR:-/tmp}/qev-atspi.XXXXXX")
export XDG_RUNTIME_DIR
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
launcher=$!
trap 'kill "$launcher" 2>/dev/null || true; rm -rf "$XDG_RUNTIME_DIR"' EXIT
# The bus is there once it tells its address; give it at most 10 s.
tries=0
until dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus \
      org.a11y.Bus.GetAddress >/dev/null 2>&1; do
  tries=$((tries + 1))
  if [ "$tries" -gt 100 ]; then
    echo "with-atspi: the accessibility bus did not start" >&2
    exit 1
  fi
  sleep 0.1
done
# The test starts its listener with QProcess, whose child ThreadSanitizer would stop as it
# prepares the exec: in a ThreadSanitizer build the child is let go on to its exec.
TSAN_OPTIONS="${TSAN_OPTIONS:-} die_after_fork=0"
export TSAN_OPTIONS
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 QT_QPA_PLATFORM=xcb \
  xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$@"
