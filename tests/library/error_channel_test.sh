#!/usr/bin/env bash
# Runs the C program error_channel against a table that the share holder
# holds in another process, a FIFO and a directory, and checks that the
# library it runs with is the project's version.
#   error_channel_test.sh HOLDER PROGRAM VERSION
set -uo pipefail
holder=$1 program=$2 version=$3
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '\377\377\012' >"$dir/held.tbl"
mkfifo "$dir/fifo"
mkdir "$dir/sub"

# Held in deny-all (read/write) until its standard input closes.
coproc HOLDER { "$holder" sh "$dir/held.tbl" 0x8004 0x180; }
read -r status <&"${HOLDER[0]}"
if [ "${status%% *}" != held ]; then
    echo "the holder could not hold the table: $status"
    exit 1
fi
out=$("$program" "$dir/held.tbl" "$dir/fifo" "$dir/sub" "$dir")
rc=$?
exec {HOLDER[1]}>&-
wait "$HOLDER_PID"

echo "$out"
failed=0
[ "$rc" -eq 0 ] || failed=1
if [ "$(head -n 1 <<<"$out")" != "version $version" ]; then
    echo "FAIL: the library is not version $version"
    failed=1
fi
exit "$failed"
