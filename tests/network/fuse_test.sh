#!/usr/bin/env bash
# A table reached through a real FUSE mount, bindfs over a scratch folder:
# strbank and strbank-text warn about it once per file system on standard
# error (standard output as ever), refuse it under STRBANK_NETWORK_LOCKS=refuse
# and make no file then, info names it, and a second path to the same file
# shows why: a writer holding the table through the mount does not keep out
# one that reaches it through the folder itself, as a writer on another
# machine would not be.
#   fuse_test.sh STRBANK STRBANK_TEXT HOLDER
# Exit 77 (skipped, with the reason) where FUSE cannot be mounted.
set -uo pipefail
strbank=$1 text=$2 holder=$3

command -v bindfs >/dev/null || { echo "skipped: bindfs is not installed"; exit 77; }
[ -c /dev/fuse ] || { echo "skipped: there is no /dev/fuse"; exit 77; }

dir=$(mktemp -d)
mounted=
# The mount goes in every path out, a sanitizer's abort included: a trap,
# not a destructor.
cleanup() {
    if [ -n "$mounted" ]; then
        fusermount -u "$dir/mnt" 2>/dev/null || umount -l "$dir/mnt" 2>/dev/null
    fi
    rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 1' INT TERM HUP
mkdir "$dir/src" "$dir/mnt"
if ! bindfs "$dir/src" "$dir/mnt" 2>"$dir/why"; then
    echo "skipped: FUSE cannot be mounted here: $(cat "$dir/why")"
    exit 77
fi
mounted=1

# LeakSanitizer cannot run under ptrace.
no_leak_check="ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
failed=0
fail() { echo "FAILED: $*"; failed=1; }

printf '\377\377\012first\0\0\0\0\0second\0\0\0\0' >"$dir/src/t.tbl"
want_out=$("$strbank" "$dir/src/t.tbl" -L1 2>/dev/null)

# Warned once for two opens of two tables on the mount; stdout unchanged.
cp "$dir/src/t.tbl" "$dir/src/u.tbl"
out=$("$strbank" "$dir/mnt/t.tbl" -L1 2>"$dir/err"); rc=$?
[ $rc -eq 0 ] || fail "strbank through the mount: exit $rc"
[ "$out" = "${want_out//$dir\/src/$dir/mnt}" ] || fail "strbank's output changed: $out"
grep -q "^strbank: warning: the locks of fuse.* at $dir/mnt ($dir/src) stay on this machine (locks do not leave this mount): writers on other machines are not kept out of its tables\$" "$dir/err" ||
    fail "no warning from strbank: $(cat "$dir/err")"
[ "$(grep -c warning "$dir/err")" -eq 1 ] || fail "strbank warned more than once: $(cat "$dir/err")"
"$text" export "$dir/mnt/t.tbl" >"$dir/exported" 2>"$dir/err" || fail "strbank-text export through the mount"
[ "$(grep -c "^strbank-text: warning: the locks of fuse" "$dir/err")" -eq 1 ] ||
    fail "strbank-text's warning: $(cat "$dir/err")"
"$text" export "$dir/src/t.tbl" 2>/dev/null | cmp -s - "$dir/exported" || fail "strbank-text export's output changed"

# Learnt once per file system: one fstatfs for the two opens of -L1, and the
# mount table read for the FUSE mount alone, never for the local disk.
if command -v strace >/dev/null && strace -o /dev/null true 2>/dev/null; then
    for where in src mnt; do
        strace -f -o "$dir/trace.$where" -e trace=fstatfs,open,openat -E "$no_leak_check" \
            "$strbank" "$dir/$where/t.tbl" -L1 >/dev/null 2>&1 || fail "strbank under strace ($where)"
        calls=$(grep -c '^[0-9]* *fstatfs(' "$dir/trace.$where")
        [ "$calls" -eq 1 ] || fail "$where: $calls fstatfs calls, not one"
    done
    grep -q mountinfo "$dir/trace.src" && fail "the mount table was read for a local disk"
    [ "$(grep -c mountinfo "$dir/trace.mnt")" -eq 1 ] || fail "the mount table was not read once for the FUSE mount"
else
    echo "(strace cannot trace here: the count of calls is not checked)"
fi

# allow: not a word.
STRBANK_NETWORK_LOCKS=allow "$strbank" "$dir/mnt/t.tbl" -L1 >/dev/null 2>"$dir/err" || fail "allow refused"
[ ! -s "$dir/err" ] || fail "allow still said: $(cat "$dir/err")"

# refuse: reads and writes refused, nothing made, info still reports.
before=$(od -c "$dir/src/t.tbl")
STRBANK_NETWORK_LOCKS=refuse "$strbank" "$dir/mnt/t.tbl" -L1 >"$dir/out" 2>"$dir/err"; rc=$?
[ $rc -eq 255 ] || fail "strbank under refuse: exit $rc"
grep -q "^Couldn't open/create '$dir/mnt/t.tbl'.\$" "$dir/out" || fail "strbank's refusal on stdout: $(cat "$dir/out")"
grep -q "^strbank: $dir/mnt/t.tbl: refused, as the locks stay on this machine: fuse.* at $dir/mnt ($dir/src); .*reaches other machines: no (locks do not leave this mount)\$" "$dir/err" ||
    fail "strbank's reason: $(cat "$dir/err")"
STRBANK_NETWORK_LOCKS=refuse "$strbank" "$dir/mnt/new.tbl" -A1 >/dev/null 2>&1
[ ! -e "$dir/src/new.tbl" ] || fail "strbank under refuse made a table"
printf '1 "x"\n' | STRBANK_NETWORK_LOCKS=refuse "$text" import "$dir/mnt/new.tbl" 2>/dev/null && fail "import under refuse made a table"
STRBANK_NETWORK_LOCKS=refuse "$text" set --create "$dir/mnt/new.tbl" 1 x 2>/dev/null && fail "set --create under refuse made a table"
[ -z "$(ls -A "$dir/src" | grep -v '^[tu].tbl$')" ] || fail "a refused command left a file: $(ls -A "$dir/src")"
printf '1 "x"\n' | STRBANK_NETWORK_LOCKS=refuse "$text" import "$dir/mnt/t.tbl" 2>"$dir/err"; rc=$?
[ $rc -eq 1 ] || fail "strbank-text import under refuse: exit $rc"
grep -q "refused, as the locks stay on this machine" "$dir/err" || fail "strbank-text's reason: $(cat "$dir/err")"
STRBANK_NETWORK_LOCKS=refuse "$text" set "$dir/mnt/t.tbl" 1 x >/dev/null 2>&1 && fail "set under refuse wrote"
[ "$(od -c "$dir/src/t.tbl")" = "$before" ] || fail "the table changed under refuse"
info=$(STRBANK_NETWORK_LOCKS=refuse "$text" info "$dir/mnt/t.tbl" 2>/dev/null) || fail "info under refuse"
grep -q "^sharing: fuse.* at $dir/mnt ($dir/src); open-file-description locks; reaches other machines: no (locks do not leave this mount)\$" <<<"$info" ||
    fail "info's sharing line: $info"
STRBANK_NETWORK_LOCKS=nonsense "$text" info "$dir/mnt/t.tbl" >/dev/null 2>&1; rc=$?
[ $rc -eq 2 ] || fail "a setting of no meaning: exit $rc"

# Python: a warning of its own category, once per file system; an error
# where the filter makes it one, the table let go then.
if [ -n "${STRBANK_PYTHON:-}" ]; then
    "$STRBANK_PYTHON" - "$dir/mnt/t.tbl" "$dir/src/t.tbl" <<'PYTHON' || fail "Python's warning"
import sys, warnings
import strbank
mounted, local = sys.argv[1], sys.argv[2]
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    for path in (mounted, mounted, local):
        with strbank.Table.open(path) as table:
            assert table.records[0] == b"first", table.records
assert [w.category for w in caught] == [strbank.NetworkLocksWarning], caught
assert "locks do not leave this mount" in str(caught[0].message), caught[0].message
PYTHON
fi

# Why: held deny-all through the mount, the table is busy through the mount
# and open to a writer through the folder itself.
coproc HOLDER { "$holder" sh "$dir/mnt/t.tbl" 0x8004 0x180; }
holder_pid=$HOLDER_PID holder_out=${HOLDER[0]} holder_in=${HOLDER[1]}
read -r status <&"$holder_out"
[ "${status%% *}" = held ] || fail "the holder could not hold the table: $status"
"$strbank" "$dir/mnt/t.tbl" -L1 >/dev/null 2>"$dir/err"; rc=$?
[ $rc -eq 255 ] && grep -q "held by another program" "$dir/err" ||
    fail "through the same mount the hold is seen: exit $rc, $(cat "$dir/err")"
"$strbank" "$dir/src/t.tbl" -L1 >/dev/null 2>"$dir/err"; rc=$?
[ $rc -eq 0 ] || fail "through the other path the hold should not be seen (the lock does not leave the mount): exit $rc"
exec {holder_in}>&-
wait "$holder_pid"

[ $failed -eq 0 ] && echo "passed"
exit $failed
