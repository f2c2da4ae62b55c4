#!/usr/bin/env bash
# The include check of .ci/stages/layers.sh: the tree as it is keeps to the
# map, and each kind of crossing, made in a scratch copy of src/, is caught
# and named.
#   layers_test.sh SOURCE_DIR
set -uo pipefail
root=$1
check=$root/.ci/stages/layers.sh
map=$root/.ci/layers.txt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

out=$(bash "$check" "$root/src" "$map" 2>&1) || fail "the tree itself crosses the map: $out"

# file|line added to it|what the check must say; the file is made if it is new.
crossing=(
    'store/layout.h|#include "table/table_file.h"|store/ includes "table/table_file.h" of table/'
    'store/layout.cpp|#include "../table/table_file.h"|store/ includes "../table/table_file.h" of table/'
    'share/os.cpp|#include "escape/escape.h"|share/ includes "escape/escape.h" of escape/'
    'editor/commands.cpp|#include "text/program.h"|editor/ includes "text/program.h" of text/'
    'share/os.cpp|#include "support/temp_dir.h"|only tests and test programs include the test kit'
    'store/cache.cpp|#include "nowhere/thing.h"|which is in no folder of the map'
    'store/cache.cpp|#include "../../tests/support/temp_dir.h"|outside src/'
    'lonely/lonely.cpp|#include "share/os.h"|lonely/: a folder of src/ not on the map'
    'po/po_thing.cpp|#include "codepage/code_page.h"|po/ includes "codepage/code_page.h" of codepage/'
)
# Includes the map allows, each added alone to a fresh copy.
keeping=(
    'table/table_file.cpp|#include "store/layout.h"'
    'text/program.cpp|#include "escape/escape.h"'
    'store/cache_test.cpp|#include "support/temp_dir.h"'
    # The map gives the PO library'\''s tests the code pages, and only them.
    'po/po_thing_test.cpp|#include "codepage/code_page.h"'
    'share/share.h|#include "export.h"'
)

copy() {  # a fresh copy of src/ with one line added to a file
    rm -rf "$work/src"
    cp -r "$root/src" "$work/src"
    mkdir -p "$(dirname "$work/src/$1")"
    printf '%s\n' "$2" >>"$work/src/$1"
}
for entry in "${crossing[@]}"; do
    file=${entry%%|*} rest=${entry#*|}
    line=${rest%%|*} expected=${rest#*|}
    copy "$file" "$line"
    if out=$(bash "$check" "$work/src" "$map" 2>&1); then
        fail "$file with $line passed the check"
    elif ! grep -qF "$file" <<<"$out" && ! grep -qF "${file%%/*}/:" <<<"$out"; then
        fail "$file with $line: the file is not named: $out"
    elif ! grep -qF "$expected" <<<"$out"; then
        fail "$file with $line: expected \"$expected\", got: $out"
    fi
done
for entry in "${keeping[@]}"; do
    file=${entry%%|*} line=${entry#*|}
    copy "$file" "$line"
    out=$(bash "$check" "$work/src" "$map" 2>&1) || fail "$file with $line was refused: $out"
done

[ "$failures" -eq 0 ] || exit 1
echo "the tree keeps to the map; ${#crossing[@]} crossings caught, ${#keeping[@]} allowed includes pass"
