#!/usr/bin/env bash
# The ABI of libstrbank.so against the baseline committed in abi/: the
# library of the release that baseline describes, as programs built against
# it see it. docs/abi.md says what is promised and when to update.
#
#   .ci/abi.sh            check this tree's library against abi/ (the abi stage)
#   .ci/abi.sh --update   write abi/ from this tree's library, on purpose
#
# Both build the `abi` preset (optimised, with debug information, source
# paths made relative) in build/abi, or in $STRBANK_ABI_BUILD. The check
# fails on:
#   - a symbol of the baseline that is gone, that changed kind (function or
#     data), or whose data object changed size;
#   - a symbol the baseline lacks (run --update once the addition is meant);
#   - any change abidiff reports between the baseline's description and this
#     library's: its ABI-change bit as well as its incompatible-change bit,
#     so that a grown exported array or a struct with a new member fails;
#   - the C program kept with the baseline, built against the baseline's
#     headers, no longer running against this library as it did.
# abidw needs the debug information: without it abidiff sees no layout of
# exported data and reports nothing at all.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
mode=check
case ${1:-} in
"") ;;
--update) mode=update ;;
*)
    echo "usage: .ci/abi.sh [--update]" >&2
    exit 2
    ;;
esac
for tool in abidw abidiff nm cc; do
    command -v "$tool" >/dev/null 2>&1 ||
        { echo "abi: $tool is missing (apt-get install abigail-tools binutils gcc)" >&2; exit 2; }
done

baseline=$src/abi
build=${STRBANK_ABI_BUILD:-$src/build/abi}
work=$(mktemp -d "${TMPDIR:-/tmp}/strbank-abi.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "-- building the library with debug information ($build)"
cmake --preset abi -B "$build" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; exit 1; }
cmake --build "$build" --target strbank_shared >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
version=$(sed -n 's/^project(strbank VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
abi_version=${version%.*}
library=$build/libstrbank.so.$version
[ -f "$library" ] || { echo "abi: no $library" >&2; exit 1; }

# The public headers, as CMakeLists.txt lists them, in their installed layout.
headers=$(sed -n '/^set(STRBANK_PUBLIC_HEADERS/,/)/p' CMakeLists.txt |
    sed 's/^set(STRBANK_PUBLIC_HEADERS//; s/)//' | tr -s ' \n' '\n' | grep '\.h$')
[ -n "$headers" ] || { echo "abi: no public headers found in CMakeLists.txt" >&2; exit 1; }
mkdir -p "$work/include/strbank"
for h in $headers; do
    mkdir -p "$work/include/strbank/$(dirname "$h")"
    cp "src/$h" "$work/include/strbank/$h"
done

# abidw's description, limited to the types the public headers define (the
# types inside that exported ones only point to are then opaque), without
# paths of this machine.
describe() {  # library, header directory
    abidw --no-corpus-path --no-comp-dir-path --no-show-locs \
        --headers-dir "$2" --drop-private-types "$1"
}
# One line per exported symbol: its kind and, for data, its size in bytes
# (the size of a function's code is no part of the interface).
symbols() {  # library
    echo "# strbank $version: libstrbank.so.$abi_version, exported symbols (name kind size)"
    local address size type name
    nm -D --defined-only -S "$1" | while read -r address size type name; do
        [ -n "$name" ] && [ "$type" != A ] || continue
        case $type in
        [TtWwiI]) echo "${name%%@*} function -" ;;
        *) echo "${name%%@*} object $((16#$size))" ;;
        esac
    done | LC_ALL=C sort -u
}

describe "$library" "$work/include/strbank" >"$work/current.abi"
symbols "$library" >"$work/current.symbols"

write_baseline() {
    rm -rf "$baseline/include" "$baseline/program"
    mkdir -p "$baseline/program"
    cp -r "$work/include" "$baseline/include"
    cp "$work/current.abi" "$baseline/libstrbank.abi"
    cp "$work/current.symbols" "$baseline/symbols.txt"
    cp examples/legacy/legacy.c "$baseline/program/legacy.c"
    cp examples/legacy/expected.txt "$baseline/program/expected.txt"
    echo "-- abi/ now describes this tree's library ($(grep -vc '^#' "$baseline/symbols.txt") symbols)"
    git -C "$src" status --short -- abi 2>/dev/null || true
}
if [ ! -f "$baseline/libstrbank.abi" ] || [ ! -f "$baseline/symbols.txt" ]; then
    [ "$mode" = update ] || { echo "abi: no baseline in $baseline (make one with .ci/abi.sh --update)" >&2; exit 1; }
    write_baseline
    exit 0
