#!/bin/sh
# request-rules-probe.sh compiles|refused SOURCE COMPILER [DEFINE] -- ROOT...
# Compiles SOURCE with only the include roots given. "compiles": it must. "refused": it must
# fail, and fail because a request type does not declare its rules, not for another reason.
set -u
mode="$1" source="$2" compiler="$3"
shift 3
define=""
if [ "$1" != "--" ]; then define="-D$1"; shift; fi
shift
flags=""
for root in "$@"; do flags="$flags -I$root"; done
# shellcheck disable=SC2086
output=$("$compiler" -std=c++20 -fsyntax-only $define $flags "$source" 2>&1)
status=$?
case "$mode" in
  compiles)
    [ $status -eq 0 ] && exit 0
    printf 'expected %s to compile:\n%s\n' "$source" "$output" >&2
    exit 1 ;;
  refused)
    if [ $status -ne 0 ] && printf '%s' "$output" | grep -q "CPostedRequest"; then exit 0; fi
    printf 'expected %s to be refused for a missing rule:\n%s\n' "$source" "$output" >&2
    exit 1 ;;
esac
echo "request-rules-probe.sh: unknown mode $mode" >&2
exit 2
