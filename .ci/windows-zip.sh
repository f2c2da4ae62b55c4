#!/usr/bin/env bash
# The Windows zip: the programs, the library and its headers of an optimised
# MinGW-w64 build, packed by CPack (cmake --workflow --preset windows-zip),
# then unpacked and used as its users use it: both programs run under Wine
# from the unpacked bin folder alone, on the example table, and a C and a C++
# program are built against the unpacked library and headers and run. Called
# by .ci/windows.sh, which installs the cross compiler and Wine; runs alone
# wherever they are.
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine=$(command -v wine || command -v wine64 || echo /usr/lib/wine/wine64)
mingw=x86_64-w64-mingw32

work=$(mktemp -d /tmp/strbank-zip.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "windows zip: $*" >&2
    exit 1
}
# A Windows program under Wine (again only when Wine itself failed it), its
# console's CR LF line ends read as LF.
run_wine() {
    local out
    out=$(sh "$src/cmake/wine-run.sh" "$wine" "$@") || fail "$(basename "$1") $* failed: $out"
    tr -d '\r' <<<"$out"
}
same() {  # label, got, expected
    [ "$2" = "$3" ] || { printf '%s printed:\n%s\nexpected:\n%s\n' "$1" "$2" "$3" >&2; exit 1; }
    echo "-- $1: ok"
}

echo "-- building and packing"
cmake --workflow --preset windows-zip >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
version=$(sed -n 's/^project(strbank VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
zip=$src/build/windows-release/strbank-$version-win64.zip
[ -f "$zip" ] || fail "no $zip"
mkdir "$work/unpacked"
(cd "$work/unpacked" && cmake -E tar xf "$zip")
top=$work/unpacked/strbank-$version-win64
[ -d "$top" ] || fail "the zip does not hold one folder strbank-$version-win64"

# Every public header the build lists, the programs, the archive, the CMake
# package and the pkg-config files.
headers=$(sed -n '/^set(STRBANK_PUBLIC_HEADERS/,/)/p' CMakeLists.txt |
    sed 's/^set(STRBANK_PUBLIC_HEADERS//; s/)//' | tr -s ' \n' '\n' | grep '\.h$')
[ -n "$headers" ] || fail "no public headers found in CMakeLists.txt"
for f in bin/strbank.exe bin/strbank-text.exe lib/libstrbank.a lib/cmake/strbank/strbankConfig.cmake \
         lib/cmake/strbank/strbankConfigVersion.cmake lib/pkgconfig/strbank.pc \
         lib/pkgconfig/strbank-static.pc share/doc/strbank/README.md $(sed 's|^|include/strbank/|' <<<"$headers"); do
    [ -f "$top/$f" ] || fail "not in the zip: $f"
done
# The programs need no DLL but Windows' own (the run-time is linked in).
for exe in "$top"/bin/*.exe; do
    dlls=$("$mingw-objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
    others=$(grep -viE '^(kernel32|msvcrt|shell32|user32|advapi32)\.dll$' <<<"$dlls" || true)
    [ -z "$others" ] || fail "$(basename "$exe") needs $others"
done
echo "-- contents: ok"

# Both programs, from the unpacked folder, on a scratch copy of the example
# table: what the README's Quick start shows.
run=$work/run
mkdir "$run"
cp examples/colors.tbl "$run/colors.tbl"
cd "$run"
same "strbank.exe" "$(run_wine "$top/bin/strbank.exe" colors.tbl -L1 -L3 -A1 -L4)" \
    "$(printf '%s\n' 'colors.tbl: 3 strings' '' 'String #1: "red"' '' 'String #3: "blue\tsky"' '' \
        'colors.tbl: Added 1 blank entries' 'String #4: ""')"
run_wine "$top/bin/strbank-text.exe" export colors.tbl -o colors.txt >/dev/null
same "strbank-text.exe export -o" "$(cat colors.txt)" \
    "$(printf '%s\n' 'strbank-text 1 layout=headed record-length=100 records=4' '1 "red"' \
        '2 "green"' '3 "blue\tsky"' '4 ""')"
# Back through import, once as written and once as PowerShell 5's > saves
# it (UTF-16 with a byte-order mark).
sed 's/"red"/"rouge"/' colors.txt >rouge.txt
iconv -f UTF-8 -t UTF-16 colors.txt >utf16.txt
run_wine "$top/bin/strbank-text.exe" import copy.tbl utf16.txt >/dev/null
cmp -s copy.tbl colors.tbl || fail "import of the UTF-16 text did not give the table back"
run_wine "$top/bin/strbank-text.exe" import colors.tbl rouge.txt >/dev/null
same "strbank-text.exe import" "$(run_wine "$top/bin/strbank.exe" colors.tbl -L1)" \
    "$(printf '%s\n' 'colors.tbl: 4 strings' '' 'String #1: "rouge"')"
cd "$src"

# The library and headers: the C example through the zip's CMake package,
# the C++ consumer with the compiler alone.
cmake -S examples/legacy -B "$work/legacy" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake" -Dstrbank_DIR="$top/lib/cmake/strbank" \
    >"$work/legacy.log" 2>&1 && cmake --build "$work/legacy" >>"$work/legacy.log" 2>&1 ||
    { cat "$work/legacy.log"; fail "the C example does not build against the zip"; }
"$mingw-g++-posix" -std=c++20 -O2 examples/consumer/main.cpp -I"$top/include" "$top/lib/libstrbank.a" \
    -static -o "$work/consumer.exe"
for program in legacy/legacy.exe consumer.exe; do
    mkdir "$work/run-${program%%/*}"
    cd "$work/run-${program%%/*}"
    got=$(run_wine "$work/$program" scratch.tbl)
    cd "$src"
    if [ "$program" = consumer.exe ]; then
        expected=$(head -n 3 examples/legacy/expected.txt)
    else
        expected=$(cat examples/legacy/expected.txt)
    fi
    same "$(basename "$program") against the zip" "$got" "$expected"
done
echo "-- $(basename "$zip"): ok"
