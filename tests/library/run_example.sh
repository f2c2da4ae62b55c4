#!/usr/bin/env bash
# Runs an example on a new table in a scratch directory and compares what it
# prints (line ends as on Linux) with the expected text.
#   run_example.sh EXPECTED [EMULATOR...] PROGRAM
set -euo pipefail
expected=$1
shift
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
got=$(cd "$dir" && "$@" scratch.tbl | tr -d '\r')
if [ "$got" != "$(cat "$expected")" ]; then
    echo "$* printed:"; echo "$got"; echo "expected:"; cat "$expected"
    exit 1
fi
