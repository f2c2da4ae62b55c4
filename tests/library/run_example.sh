#!/usr/bin/env bash
# Runs an example on a new table in a scratch directory and compares what it
# prints with the expected text.
set -euo pipefail
program=$1 expected=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
got=$(cd "$dir" && "$program" scratch.tbl)
if [ "$got" != "$(cat "$expected")" ]; then
    echo "$program printed:"; echo "$got"; echo "expected:"; cat "$expected"
    exit 1
fi
