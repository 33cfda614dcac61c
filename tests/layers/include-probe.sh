#!/bin/sh
# include-probe.sh sees|blind HEADER COMPILER ROOT...
# Compiles a file that includes HEADER with only the include roots given. "sees": it must
# compile. "blind": it must fail, and fail because HEADER was not found, not for another reason.
set -u
mode="$1" header="$2" compiler="$3"
shift 3
flags=""
for root in "$@"; do flags="$flags -I$root"; done
# shellcheck disable=SC2086
output=$(printf '#include "%s"\n' "$header" | "$compiler" -std=c++20 -fsyntax-only -x c++ $flags - 2>&1)
status=$?
case "$mode" in
  sees)
    [ $status -eq 0 ] && exit 0
    printf 'expected %s to be found:\n%s\n' "$header" "$output" >&2
    exit 1 ;;
  blind)
    if [ $status -ne 0 ] && printf '%s' "$output" | grep -Eq "$header'?(: No such file| file not found)"; then
      exit 0
    fi
    printf 'expected %s not to be found:\n%s\n' "$header" "$output" >&2
    exit 1 ;;
esac
echo "include-probe.sh: unknown mode $mode" >&2
exit 2
