#!/bin/sh
# Runs a Windows program under Wine for CTest (the test emulator of the MinGW
# build): wine-run.sh WINE PROGRAM [ARGS...]. It runs the program again, up to
# twice, when Wine itself failed, and never when the program did. Two
# failures are Wine's own, and each shows in a way our programs never do:
# - under load Wine now and then ends a process in its start-up, before any
#   of the program's code ran: a failing exit with not one byte on standard
#   output or standard error (the test program prints its first line at once);
# - at exit, glibc's loader may assert while Wine's threads still load or
#   unload libraries ("Inconsistency detected by ld.so: dl-fini.c"), after the
#   program's own output is complete; a run in which a test failed is not
#   repeated for it.
# Every other failure, and every run's exit code, is passed on as it is. The
# output is held until the run ends, so that a discarded run shows nothing.
wine=$1
shift
dir=$(mktemp -d "${TMPDIR:-/tmp}/wine-run.XXXXXX") || exit 125
trap 'rm -rf "$dir"' EXIT
attempt=1
while :; do
    "$wine" "$@" >"$dir/out" 2>"$dir/err"
    code=$?
    reason=
    if [ "$code" -ne 0 ]; then
        if [ ! -s "$dir/out" ] && [ ! -s "$dir/err" ]; then
            reason="it ended with exit code $code before the program wrote anything"
        elif grep -q '^Inconsistency detected by ld\.so: dl-fini\.c' "$dir/err" "$dir/out" &&
            ! grep -q '^\[  FAILED  \]' "$dir/out"; then
            reason="glibc's loader asserted in Wine's exit"
        fi
    fi
    if [ -z "$reason" ] || [ "$attempt" -ge 3 ]; then
        break
    fi
    echo "wine-run.sh: Wine failed ($reason); running $(basename "$1") again" >>"$dir/notes"
    attempt=$((attempt + 1))
done
cat "$dir/out"
[ -f "$dir/notes" ] && cat "$dir/notes" >&2
cat "$dir/err" >&2
exit "$code"
