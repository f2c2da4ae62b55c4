#!/usr/bin/env bash
# Install stage: a release build installed into a staging prefix, the example
# consumer built against it through the CMake package, through pkg-config and
# as a subproject, the manual checked, and the Debian package built, installed,
# used and removed again so the machine is left as it was.
set -euo pipefail
cd "$(dirname "$0")/../.."
src=$PWD
export DEBIAN_FRONTEND=noninteractive

need=()
command -v mandoc >/dev/null 2>&1 || need+=(mandoc)
command -v man >/dev/null 2>&1 || need+=(man-db)
command -v pkg-config >/dev/null 2>&1 || need+=(pkgconf)
command -v dpkg-shlibdeps >/dev/null 2>&1 || need+=(dpkg-dev)
if [ ${#need[@]} -gt 0 ]; then
    echo "-- installing: ${need[*]}"
    apt-get update -qq
    apt-get install -y -qq "${need[@]}"
fi

work=$(mktemp -d /tmp/strbank-install.XXXXXX)
package_installed=0
cleanup() {
    if [ "$package_installed" = 1 ]; then dpkg -r strbank >/dev/null || true; fi
    rm -rf "$work"
}
trap cleanup EXIT

# What the consumer prints on a new table; every way of building it must agree.
expected=$(printf '%s\n' 'scratch.tbl: 2 strings' '1: "first"' '2: "tab\there"')
run_consumer() {  # program, label
    local dir="$work/run-$2"
    mkdir -p "$dir"
    local got
    got=$(cd "$dir" && "$1" scratch.tbl)
    if [ "$got" != "$expected" ]; then
        echo "consumer ($2) printed:"; echo "$got"; echo "expected:"; echo "$expected"
        exit 1
    fi
    echo "-- consumer ($2): ok"
}

echo "-- manual page: mandoc -Tlint"
lint=$(mandoc -Tlint -Wwarning man/strbank.1 man/strbank-text.1 || true)
if [ -n "$lint" ]; then echo "$lint"; exit 1; fi
version=$(sed -n 's/^project(strbank VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
grep -q "^\.TH STRBANK 1 .* \"strbank $version\"" man/strbank.1 ||
    { echo "man/strbank.1 does not name version $version"; exit 1; }

echo "-- release build, installed into a staging prefix"
build=$work/release
stage=$work/stage
cmake --preset release -B "$build" >/dev/null
cmake --build "$build"
cmake --install "$build" --prefix "$stage" >/dev/null
for f in bin/strbank lib/libstrbank.a include/strbank/store/table.h include/strbank/share/share.h \
         include/strbank/escape/escape.h lib/cmake/strbank/strbankConfig.cmake \
         lib/cmake/strbank/strbankConfigVersion.cmake lib/pkgconfig/strbank.pc \
         share/man/man1/strbank.1 bin/strbank-text share/man/man1/strbank-text.1; do
    [ -e "$stage/$f" ] || { echo "not installed: $f"; exit 1; }
done

echo "-- consumer through find_package(strbank)"
cmake -S examples/consumer -B "$work/consumer-package" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_PREFIX_PATH="$stage" >/dev/null
cmake --build "$work/consumer-package" >/dev/null
run_consumer "$work/consumer-package/consumer" package

echo "-- consumer through pkg-config"
flags=$(PKG_CONFIG_PATH="$stage/lib/pkgconfig" pkg-config --cflags --libs strbank)
c++ -std=c++20 examples/consumer/main.cpp $flags -o "$work/consumer-pkgconfig"
run_consumer "$work/consumer-pkgconfig" pkg-config

echo "-- consumer with strbank as a subproject"
cmake -S examples/consumer -B "$work/consumer-subdir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DSTRBANK_SOURCE_DIR="$src" >/dev/null
cmake --build "$work/consumer-subdir" >/dev/null
run_consumer "$work/consumer-subdir/consumer" subproject

echo "-- Debian package"
(cd "$build" && cpack -G DEB >/dev/null 2>&1) || (cd "$build" && cpack -G DEB)
deb=$(ls "$build"/strbank_*.deb)
dpkg-deb --field "$deb" Package Version Architecture Maintainer Depends
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}')
for f in usr/bin/strbank usr/lib/libstrbank.a usr/include/strbank/store/table.h \
         usr/lib/cmake/strbank/strbankConfig.cmake usr/lib/pkgconfig/strbank.pc \
         usr/share/man/man1/strbank.1 usr/bin/strbank-text usr/share/man/man1/strbank-text.1; do
    grep -qx "./$f" <<<"$contents" || { echo "not in the package: $f"; exit 1; }
done
if dpkg -s strbank >/dev/null 2>&1; then
    # Left behind by an interrupted run of this stage, it is ours to remove;
    # a package of that name from anyone else stays.
    if [ "$(dpkg-query -W -f '${Maintainer}' strbank)" != "$(dpkg-deb --field "$deb" Maintainer)" ]; then
        echo "another package named strbank is installed; not touching it"
        exit 1
    fi
    dpkg -r strbank >/dev/null
fi
dpkg -i "$deb" >/dev/null
package_installed=1

mkdir "$work/scratch"
got=$(cd "$work/scratch" && printf 'from the package\ny\n' | /usr/bin/strbank scratch.tbl -A1 -M1 -L1)
if ! grep -qx 'String #1: "from the package"' <<<"$got"; then
    echo "strbank from the package printed:"; echo "$got"; exit 1
fi
echo "-- strbank from the package: ok"
page=$(man -w strbank)
echo "-- man -w strbank: $page"
case "$page" in /usr/share/man/man1/strbank.1*) ;; *) echo "the manual page was not found"; exit 1 ;; esac

# A consumer finds the packaged library without being told where it is.
cmake -S examples/consumer -B "$work/consumer-deb" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/consumer-deb" >/dev/null
run_consumer "$work/consumer-deb/consumer" "package from the .deb"
c++ -std=c++20 examples/consumer/main.cpp $(pkg-config --cflags --libs strbank) -o "$work/consumer-deb-pc"
run_consumer "$work/consumer-deb-pc" "pkg-config from the .deb"

dpkg -r strbank >/dev/null
package_installed=0
[ ! -e /usr/bin/strbank ] || { echo "dpkg -r left /usr/bin/strbank behind"; exit 1; }
echo "-- package removed"
