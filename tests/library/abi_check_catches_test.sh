#!/usr/bin/env bash
# The ABI check itself: a library that exports one name too many, and one
# that lacks a declared name, must both fail it, naming the name.
#   abi_check_catches_test.sh ABI_CHECK CC HEADER
set -uo pipefail
check=$1 cc=$2 header=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# Every name the header declares, each made a function, plus the leak.
names=$(bash "$check" --declared "$header")
build() {  # output, names...
    local out=$1
    shift
    : >"$work/lib.c"
    for n in "$@"; do echo "void $n(void) {}" >>"$work/lib.c"; done
    # A C library needs libstdc++ only to pass the check's run-time test.
    "$cc" -shared -fPIC -o "$out" "$work/lib.c" -Wl,-soname,libfake.so.1 -Wl,--no-as-needed -lstdc++
}

build "$work/leak.so" $names table_internal_helper
if out=$(bash "$check" "$work/leak.so" libfake.so.1 "$header"); then
    echo "a leaked name passed the check"; status=1
elif ! grep -q 'declared in no public header: table_internal_helper' <<<"$out"; then
    echo "the leak was not named:"; echo "$out"; status=1
fi

missing=$(head -n 1 <<<"$names")
build "$work/missing.so" $(tail -n +2 <<<"$names")
if out=$(bash "$check" "$work/missing.so" libfake.so.1 "$header"); then
    echo "a missing name passed the check"; status=1
elif ! grep -q "declared but not exported: $missing" <<<"$out"; then
    echo "the missing name was not named:"; echo "$out"; status=1
fi

build "$work/whole.so" $names
out=$(bash "$check" "$work/whole.so" libfake.so.1 "$header") || { echo "a sound library failed:"; echo "$out"; status=1; }
exit $status
