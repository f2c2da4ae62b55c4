#!/usr/bin/env bash
# Install stage: the README's Quick start and install commands, as printed,
# in a copy of the clone; a release build installed into a staging prefix; the C++
# consumer and the legacy C example built against it through the CMake
# package and pkg-config, and the consumer as a subproject; the manual
# checked; the Debian packages built and checked.
#
# Only on a throwaway CI machine (CI=true) are the packages installed into
# the machine with dpkg -i, used there and removed again. Anywhere else they
# are unpacked into a scratch root and checked there, so that a developer can
# run this stage without it changing their system.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
export DEBIAN_FRONTEND=noninteractive
into_machine=0
[ "${CI:-}" = true ] && into_machine=1

need=()
command -v mandoc >/dev/null 2>&1 || need+=(mandoc)
command -v man >/dev/null 2>&1 || need+=(man-db)
command -v pkg-config >/dev/null 2>&1 || need+=(pkgconf)
command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
command -v cc >/dev/null 2>&1 || need+=(gcc)
command -v lintian >/dev/null 2>&1 || need+=(lintian)
if [ ${#need[@]} -gt 0 ]; then
    echo "-- installing: ${need[*]}"
    apt-get update -qq
    apt-get install -y -qq "${need[@]}"
fi

packages=(strbank libstrbank-dev "libstrbank$(sed -n 's/^project(strbank VERSION \([0-9]*\.[0-9]*\).*/\1/p' CMakeLists.txt)")
packages+=(python3-strbank)
work=$(mktemp -d /tmp/strbank-install.XXXXXX)
package_installed=0
cleanup() {
    if [ "$package_installed" = 1 ]; then dpkg -P "${packages[@]}" >/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# What the consumer prints on a new table; every way of building it must
# agree, and the C example begins the same way before its own lines.
expected=$(printf '%s\n' 'scratch.tbl: 2 strings' '1: "first"' '2: "tab\there"')
expected_c=$(cat examples/legacy/expected.txt)
[ "$(head -n 3 <<<"$expected_c")" = "$expected" ] ||
    { echo "examples/legacy/expected.txt does not begin as the C++ consumer's output"; exit 1; }
run_program() {  # program, label, expected output
    local dir="$work/run-$2"
    mkdir -p "$dir"
    local got
    got=$(cd "$dir" && "$1" scratch.tbl)
    if [ "$got" != "$3" ]; then
        echo "$2 printed:"; echo "$got"; echo "expected:"; echo "$3"
        exit 1
    fi
    echo "-- $2: ok"
}
run_consumer() { run_program "$1" "consumer ($2)" "$expected"; }
run_legacy() { run_program "$1" "legacy C example ($2)" "$expected_c"; }
# Both programs against one prefix, each with CMake and with pkg-config.
# PREFIX_PATH and PC_PATH may be empty: the machine's own places.
build_against() {  # label, cmake prefix path, pkg-config path
    local label=$1 prefix=$2 pcpath=$3 out="$work/$1"
    mkdir -p "$out"
    local args=(-G Ninja -DCMAKE_BUILD_TYPE=Release)
    [ -z "$prefix" ] || args+=(-DCMAKE_PREFIX_PATH="$prefix")
    cmake -S examples/consumer -B "$out/consumer" "${args[@]}" >/dev/null
    cmake --build "$out/consumer" >/dev/null
    run_consumer "$out/consumer/consumer" "find_package, $label"
    cmake -S examples/consumer -B "$out/consumer-static" "${args[@]}" -DSTRBANK_USE_STATIC=ON >/dev/null
    cmake --build "$out/consumer-static" >/dev/null
    run_consumer "$out/consumer-static/consumer" "find_package, static archive, $label"
    cmake -S examples/legacy -B "$out/legacy" "${args[@]}" >/dev/null
    cmake --build "$out/legacy" >/dev/null
    run_legacy "$out/legacy/legacy" "project(app C) and find_package, $label"

    local flags static
    flags=$(PKG_CONFIG_PATH="$pcpath" pkg-config --cflags --libs strbank)
    static=$(PKG_CONFIG_PATH="$pcpath" pkg-config --cflags --libs strbank-static)
    c++ -std=c++20 examples/consumer/main.cpp $flags -o "$out/consumer-pc"
    run_consumer "$out/consumer-pc" "pkg-config, $label"
    cc examples/legacy/legacy.c $flags -o "$out/legacy-pc"
    run_legacy "$out/legacy-pc" "cc and pkg-config, $label"
    cc examples/legacy/legacy.c $static -o "$out/legacy-pc-static"
    run_legacy "$out/legacy-pc-static" "cc and pkg-config strbank-static, $label"
    # The C program through pkg-config takes the shared library, found where
    # the package put it.
    # Where /lib is a link to /usr/lib (merged /usr) ldd may name either:
    # the directories themselves are compared.
    local found
    found=$(ldd "$out/legacy-pc" | sed -n 's/^[[:space:]]*libstrbank\.so\.[0-9.]* => \(\/[^ ]*\) .*/\1/p')
    if [ -z "$found" ] ||
       { [ -n "${4:-}" ] && [ "$(realpath "$(dirname "$found")")" != "$(realpath "$4")" ]; }; then
        echo "ldd does not find libstrbank where expected (${4:-anywhere}):"; ldd "$out/legacy-pc"; exit 1
    fi
}

# The Python package from a tree, with the interpreter Debian's package
# uses: it loads the library by its SONAME, which the loader finds in the
# directory expected, and works on a table. PYTHONPATH may be empty (the
# machine's own places).
check_python() {  # package directory, library directory, label
    local dir="$work/python-$3" got
    mkdir -p "$dir"
    got=$(cd "$dir" && PYTHONPATH="$1" PYTHONDONTWRITEBYTECODE=1 /usr/bin/python3 -c '
import os, strbank
with strbank.Table.open("t.tbl", write=True, create=True) as table:
    table.replace([b"first", b"tab\there"])
strbank.set("t.tbl", 2, b"second", expect=b"tab\there")
print(strbank.__version__, strbank.get("t.tbl", 1), strbank.Table.open("t.tbl").records[1])
print(os.path.dirname(os.path.realpath(strbank.__file__)))
for line in open("/proc/self/maps"):
    if "libstrbank.so" in line:
        print(os.path.realpath(line.split()[-1])); break
')
    local want="$version b'first' b'second'"
    if [ "$(sed -n 1p <<<"$got")" != "$want" ] ||
       [ "$(sed -n 2p <<<"$got")" != "$(realpath -m "${1:-/usr/lib/python3/dist-packages}")/strbank" ] ||
       [ "$(dirname "$(sed -n 3p <<<"$got")")" != "$(realpath "$2")" ]; then
        echo "the Python package ($3) printed:"; echo "$got"; echo "expected: $want, from $1 with the library in $2"
        exit 1
    fi
    echo "-- Python package ($3): ok"
}

echo "-- manual page: mandoc -Tlint"
lint=$(mandoc -Tlint -Wwarning man/strbank.1 man/strbank-text.1 || true)
if [ -n "$lint" ]; then echo "$lint"; exit 1; fi
version=$(sed -n 's/^project(strbank VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
grep -q "^\.TH STRBANK 1 .* \"strbank $version\"" man/strbank.1 ||
    { echo "man/strbank.1 does not name version $version"; exit 1; }
abi=${version%.*}
# Libraries, the CMake package and the .pc files belong in Debian's multiarch
# directory, lib/<triplet>; plain lib where the system has none.
multiarch=$(cc -print-multiarch 2>/dev/null || true)
[ -n "$multiarch" ] || multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || true)
libdir=lib${multiarch:+/$multiarch}
echo "-- library directory: $libdir"

echo "-- release build, installed into a staging prefix"
build=$work/release
stage=$work/stage
cmake --preset release -B "$build" >/dev/null
cmake --build "$build"
cmake --install "$build" --prefix "$stage" >/dev/null
installed_files=(bin/strbank "$libdir/libstrbank.a" "$libdir/libstrbank.so.$abi" "$libdir/libstrbank.so.$version"
    "$libdir/libstrbank.so" include/strbank/store/table.h include/strbank/share/share.h include/strbank/store/record_file.h
    include/strbank/share/export.h include/strbank/escape/escape.h include/strbank/table/whole_table.h
    "$libdir/cmake/strbank/strbankConfig.cmake" "$libdir/cmake/strbank/strbankConfigVersion.cmake"
    "$libdir/pkgconfig/strbank.pc" "$libdir/pkgconfig/strbank-static.pc" share/man/man1/strbank.1.gz
    bin/strbank-text share/man/man1/strbank-text.1.gz lib/python3/dist-packages/strbank/__init__.py)
for f in "${installed_files[@]}"; do
    [ -e "$stage/$f" ] || { echo "not installed: $f"; exit 1; }
done
# The program keeps its C++ run-time inside: its start-up loads no libstdc++.
if readelf -d "$stage/bin/strbank" | grep -q 'NEEDED.*libstdc++'; then
    echo "strbank needs libstdc++.so at run time"; exit 1
fi
[ -e "$stage/include/strbank/table/whole_table.h" ] || { echo "not installed: include/strbank/table/whole_table.h"; exit 1; }
# The Python package, where Debian's python3 looks under a prefix.
for f in strbank/__init__.py strbank/_library.py strbank/_version.py strbank/py.typed; do
    [ -e "$stage/lib/python3/dist-packages/$f" ] || { echo "not installed: lib/python3/dist-packages/$f"; exit 1; }
done
bash tests/library/abi_check.sh "$stage/$libdir/libstrbank.so.$version" "libstrbank.so.$abi" \
    "$stage"/include/strbank/*/*.h

# The README as a new user follows it: in a copy of the clone (its tracked
# and untracked files, not its builds), the Quick start's first command, then
# every block that installs, as printed, into a scratch prefix in place of
# /usr/local. The Quick start must leave nothing for the install to build: an
# install that finds a file missing stops half done. ldconfig is left out (it
# would change the machine); the loader is pointed at the prefix instead.
echo "-- the README's Quick start, then its install commands as printed, in a copy of the clone"
clone=$work/clone
readme_prefix=$work/readme-prefix
mkdir "$clone"
if git -C "$src" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
        tar --null -T - --ignore-failed-read -cf - 2>/dev/null) | tar -xf - -C "$clone"
else
    tar -C "$src" --exclude=./build -cf - . | tar -xf - -C "$clone"
fi
# The fenced sh blocks of a README section (all of them with no section given).
readme_blocks() {  # section heading or ""
    awk -v section="$1" '
        /^## / { inside = (section == "" || $0 == "## " section) }
        inside && /^```sh$/ { block = 1; text = ""; next }
        block && /^```$/ { block = 0; printf "%s%c", text, 0; next }
        block { text = text $0 "\n" }' "$clone/README.md"
}
quick_start=$(readme_blocks "Quick start" | tr '\0' '\n' | sed -n 1p)
[ "$quick_start" = "cmake --workflow --preset example" ] ||
    { echo "the Quick start's first block is not the example workflow: $quick_start"; exit 1; }
(cd "$clone" && bash -euc "$quick_start") >"$work/quick-start.log" 2>&1 ||
    { cat "$work/quick-start.log"; echo "the Quick start's first command failed"; exit 1; }
left=$(cmake --build "$clone/build/release" -- -n 2>&1)
[ "$left" = "ninja: no work to do." ] ||
    { echo "after the Quick start, cmake --install would first need:"; echo "$left"; exit 1; }
installs=0
while IFS= read -r -d '' block; do
    case $block in *"cmake --install"*) ;; *) continue ;; esac
    case $block in *dpkg*) continue ;; esac
    script=$(sed -e "s|/usr/local|$readme_prefix|g" -e '/^ldconfig\b/d' <<<"$block")
    echo "$script" | sed 's/^/   $ /'
    (cd "$clone" && bash -euc "$script") >"$work/readme-install.log" 2>&1 ||
        { cat "$work/readme-install.log"; echo "a README install block failed as printed"; exit 1; }
    installs=$((installs + 1))
done < <(readme_blocks "")
[ "$installs" -gt 0 ] || { echo "the README has no block that installs"; exit 1; }
for f in "${installed_files[@]}"; do
    [ -e "$readme_prefix/$f" ] || { echo "not installed by the README's commands: $f"; exit 1; }
done
got=$(cd "$clone/build/release" && "$readme_prefix/bin/strbank" colors.tbl -L1)
grep -qx 'String #1: "red"' <<<"$got" || { echo "strbank from the README's prefix printed:"; echo "$got"; exit 1; }
LD_LIBRARY_PATH="$readme_prefix/$libdir" check_python "$readme_prefix/lib/python3/dist-packages" \
    "$readme_prefix/$libdir/" "README's prefix"
echo "-- the README's install ($installs blocks after the Quick start): ok"

echo "-- the programs against the staging prefix"
export LD_LIBRARY_PATH="$stage/$libdir"
build_against staged "$stage" "$stage/$libdir/pkgconfig" "$stage/$libdir/"
check_python "$stage/lib/python3/dist-packages" "$stage/$libdir/" staged
unset LD_LIBRARY_PATH

echo "-- consumer with strbank as a subproject"
cmake -S examples/consumer -B "$work/consumer-subdir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSTRBANK_SOURCE_DIR="$src" >/dev/null
cmake --build "$work/consumer-subdir" >/dev/null
run_consumer "$work/consumer-subdir/consumer" subproject

echo "-- Debian packages"
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || (cd "$build" && cpack -G DEB)
debs=()
for p in "${packages[@]}"; do
    deb=$(ls "$build/${p}_"*.deb)
    debs+=("$deb")
    dpkg-deb --field "$deb" Package Version Architecture Section Priority Multi-Arch Depends
    echo
done
contains() {  # deb, paths...
    local deb=$1 contents
    shift
    contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
    for f in "$@"; do
        grep -qx "./$f" <<<"$contents" || { echo "not in $(basename "$deb"): $f"; exit 1; }
    done
}
contains "${debs[0]}" usr/bin/strbank usr/share/man/man1/strbank.1.gz usr/bin/strbank-text \
    usr/share/man/man1/strbank-text.1.gz
contains "${debs[1]}" "usr/$libdir/libstrbank.so" "usr/$libdir/libstrbank.a" usr/include/strbank/store/table.h \
    "usr/$libdir/cmake/strbank/strbankConfig.cmake" "usr/$libdir/pkgconfig/strbank.pc" \
    "usr/$libdir/pkgconfig/strbank-static.pc"
contains "${debs[2]}" "usr/$libdir/libstrbank.so.$abi" "usr/$libdir/libstrbank.so.$version"
contains "${debs[1]}" usr/include/strbank/table/whole_table.h
contains "${debs[3]}" usr/lib/python3/dist-packages/strbank/__init__.py usr/lib/python3/dist-packages/strbank/py.typed
if dpkg-deb --contents "${debs[3]}" | grep -q '__pycache__\|\.pyc$'; then
    echo "${packages[3]} ships compiled Python files"; exit 1
fi
# Nothing of the libraries' is left in lib itself when there is a multiarch directory.
if [ "$libdir" != lib ]; then
    for deb in "${debs[@]}"; do
        if dpkg-deb --contents "$deb" | awk '{print $6}' | grep -E '^\./usr/lib/[^/]+$|^\./usr/lib/(cmake|pkgconfig)/'; then
            echo "$(basename "$deb") puts files in usr/lib rather than usr/$libdir"; exit 1
        fi
    done
fi
# The package's version: the release and the revision of its newest changelog entry.
debversion=$(dpkg-deb --field "${debs[2]}" Version)
case "$debversion" in "$version"-*) ;; *) echo "package version $debversion is not of $version"; exit 1 ;; esac
for i in 0 1 2 3; do
    deb=${debs[$i]} p=${packages[$i]}
    [ "$(dpkg-deb --field "$deb" Version)" = "$debversion" ] ||
        { echo "$p has version $(dpkg-deb --field "$deb" Version), not $debversion"; exit 1; }
    [ -n "$(dpkg-deb --field "$deb" Section)" ] && [ "$(dpkg-deb --field "$deb" Priority)" = optional ] ||
        { echo "$p lacks a Section or Priority: optional"; exit 1; }
    # Each package's copyright file and its Debian changelog, compressed, whose
    # newest entry is this version (Debian Policy 12.5 and 12.7).
    contains "$deb" "usr/share/doc/$p/copyright" "usr/share/doc/$p/changelog.Debian.gz"
    head=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$p/changelog.Debian.gz" | gzip -dc | head -n 1)
    case "$head" in "strbank ($debversion) "*) ;; *) echo "$p's changelog begins: $head"; exit 1 ;; esac
    dpkg-deb --fsys-tarfile "$deb" | tar -xO "./usr/share/doc/$p/copyright" | grep -q '^Copyright: ' ||
        { echo "$p's copyright file names no copyright holder"; exit 1; }
done
for i in 1 2; do
    [ "$(dpkg-deb --field "${debs[$i]}" Multi-Arch)" = same ] ||
        { echo "${packages[$i]} is not Multi-Arch: same"; exit 1; }
done
dpkg-deb --field "${debs[1]}" Depends | grep -q "${packages[2]} (= $debversion)" ||
    { echo "${packages[1]} does not depend on ${packages[2]} of its own version"; exit 1; }
# The Python package is for every architecture and needs the library of its own version.
[ "$(dpkg-deb --field "${debs[3]}" Architecture)" = all ] ||
    { echo "${packages[3]} is not Architecture: all"; exit 1; }
dpkg-deb --field "${debs[3]}" Depends | grep -q "${packages[2]} (= $debversion)" ||
    { echo "${packages[3]} does not depend on ${packages[2]} of its own version"; exit 1; }
dpkg-deb -I "${debs[2]}" shlibs | grep -qx "libstrbank $abi ${packages[2]} (>= $debversion)" ||
    { echo "${packages[2]} has no shlibs entry for libstrbank $abi"; exit 1; }
dpkg-deb -I "${debs[2]}" triggers | grep -qx "activate-noawait ldconfig" ||
    { echo "${packages[2]} does not trigger ldconfig"; exit 1; }

# lintian, on errors and warnings, but two warnings: the packages are not
# uploaded to Debian, so their first changelog entry closes no bug of
# Debian's; and CPack calls ldconfig from the library's postinst and postrm
# beside the trigger, which is redundant but harmless.
echo "-- lintian"
lint_status=0
lint=$(lintian --fail-on error,warning \
    --suppress-tags initial-upload-closes-no-bugs,maintscript-calls-ldconfig "${debs[@]}" 2>&1) ||
    lint_status=$?
grep -v '^running with root privileges' <<<"$lint" || true
[ "$lint_status" = 0 ] || { echo "lintian reports errors or warnings on the packages"; exit 1; }

check_program() {  # strbank, manual path
    mkdir -p "$work/scratch"
    local got
    got=$(cd "$work/scratch" && printf 'from the package\ny\n' | "$1" scratch.tbl -A1 -M1 -L1)
    if ! grep -qx 'String #1: "from the package"' <<<"$got"; then
        echo "strbank from the package printed:"; echo "$got"; exit 1
    fi
    echo "-- strbank from the package: ok"
}

if [ "$into_machine" = 1 ]; then
    for p in "${packages[@]}"; do
        dpkg -s "$p" >/dev/null 2>&1 || continue
        # Left behind by an interrupted run of this stage, it is ours to
        # remove; a package of that name from anyone else stays.
        if [ "$(dpkg-query -W -f '${Maintainer}' "$p")" != "$(dpkg-deb --field "${debs[0]}" Maintainer)" ]; then
            echo "another package named $p is installed; not touching it"
            exit 1
        fi
        dpkg -P "$p" >/dev/null
    done
    dpkg -i "${debs[@]}" >/dev/null
    package_installed=1

    check_program /usr/bin/strbank
    page=$(man -w strbank)
    echo "-- man -w strbank: $page"
    case "$page" in /usr/share/man/man1/strbank.1*) ;; *) echo "the manual page was not found"; exit 1 ;; esac
    ldconfig -p | grep -q "libstrbank\.so\.$abi " || { echo "ldconfig does not know libstrbank.so.$abi"; exit 1; }
    echo "-- ldconfig -p: libstrbank.so.$abi"
    # Found without being told where.
    build_against "from the .deb" "" "" "/usr/$libdir/"
    check_python "" "/usr/$libdir/" "from the .deb"

    dpkg -P "${packages[@]}" >/dev/null
    package_installed=0
    [ ! -e /usr/bin/strbank ] && [ ! -e "/usr/$libdir/libstrbank.so.$abi" ] ||
        { echo "dpkg -P left files behind"; exit 1; }
    echo "-- packages removed"
else
    echo "-- outside CI (CI=true not set): the packages are unpacked into a scratch root"
    root=$work/root
    for deb in "${debs[@]}"; do dpkg-deb -x "$deb" "$root"; done
    check_program "$root/usr/bin/strbank"
    page=$(man -M "$root/usr/share/man" -w strbank)
    case "$page" in "$root"/usr/share/man/man1/strbank.1*) ;; *) echo "the manual page was not found"; exit 1 ;; esac
    echo "-- man -w strbank: ok"
    # ldconfig, run on a copy of the library directory, makes the same SONAME link.
    mkdir "$work/ldconfig"
    cp "$root/usr/$libdir/libstrbank.so.$version" "$work/ldconfig/"
    ldconfig -n -N "$work/ldconfig" 2>/dev/null || ldconfig -n "$work/ldconfig"
    [ "$(readlink "$work/ldconfig/libstrbank.so.$abi")" = "$(readlink "$root/usr/$libdir/libstrbank.so.$abi")" ] ||
        { echo "ldconfig names the library otherwise than the package"; exit 1; }
    echo "-- ldconfig: libstrbank.so.$abi -> $(readlink "$root/usr/$libdir/libstrbank.so.$abi")"
    # The .pc files and the CMake package point into the package's own tree.
    for pc in strbank strbank-static; do
        got=$(realpath -m "$(PKG_CONFIG_PATH="$root/usr/$libdir/pkgconfig" pkg-config --variable=libdir "$pc")")
        [ "$got" = "$(realpath -m "$root/usr/$libdir")" ] ||
            { echo "$pc.pc gives libdir $got, not $root/usr/$libdir"; exit 1; }
    done
    grep -q "\${_IMPORT_PREFIX}/$libdir/libstrbank.so.$version\"" "$root/usr/$libdir"/cmake/strbank/strbankTargets-*.cmake ||
        { echo "the CMake package does not name usr/$libdir/libstrbank.so.$version"; exit 1; }
    export LD_LIBRARY_PATH="$root/usr/$libdir"
    build_against "unpacked .deb" "$root/usr" "$root/usr/$libdir/pkgconfig" "$root/usr/$libdir/"
    check_python "$root/usr/lib/python3/dist-packages" "$root/usr/$libdir/" "unpacked .deb"
    unset LD_LIBRARY_PATH
fi

# ---- The Python package installed by pip ----------------------------------
# pip install ./python into a venv made with --system-site-packages, so that
# Debian's setuptools and wheel build it offline; the package installed so
# has no prefix beside it and finds the staged library by STRBANK_LIBRARY,
# then by its SONAME on the loader's path. Its version is the project's.
echo "-- Python package installed by pip into a venv"
venv=$work/venv
/usr/bin/python3 -m venv --system-site-packages "$venv"
# pip builds in the tree it is given: a copy, so the clone stays clean.
mkdir "$work/pip"
cp -r python/pyproject.toml python/strbank "$work/pip/"
rm -rf "$work/pip/strbank/__pycache__"
"$venv/bin/python" -m pip install -q --no-build-isolation --no-index "$work/pip"
pip_probe='
import importlib.metadata, strbank, strbank._library as found
with strbank.Table.open("t.tbl", write=True, create=True) as table:
    table.replace([b"first"])
print(importlib.metadata.version("strbank"), strbank.get("t.tbl", 1), found.loaded)
'
staged_library="$stage/$libdir/libstrbank.so.$abi"
mkdir -p "$work/pip-run"
got=$(cd "$work/pip-run" && env -u LD_LIBRARY_PATH STRBANK_LIBRARY="$staged_library" \
    PYTHONDONTWRITEBYTECODE=1 "$venv/bin/python" -c "$pip_probe")
[ "$got" = "$version b'first' $staged_library" ] ||
    { echo "pip's package with STRBANK_LIBRARY printed: $got"; exit 1; }
got=$(cd "$work/pip-run" && env -u STRBANK_LIBRARY LD_LIBRARY_PATH="$stage/$libdir" \
    PYTHONDONTWRITEBYTECODE=1 "$venv/bin/python" -c "$pip_probe")
[ "$got" = "$version b'first' libstrbank.so.$abi" ] ||
    { echo "pip's package by the SONAME printed: $got"; exit 1; }
echo "-- Python package installed by pip: ok"
