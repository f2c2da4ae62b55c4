#!/usr/bin/env bash
# The layers stage: every #include "..." in src/ must keep to the map in
# .ci/layers.txt (drawn in docs/architecture.md): a folder includes its own
# headers and those of the folders below it that the map names, never one
# above or beside it. Fails naming each include that crosses the map.
#   layers.sh [SRC_DIR [MAP]]     (default: src/ and .ci/layers.txt)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
src=$(realpath "${1:-$root/src}")
map=$(realpath "${2:-$root/.ci/layers.txt}")
[ -d "$src" ] || { echo "layers: no directory $src" >&2; exit 2; }
[ -f "$map" ] || { echo "layers: no map $map" >&2; exit 2; }

cd "$src"
mapfile -d '' files < <(find . -type f \( -name '*.h' -o -name '*.c' -o -name '*.cpp' \) -print0 | sort -z)
[ ${#files[@]} -gt 0 ] || { echo "layers: no C or C++ files under $src" >&2; exit 2; }

# The map first (a "--" line parts it from the files), then each file's path
# and its quoted includes, as "FILE<TAB>LINE<TAB>INCLUDE".
{
    cat "$map"
    echo "--"
    for f in "${files[@]}"; do
        f=${f#./}
        awk -v f="$f" 'match($0, /^[ \t]*#[ \t]*include[ \t]*"[^"]*"/) {
            s = substr($0, RSTART, RLENGTH); sub(/^[^"]*"/, "", s); sub(/"$/, "", s)
            print f "\t" FNR "\t" s
        }' "$f"
        printf '%s\t0\t\n' "$f"  # the file itself, so a folder off the map is named even without includes
    done
} | awk -F'\t' -v mapname="$map" '
function trim(s) { gsub(/^[ \t]+|[ \t]+$/, "", s); return s }
# A path made of the including file'\''s folder and a relative include, with
# "." and ".." taken out; "" where it leaves src/.
function resolve(dir, inc,   parts, n, i, out, k, result) {
    n = split(dir "/" inc, parts, "/")
    k = 0
    for (i = 1; i <= n; i++) {
        if (parts[i] == "" || parts[i] == ".") continue
        if (parts[i] == "..") { if (k == 0) return ""; k--; continue }
        out[++k] = parts[i]
    }
    result = out[1]
    for (i = 2; i <= k; i++) result = result "/" out[i]
    return result
}
BEGIN { in_map = 1; bad = 0 }
in_map && $0 == "--" { in_map = 0; next }
in_map {
    line = $0
    sub(/#.*/, "", line)
    line = trim(line)
    if (line == "") next
    if (index(line, ":") == 0) { print "layers: a map line without a colon: " $0; exit 2 }
    name = trim(substr(line, 1, index(line, ":") - 1))
    rest = trim(substr(line, index(line, ":") + 1))
    n = split(rest, words, /[ \t]+/)
    if (name == "test-program") {
        for (i = 1; i <= n; i++) program[words[i]] = 1
    } else if (name ~ /^test /) {
        folder = trim(substr(name, 6))
        for (i = 1; i <= n; i++) test_may[folder, words[i]] = 1
    } else {
        known[name] = 1
        for (i = 1; i <= n; i++) may[name, words[i]] = 1
        allowed[name] = rest == "" ? "nothing else" : rest
    }
    next
}
{
    file = $1; lineno = $2; inc = $3
    dir = file; sub(/\/[^\/]*$/, "", dir)
    if (dir == file) dir = ""
    folder = file; sub(/\/.*/, "", folder)
    if (dir == "") {
        if (!(file in said)) { print file ": a file at the top of src/, in no folder of the map"; bad++; said[file] = 1 }
        next
    }
    if (!(folder in known)) {
        if (!(folder in said)) { print folder "/: a folder of src/ not on the map (" mapname ")"; bad++; said[folder] = 1 }
        next
    }
    if (inc == "") next
    is_test = file ~ /_test\.(cpp|c|h)$/ || (file in program)
    # "../share/export.h" and "export.h" are found beside the including
    # file; anything else from the top of src/ (or tests/ for the kit).
    if (inc ~ /^\.\.?\// || index(inc, "/") == 0) {
        target = resolve(dir, inc)
        if (target == "") { print file ":" lineno ": includes \"" inc "\", outside src/"; bad++; next }
    } else {
        target = inc
    }
    to = target; sub(/\/.*/, "", to)
    if (to == folder) next
    if (to == "support") {
        if (is_test) next
        print file ":" lineno ": includes \"" inc "\": only tests and test programs include the test kit"
        bad++
        next
    }
    if ((folder, to) in may) next
    if (is_test && (folder, to) in test_may) next
    if (to in known)
        print file ":" lineno ": " folder "/ includes \"" inc "\" of " to "/; " folder "/ may include " allowed[folder]
    else
        print file ":" lineno ": includes \"" inc "\", which is in no folder of the map"
    bad++
}
END {
    if (in_map) { print "layers: the file list is missing"; exit 2 }
    if (bad) { print bad " include(s) cross the map"; exit 1 }
}' || status=$?
status=${status:-0}
if [ "$status" -eq 0 ]; then
    echo "layers: ${#files[@]} files of $src keep to $map"
fi
exit "$status"