fi
base_version=$(sed -n 's/^# strbank \([0-9.]*\):.*/\1/p' "$baseline/symbols.txt")
base_abi=$(sed -n 's/.*libstrbank\.so\.\([0-9.]*\),.*/\1/p' "$baseline/symbols.txt")

# Every difference but an added symbol is a break; added ones are counted apart.
breaks=0 added=0
fail() {
    echo "FAIL: $*"
    breaks=$((breaks + 1))
}

echo "-- exported symbols against abi/symbols.txt (strbank $base_version, libstrbank.so.$base_abi)"
while read -r name kind size; do
    now=$(grep -m1 "^$name " "$work/current.symbols" | cut -d' ' -f2-) || true
    if [ -z "$now" ]; then
        fail "removed: $name"
    elif [ "$now" != "$kind $size" ]; then
        fail "changed: $name was $kind $size, is now $now"
    fi
done < <(grep -v '^#' "$baseline/symbols.txt")
while read -r name kind size; do
    if ! grep -q "^$name " "$baseline/symbols.txt"; then
        if [ "$size" = - ]; then echo "ADDED: $name ($kind)"; else echo "ADDED: $name ($kind of $size bytes)"; fi
        added=$((added + 1))
    fi
done < <(grep -v '^#' "$work/current.symbols")

echo "-- abidiff abi/libstrbank.abi against this library"
# Bit 1 an error, 2 a usage error, 4 a change of the ABI, 8 an incompatible
# one. Added symbols set bit 4 too: they are left out here and counted above.
status=0
abidiff --no-added-syms "$baseline/libstrbank.abi" "$work/current.abi" >"$work/abidiff.txt" 2>&1 || status=$?
if [ "$status" -ne 0 ]; then
    sed 's/^/   /' "$work/abidiff.txt"
    if ((status & 8)); then
        fail "abidiff: an incompatible change of the ABI"
    elif ((status & 4)); then
        fail "abidiff: a change of the ABI"
    else
        fail "abidiff failed (exit status $status)"
    fi
fi

echo "-- the baseline's C program, built against its headers, run against this library"
if [ -f "$baseline/program/legacy.c" ]; then
    if cc -std=c99 -I"$baseline/include" "$baseline/program/legacy.c" -o "$work/legacy" \
        -L"$build" -l:"libstrbank.so.$abi_version" -Wl,-rpath,"$build" 2>"$work/cc.log"; then
        mkdir "$work/run"
        got=$(cd "$work/run" && "$work/legacy" scratch.tbl 2>&1) || true
        [ "$got" = "$(cat "$baseline/program/expected.txt")" ] ||
            fail "the baseline's program printed:"$'\n'"$got"$'\n'"expected:"$'\n'"$(cat "$baseline/program/expected.txt")"
    else
        cat "$work/cc.log"
        fail "the baseline's program does not build against its headers and this library"
    fi
else
    fail "no program in the baseline (abi/program/legacy.c)"
fi

if [ "$mode" = update ]; then
    # Within one SONAME symbols are only ever added; a change to one that is
    # there needs a new SONAME first (a new minor version before 1.0).
    if [ "$breaks" -gt 0 ] && [ "$base_abi" = "$abi_version" ]; then
        echo "abi: not updated: $breaks change(s) to the interface of libstrbank.so.$abi_version;"
        echo "abi: only added symbols are recorded under one SONAME (docs/abi.md)"
        exit 1
    fi
    write_baseline
    exit 0
fi
if [ "$breaks" -gt 0 ] || [ "$added" -gt 0 ]; then
    [ "$breaks" -eq 0 ] || echo "abi: $breaks change(s) to the interface of strbank $base_version"
    [ "$added" -eq 0 ] ||
        echo "abi: $added symbol(s) added; if meant, record them: bash .ci/abi.sh --update (docs/abi.md)"
    exit 1
fi
echo "-- ABI: that of the baseline (strbank $base_version), ok"
