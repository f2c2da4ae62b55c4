#!/usr/bin/env bash
# The library's headers as C and C++ programs include them: each alone and
# all together with every name used, the <fcntl.h> rule in both include
# orders, and the constants and the slot layout alike in both languages.
#   headers_test.sh INCLUDE_DIR FIXTURE_DIR CROSSCOMPILING COMPILER...
# A compiler whose name ends in ++ compiles the fixtures as C++.
set -uo pipefail
include=$1 fixtures=$2 cross=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

compile() {  # compiler, source, extra flags...; prints the diagnostics
    local cc=$1 source=$2
    shift 2
    local lang=(-x c -std=c99) extra=()
    case "$(basename "$cc")" in *++*) lang=(-x c++ -std=c++20) ;; esac
    # Where a header comes from, warnings in it count as ours.
    "$cc" "${lang[@]}" -Wall -Wextra -pedantic -Werror -I"$include" "$@" -c "$source" \
        -o "$work/out.o" 2>&1
}

for cc in "$@"; do
    name=$(basename "$cc")
    for header in share/error.h share/share.h store/table.h store/record_file.h escape/escape.h; do
        printf '#include <strbank/%s>\n' "$header" >"$work/alone.c"
        out=$(compile "$cc" "$work/alone.c") || fail "$name: <strbank/$header> alone: $out"
    done
    out=$(compile "$cc" "$fixtures/uses_every_name.c") || fail "$name: every name: $out"
    # The whole-table header, alone and with every name of it used.
    printf '#include <strbank/table/whole_table.h>\n' >"$work/alone.c"
    out=$(compile "$cc" "$work/alone.c") || fail "$name: <strbank/table/whole_table.h> alone: $out"
    out=$(compile "$cc" "$fixtures/uses_every_table_name.c") || fail "$name: every whole-table name: $out"

    if out=$(compile "$cc" "$fixtures/fcntl_first.c"); then
        fail "$name: <fcntl.h> before share.h compiled"
    elif ! grep -q 'do not include <fcntl.h>' <<<"$out"; then
        fail "$name: <fcntl.h> before share.h, unclear error: $out"
    fi
    case "$name" in
        *++*) message="<fcntl.h> was included after share/share.h" ;;
        *) message="fcntl_h_included_after_share_h_replaced_the_dos_access_flags" ;;
    esac
    for which in 1 2; do
        if out=$(compile "$cc" "$fixtures/fcntl_after.c" -DWHICH=$which); then
            fail "$name: <fcntl.h> after share.h compiled (case $which)"
        elif ! grep -qF "$message" <<<"$out"; then
            fail "$name: <fcntl.h> after share.h, unclear error (case $which): $out"
        fi
    done
done

# The constants and the layout, run on the build machine.
if [ "$cross" != 1 ] && [ "$cross" != TRUE ] && [ "$cross" != ON ]; then
    outputs=()
    for cc in "$@"; do
        name=$(basename "$cc")
        lang=(-x c -std=c99)
        case "$name" in *++*) lang=(-x c++ -std=c++20) ;; esac
        if ! out=$("$cc" "${lang[@]}" -Wall -Wextra -pedantic -Werror -I"$include" \
                "$fixtures/constants.c" -o "$work/constants" 2>&1); then
            fail "$name: constants: $out"
            continue
        fi
        "$work/constants" >"$work/constants.$name.txt"
        outputs+=("$work/constants.$name.txt")
        head -n "$(wc -l <"$fixtures/constants.expected")" "$work/constants.$name.txt" |
            diff -u "$fixtures/constants.expected" - || fail "$name: constants differ from the DOS values"
    done
    for file in "${outputs[@]:1}"; do
        diff -u "${outputs[0]}" "$file" || fail "$(basename "$file"): differs from $(basename "${outputs[0]}")"
    done
fi

if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "checked: $*"
