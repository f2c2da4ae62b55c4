#!/usr/bin/env bash
# The Windows zip: the programs, the library (a DLL with its import library,
# and the static archive) and its headers of an optimised MinGW-w64 build,
# packed by CPack (cmake --workflow --preset windows-zip), then unpacked and
# used as its users use it: both programs run under Wine from the unpacked
# bin folder alone, on the example table; C and C++ programs are built
# against the unpacked DLL (through the CMake package and pkg-config) and run
# with only the zip's bin on Wine's path, and against the archive. Called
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
dll=libstrbank-${version%.*}.dll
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
for f in bin/strbank.exe bin/strbank-text.exe "bin/$dll" lib/libstrbank.dll.a lib/libstrbank.a \
         lib/cmake/strbank/strbankConfig.cmake \
         lib/cmake/strbank/strbankConfigVersion.cmake lib/pkgconfig/strbank.pc \
         lib/pkgconfig/strbank-static.pc share/doc/strbank/README.md $(sed 's|^|include/strbank/|' <<<"$headers"); do
    [ -f "$top/$f" ] || fail "not in the zip: $f"
done
# The Python package needs a Windows Python to be tested with; none is here.
[ ! -e "$top/lib/python3" ] || fail "the zip holds the Python package"
# The programs and the DLL need no DLL but Windows' own (the run-time is
# linked in); the programs do not need ours either.
imports() { "$mingw-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'; }
for exe in "$top"/bin/*.exe "$top/bin/$dll"; do
    others=$(imports "$exe" | grep -viE '^(kernel32|msvcrt|shell32|user32|advapi32)\.dll$' || true)
    [ -z "$others" ] || fail "$(basename "$exe") needs $others"
done
# The DLL exports the names of the headers, C and C++, and nothing inside.
exports=$("$mingw-objdump" -p "$top/bin/$dll" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' |
    awk 'NR > 1 && NF { print $NF }')
for name in table_open table_slots strbank_table_replace strbank_last_error _ZN7strbank9TableFile8read_allEv; do
    grep -qx "$name" <<<"$exports" || fail "$dll does not export $name"
done
# Mangled, an internal namespace of cmake/internal_namespaces.txt is its
# length and its name after "strbank".
inside=$(grep -E '^[a-z_]+$' cmake/internal_namespaces.txt | while read -r n; do printf '%s%s|' "${#n}" "$n"; done)
leaked=$(grep -E "^_Z(N|TI|TS|TV)+K?7strbank(${inside%|})" <<<"$exports" || true)
[ -z "$leaked" ] || fail "$dll exports internal names: $leaked"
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
# Piped, strbank.exe ends its lines with CR LF, as the DOS program did, and
# strbank-text.exe its texts with LF, the same bytes as on Linux.
sh "$src/cmake/wine-run.sh" "$wine" "$top/bin/strbank.exe" colors.tbl -L1 >piped.txt
printf 'colors.tbl: 4 strings\r\n\r\nString #1: "red"\r\n\r\n' | cmp -s - piped.txt ||
    fail "strbank.exe piped does not end its lines with CR LF: $(od -c piped.txt | head -n 3)"
sh "$src/cmake/wine-run.sh" "$wine" "$top/bin/strbank-text.exe" get colors.tbl 1 >piped.txt
printf 'red\n' | cmp -s - piped.txt ||
    fail "strbank-text.exe get piped does not end its line with LF alone: $(od -c piped.txt | head -n 3)"
echo "-- line ends when piped: ok"
run_wine "$top/bin/strbank-text.exe" export colors.tbl -o colors.txt >/dev/null
# Its second line records the table it was made from (its hash varies with
# nothing but the table's bytes, which are the same on every platform).
sed -n 2p colors.txt | grep -Eqx '# strbank-base colors\.tbl [0-9a-f]{16}' ||
    fail "strbank-text.exe export -o wrote no base line: $(sed -n 2p colors.txt)"
same "strbank-text.exe export -o" "$(sed 2d colors.txt)" \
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

# The library and headers. Each program runs in a scratch folder of its own,
# on a new table, with Wine's path holding the zip's bin and nothing else:
# a program that links the DLL finds it there or not at all.
expected_c=$(cat examples/legacy/expected.txt)
expected_cxx=$(head -n 3 examples/legacy/expected.txt)
run_program() {  # label, program, expected output, whether it links the DLL
    local dir="$work/run-$(basename "$2" .exe)-$RANDOM"
    mkdir "$dir"
    if [ "$4" = dll ]; then
        imports "$2" | grep -qx "$dll" || fail "$1 does not link $dll"
        [ ! -e "$(dirname "$2")/$dll" ] || fail "$1 has a copy of $dll beside it"
        # Without the zip's bin the DLL is nowhere: the program cannot start.
        if (cd "$dir" && WINEPATH= "$wine" "$2" scratch.tbl) >/dev/null 2>&1; then
            fail "$1 ran without $dll on the path"
        fi
        rm -f "$dir/scratch.tbl"
    else
        ! imports "$2" | grep -qix "$dll" || fail "$1 links $dll"
    fi
    local got
    got=$(cd "$dir" && WINEPATH="$top/bin" run_wine "$2" scratch.tbl)
    same "$1" "$got" "$3"
}
toolchain=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE="$src/cmake/mingw-w64.cmake"
    -Dstrbank_DIR="$top/lib/cmake/strbank")
cmake_build() {  # label, source, build, extra arguments...
    local label=$1 source=$2 build=$3
    shift 3
    { cmake -S "$source" -B "$build" "${toolchain[@]}" "$@" && cmake --build "$build"; } \
        >"$build.log" 2>&1 || { cat "$build.log"; fail "$label does not build against the zip"; }
}
# A C program through the zip's CMake package: strbank::strbank is the DLL.
cmake_build "the C example" examples/legacy "$work/legacy"
run_program "legacy.exe (find_package, the DLL)" "$work/legacy/legacy.exe" "$expected_c" dll
cmake_build "the C example (static)" examples/legacy "$work/legacy-static" -DSTRBANK_USE_STATIC=ON
run_program "legacy.exe (find_package, STRBANK_USE_STATIC)" "$work/legacy-static/legacy.exe" "$expected_c" static
# The C++ consumer through the package (the DLL), and with the compiler alone
# against the archive.
cmake_build "the C++ consumer" examples/consumer "$work/consumer"
run_program "consumer.exe (find_package, the DLL)" "$work/consumer/consumer.exe" "$expected_cxx" dll
mkdir "$work/consumer-archive"
"$mingw-g++-posix" -std=c++20 -O2 examples/consumer/main.cpp -I"$top/include" "$top/lib/libstrbank.a" \
    -static -o "$work/consumer-archive/consumer.exe"
run_program "consumer.exe (the archive)" "$work/consumer-archive/consumer.exe" "$expected_cxx" static
# The C program with pkg-config's flags: strbank the DLL, strbank-static the archive.
for pc in strbank strbank-static; do
    flags=$(PKG_CONFIG_PATH="$top/lib/pkgconfig" PKG_CONFIG_LIBDIR=/nonexistent pkg-config --cflags --libs "$pc")
    mkdir "$work/pc-$pc"
    # shellcheck disable=SC2086 # the flags are words
    kind=dll static=()
    # The archive's C++ run-time linked in too, as the programs have it.
    [ "$pc" = strbank ] || { kind=static; static=(-static); }
    "$mingw-gcc-posix" -std=c99 -O2 examples/legacy/legacy.c $flags "${static[@]}" -o "$work/pc-$pc/legacy.exe" ||
        fail "the C example does not build with pkg-config $pc: $flags"
    run_program "legacy.exe (pkg-config $pc)" "$work/pc-$pc/legacy.exe" "$expected_c" "$kind"
done
echo "-- $(basename "$zip"): ok"
