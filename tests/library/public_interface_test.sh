#!/usr/bin/env bash
# What a project that takes strbank in with add_subdirectory can include: the
# installed headers, spelled <strbank/...>, and nothing else. A scratch
# consumer built as examples/consumer is (add_subdirectory, then
# strbank::strbank) compiles a file per case; the internal headers must be
# missing, by every spelling, while the public ones and the consumer example
# compile.
#   public_interface_test.sh SOURCE_DIR GENERATOR MAKE_PROGRAM C_COMPILER CXX_COMPILER [TOOLCHAIN_FILE]
set -uo pipefail
source_dir=$1 generator=$2 make_program=$3 cc=$4 cxx=$5 toolchain=${6:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# name|line: the public headers, which must compile.
public=(
    'share|#include <strbank/share/share.h>'
    'store|#include <strbank/store/table.h>'
    'escape|#include <strbank/escape/escape.h>'
    'table_file|#include <strbank/table/table_file.h>'
)
# name|header|line: headers inside the library, which must not be found.
internal=(
    'checks_quoted|store/checks.h|#include "store/checks.h"'
    'checks_forwarded|strbank/store/checks.h|#include <strbank/store/checks.h>'
    'os_quoted|share/os.h|#include "share/os.h"'
    'open_retry_forwarded|strbank/share/open_retry.h|#include <strbank/share/open_retry.h>'
    # A public header by the project's own spelling: src/ itself is not reachable.
    'table_unprefixed|store/table.h|#include "store/table.h"'
)

mkdir -p "$work/src"
{
    echo 'cmake_minimum_required(VERSION 3.25)'
    echo 'project(strbank_interface_probe LANGUAGES C CXX)'
    echo "add_subdirectory(\"$source_dir\" strbank EXCLUDE_FROM_ALL)"
    echo "add_library(probe_consumer OBJECT \"$source_dir/examples/consumer/main.cpp\")"
    echo 'target_link_libraries(probe_consumer PRIVATE strbank::strbank)'
} >"$work/src/CMakeLists.txt"
probe() {  # name, line: a probe of its own, compiled against strbank::strbank
    printf '%s\nint probe_%s;\n' "$2" "$1" >"$work/src/$1.cpp"
    printf 'add_library(probe_%s OBJECT %s.cpp)\n' "$1" "$1" >>"$work/src/CMakeLists.txt"
    printf 'target_link_libraries(probe_%s PRIVATE strbank::strbank)\n' "$1" >>"$work/src/CMakeLists.txt"
}
for entry in "${public[@]}"; do probe "${entry%%|*}" "${entry#*|}"; done
for entry in "${internal[@]}"; do
    name=${entry%%|*} rest=${entry#*|}
    probe "$name" "${rest#*|}"
done

args=(-S "$work/src" -B "$work/build" -G "$generator" -DCMAKE_MAKE_PROGRAM="$make_program"
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx")
[ -z "$toolchain" ] || args+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
if ! out=$(cmake "${args[@]}" 2>&1); then
    echo "the consumer does not configure:"; echo "$out"; exit 1
fi

build() { cmake --build "$work/build" --target "probe_$1" 2>&1; }
out=$(build consumer) || fail "examples/consumer/main.cpp does not compile: $out"
for entry in "${public[@]}"; do
    name=${entry%%|*}
    out=$(build "$name") || fail "${entry#*|} does not compile: $out"
done
for entry in "${internal[@]}"; do
    name=${entry%%|*} rest=${entry#*|}
    header=${rest%%|*} line=${rest#*|}
    if out=$(build "$name"); then
        fail "$line compiled in a consumer"
    elif ! grep -F "$header" <<<"$out" | grep -qiE 'no such file|not found'; then
        # Failing for another reason would prove nothing.
        fail "$line failed, but not for want of the header: $out"
    fi
done

[ "$failures" -eq 0 ] || exit 1
echo "a consumer sees the ${#public[@]} public headers and none of ${#internal[@]} internal spellings"
