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
# Bash unsets HOLDER and HOLDER_PID once it reaps the holder, which may be
# before they are read below: keep them now.
holder_pid=$HOLDER_PID holder_out=${HOLDER[0]} holder_in=${HOLDER[1]}
read -r status <&"$holder_out"
if [ "${status%% *}" != held ]; then
    echo "the holder could not hold the table: $status"
    exit 1
fi
out=$("$program" "$dir/held.tbl" "$dir/fifo" "$dir/sub" "$dir")
rc=$?
exec {holder_in}>&-
wait "$holder_pid"

echo "$out"
failed=0
[ "$rc" -eq 0 ] || failed=1
if [ "$(head -n 1 <<<"$out")" != "version $version" ]; then
    echo "FAIL: the library is not version $version"
    failed=1
fi
exit "$failed"
