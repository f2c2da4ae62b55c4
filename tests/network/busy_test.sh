#!/usr/bin/env bash
# A server's sharing check arrives as EBUSY or ETXTBSY from open(2) (a
# Windows program's deny mode on an SMB share): injected here with strace on
# every open of the table, each is retried as a held table is and reported
# as "held by another program" once the wait is over; injected on the first
# attempts only, the open succeeds once they pass.
#   busy_test.sh STRBANK STRBANK_TEXT
set -uo pipefail
strbank=$1 text=$2
command -v strace >/dev/null || { echo "skipped: strace is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '\377\377\012first\0\0\0\0\0' >"$dir/t.tbl"
strace -o /dev/null true 2>/dev/null || { echo "skipped: strace cannot trace here"; exit 77; }

# LeakSanitizer cannot run under ptrace.
no_leak_check="ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
failed=0
fail() { echo "FAILED: $*"; failed=1; }
# Runs a program with error injected on every open of the table (or on the
# attempts WHEN names), the trace in $dir/trace.
injected() {
    local error=$1 when=$2
    shift 2
    strace -f -o "$dir/trace" -P "$dir/t.tbl" -E "$no_leak_check" -e trace=openat,open \
        -e inject=openat,open:error="$error"${when:+:when=$when} "$@"
}
attempts() { grep -c "= -1 $1" "$dir/trace"; }

for error in EBUSY ETXTBSY; do
    injected "$error" "" "$strbank" "$dir/t.tbl" -L1 >"$dir/out" 2>"$dir/err"; rc=$?
    [ $rc -eq 255 ] || fail "$error: strbank exit $rc"
    grep -qx "strbank: $dir/t.tbl: held by another program" "$dir/err" || fail "$error: strbank said $(cat "$dir/err")"
    [ "$(attempts "$error")" -eq 101 ] || fail "$error: $(attempts "$error") attempts, not the 101 of a held table"

    injected "$error" "" "$text" export "$dir/t.tbl" >/dev/null 2>"$dir/err"; rc=$?
    [ $rc -eq 1 ] || fail "$error: strbank-text exit $rc"
    grep -q "another program holds the table" "$dir/err" || fail "$error: strbank-text said $(cat "$dir/err")"
    [ "$(attempts "$error")" -gt 1 ] || fail "$error: strbank-text did not retry"

    injected "$error" 1..3 "$strbank" "$dir/t.tbl" -L1 >"$dir/out" 2>"$dir/err"; rc=$?
    [ $rc -eq 0 ] || fail "$error: strbank after three refusals: exit $rc, $(cat "$dir/err")"
    grep -q '^String #1: "first"' "$dir/out" || fail "$error: strbank printed $(cat "$dir/out")"
done

[ $failed -eq 0 ] && echo "passed"
exit $failed
