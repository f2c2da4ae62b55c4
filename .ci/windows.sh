#!/usr/bin/env bash
# The Windows stage: a MinGW-w64 cross build of the programs, the library and
# every test, the tests run under Wine; then the zip for Windows users, built
# and checked by .ci/windows-zip.sh. Installs the cross compiler and Wine
# only where they are missing.
set -euo pipefail
cd "$(dirname "$0")/.."
export DEBIAN_FRONTEND=noninteractive

missing=()
have() { command -v "$1" >/dev/null 2>&1; }
have cmake || missing+=(cmake)
have ninja || missing+=(ninja-build)
have x86_64-w64-mingw32-g++-posix || missing+=(g++-mingw-w64-x86-64)
have wine || missing+=(wine)
[ -x /usr/lib/wine/wine64 ] || have wine64 || missing+=(wine64)
# The GoogleTest sources, built for Windows inside our build.
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
# pkg-config reads the zip's .pc files for the programs built against it.
have pkg-config || missing+=(pkgconf)
if [ ${#missing[@]} -gt 0 ]; then
    echo "== installing: ${missing[*]}"
    apt-get update -qq
    # Recommends would pull in fonts, sound and desktop pieces the
    # console tests never use.
    apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Headless and quiet; a fresh prefix must not ask for Mono or Gecko.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
# Keep one Wine server, and Wine's own background services, up for the whole
# stage. Otherwise a test that happens to start them hands them its output
# pipe, and CTest waits for them to go (seconds per test when run one by one).
# Stopped again at the end only if this script started it.
prefix=${WINEPREFIX:-$HOME/.wine}
mkdir -p "$prefix"
if wineserver -p </dev/null >/dev/null 2>&1; then
    trap 'wineserver -k >/dev/null 2>&1 || true' EXIT
fi
# Make the prefix once, before the tests start Wine in parallel; either way
# the services start here, with none of our pipes.
if [ ! -f "$prefix/system.reg" ]; then
    echo "== creating the Wine prefix"
    wineboot --init </dev/null >/dev/null 2>&1 || true
else
    wine cmd /c exit </dev/null >/dev/null 2>&1 || true
fi

cmake --workflow --preset windows
bash .ci/windows-zip.sh
