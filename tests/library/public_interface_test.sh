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
    'error|#include <strbank/share/error.h>'
    'store|#include <strbank/store/table.h>'
    'record_file|#include <strbank/store/record_file.h>'
    'escape|#include <strbank/escape/escape.h>'
    'table_error|#include <strbank/table/table_error.h>'
    'table_file|#include <strbank/table/table_file.h>'
    'whole_table|#include <strbank/table/whole_table.h>'
)
# name|header|line: headers inside the library, which must not be found.
internal=(
    'layout_quoted|store/layout.h|#include "store/layout.h"'
    'layout_forwarded|strbank/store/layout.h|#include <strbank/store/layout.h>'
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
# The shared library, where there is one, is given the same include directory.
echo 'if(TARGET strbank::shared)' >>"$work/src/CMakeLists.txt"
echo '  file(WRITE "${CMAKE_BINARY_DIR}/has_shared" "")' >>"$work/src/CMakeLists.txt"
echo 'endif()' >>"$work/src/CMakeLists.txt"
probe() {  # name, line: a probe of its own, compiled against each library
    printf '%s\nint probe_%s;\n' "$2" "$1" >"$work/src/$1.cpp"
    cat >>"$work/src/CMakeLists.txt" <<EOF
add_library(probe_$1 OBJECT $1.cpp)
target_link_libraries(probe_$1 PRIVATE strbank::strbank)
if(TARGET strbank::shared)
  add_library(probe_$1_shared OBJECT $1.cpp)
  target_link_libraries(probe_$1_shared PRIVATE strbank::shared)
endif()
EOF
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

suffixes=("")
[ -e "$work/build/has_shared" ] && suffixes+=(_shared)
build() { cmake --build "$work/build" --target "probe_$1" 2>&1; }
out=$(build consumer) || fail "examples/consumer/main.cpp does not compile: $out"
for suffix in "${suffixes[@]}"; do
    with=strbank::strbank
    [ -z "$suffix" ] || with=strbank::shared
    for entry in "${public[@]}"; do
        name=${entry%%|*}
        out=$(build "$name$suffix") || fail "${entry#*|} does not compile with $with: $out"
    done
    for entry in "${internal[@]}"; do
        name=${entry%%|*} rest=${entry#*|}
        header=${rest%%|*} line=${rest#*|}
        if out=$(build "$name$suffix"); then
            fail "$line compiled in a consumer of $with"
        elif ! grep -F "$header" <<<"$out" | grep -qiE 'no such file|not found'; then
            # Failing for another reason would prove nothing.
            fail "$line failed with $with, but not for want of the header: $out"
        fi
    done
done

[ "$failures" -eq 0 ] || exit 1
echo "a consumer of ${#suffixes[@]} libraries sees the ${#public[@]} public headers and none of ${#internal[@]} internal spellings"
