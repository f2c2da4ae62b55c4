#!/usr/bin/env bash
# Whole-program comparisons: strbank beside the fastest way to do the same job
# on this machine. Each pair runs side by side in one hyperfine invocation, and
# the script prints medians and their ratios, never a single absolute time as a
# verdict. It asserts nothing: the targets are printed beside the ratios.
#
# Usage: bench/compare.sh [BUILD_DIR]     (default: build/bench)
#   RUNS=n     timed runs per command and round (default 8)
#   ROUNDS=n   rounds of every comparison (default 15)
#   REPS=n     repetitions of each microbenchmark (default 9)
#   NO_MICRO=1 skip the Google Benchmark part
#   WRITERS_ONLY=1 only the figures of many writers on one table
#   CHAR_MAP_ONLY=1 only the figures of strbank-text with a character map
#   BEFORE=dir   another build's folder (its strbank and strbank-text), run
#                beside this one's -L1 and import
#   SET_ONLY=1 only the figures of set with and without a code page
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench}")
runs=${RUNS:-8}
rounds=${ROUNDS:-15}
reps=${REPS:-9}

have() { command -v "$1" >/dev/null 2>&1; }

# hyperfine and strace come from Debian's packages; install them only if missing.
missing=()
have hyperfine || missing+=(hyperfine)
have strace || missing+=(strace)
have msgfmt || missing+=(gettext)
if ((${#missing[@]})); then
    echo "installing ${missing[*]} from Debian's packages" >&2
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" apt-get install -y "${missing[@]}" >/dev/null ||
        { "${sudo[@]}" apt-get update >/dev/null && "${sudo[@]}" apt-get install -y "${missing[@]}" >/dev/null; }
fi

echo "building release binaries in $build" >&2
(cd "$root" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" >/dev/null

strbank=$build/strbank
minimal=$build/bench/strbank_bench_minimal
bare_reads=$build/bench/strbank_bench_bare_reads
bare_append=$build/bench/strbank_bench_bare_append
peak_rss=$build/bench/strbank_bench_peak_rss

# Other work on the machine spreads the figures; the load shows how much.
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"

work=$(mktemp -d "${TMPDIR:-/tmp}/strbank-compare-XXXXXX")
trap 'rm -rf "$work"; echo; echo "load average at the end: $(cut -d" " -f1-3 /proc/loadavg)"' EXIT
cd "$work"

# Fixtures: an empty headed table of record length 100, and tables of 1 and
# 32768 records whose first record holds a text.
printf '\377\377\144' >empty.tbl
{ cat empty.tbl; printf 'the first record'; head -c 84 /dev/zero; } >one.tbl
{ cat one.tbl; head -c $((32767 * 100)) /dev/zero; } >big.tbl

# Runs hyperfine over the given commands in several rounds, the order turned
# round every other round, so that a drift of the machine's load and the
# place in the line fall on every command alike. Each argument is a command,
# or "prepare|command" for a command that needs a fresh file before each run.
# Leaves in the array medians each command's median over all its runs of all
# rounds, in milliseconds and in the order given; spreads holds the lowest and
# highest of its round medians.
medians=()
spreads=()
measure() {
    local round i k n=$# items=("$@") args order
    rm -f runs.txt rounds.txt
    for ((round = 1; round <= rounds; round++)); do
        args=()
        order=()
        for ((i = 0; i < n; i++)); do
            k=$((round % 2 ? i : n - 1 - i))
            order+=("$k")
            if [[ ${items[k]} == *"|"* ]]; then
                args+=(--prepare "${items[k]%%|*}" "${items[k]#*|}")
            else
                args+=(--prepare true "${items[k]}")
            fi
        done
        hyperfine -N --style basic --warmup 2 --runs "$runs" --export-json times.json "${args[@]}" \
            >hyperfine.log 2>&1 || { cat hyperfine.log >&2; exit 1; }
        # Every run's time, by the command's place in the order given.
        awk -v order="${order[*]}" 'BEGIN { split(order, k, " ") }
            /"command":/ { c++ }
            /"times": \[/ { inside = 1; next }
            inside && /\]/ { inside = 0 }
            inside { gsub(/[ ,]/, ""); printf "%d %d %.4f\n", k[c], r, $0 * 1000 }' r="$round" \
            times.json >>runs.txt
    done
    mapfile -t medians < <(sort -k1,1n -k3,3g runs.txt |
        awk '{ v[$1, ++m[$1]] = $3 } END { for (c = 0; c < n; c++) print v[c, int((m[c] + 1) / 2)] }' n="$n")
    # Round medians, for the spread.
    sort -k1,1n -k2,2n -k3,3g runs.txt |
        awk '{ v[$1, $2, ++m[$1, $2]] = $3 }
             END { for (key in m) { split(key, p, SUBSEP); print p[1], v[p[1], p[2], int((m[key] + 1) / 2)] } }' \
            >rounds.txt
    mapfile -t spreads < <(sort -k1,1n -k2,2g rounds.txt |
        awk '!($1 in lo) { lo[$1] = $2 } { hi[$1] = $2 }
             END { for (c = 0; c < n; c++) printf "%.2f..%.2f\n", lo[c], hi[c] }' n="$n")
}

ratio() { awk -v a="$1" -v b="$2" -v d="${3:-2}" 'BEGIN { printf "%.*f", d, a / b }'; }
# A command's median and the spread of its round medians.
row() { printf '  %-44s %10s ms   (rounds %s)\n' "$1" "${medians[$2]}" "${spreads[$2]}"; }

# The median of the numbers given, and the lowest and highest of them.
middle() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f..%.2f", lo, hi }'; }

# set --code-page against set of the same bytes written as \xNN: what the
# code page costs a run (its table built, the text converted), the table
# written the same either way.
set_code_page_figures() {
    local text=$build/strbank-text
    echo
    echo "== strbank-text set --code-page CP437 of a text with characters vs set of the same bytes as \\xNN"
    measure "cp one.tbl c.tbl|sh -c \"exec '$text' set --code-page CP437 c.tbl 1 'Zurück ╔═╗ Größe'\"" \
        "cp one.tbl x.tbl|sh -c \"exec '$text' set x.tbl 1 'Zur\\\\x81ck \\\\xc9\\\\xcd\\\\xbb Gr\\\\x94\\\\xe1e'\""
    row "strbank-text set --code-page CP437" 0
    row "strbank-text set (\\xNN)" 1
    cmp -s c.tbl x.tbl || echo "  WARNING: the two tables differ"
    echo "  ratio $(ratio "${medians[0]}" "${medians[1]}")   (target: at most 1.1)"
}
if [[ -n ${SET_ONLY:-} ]]; then
    set_code_page_figures
    exit 0
fi
# The commands with --char-map beside the same without, on a full table
# (32768 records of 255 bytes): a map of printable ASCII as itself, whose
# export is the plain one's, and one of CP437 (made by iconv), whose PO
# import does the work of the default code page's.
char_map_figures() {
    local text=$build/strbank-text b c
    echo
    echo "== strbank-text with --char-map beside without, on a full table (32768 records of 255 bytes)"
    {
        for ((b = 0x20; b < 0x7F; b++)); do
            printf -v c "\\x$(printf %02x "$b")"
            case $c in '\' | '=') c="\\$c" ;; esac
            printf '%02X=%s\n' "$b" "$c"
        done
    } >ascii.map
    cp ascii.map cp437.map
    for ((b = 0x80; b <= 0xFF; b++)); do
        printf '%02X=%s\n' "$b" "$(printf "\\x$(printf %02x "$b")" | iconv -f CP437 -t UTF-8)"
    done >>cp437.map
    awk 'BEGIN {
        set = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?-()"
        n = length(set)
        print "strbank-text 1 layout=headed record-length=255 records=32768"
        for (k = 1; k <= 32768; k++) {
            len = (k * 7919) % 255; s = ""
            for (i = 0; i < len; i++) {
                c = (k * 31 + i * 17) % 97
                if (c < 6) s = s sprintf("\\x%02x", 128 + (k + i) % 128)
                else s = s substr(set, c % n + 1, 1)
            }
            print k " \"" s "\""
        }
    }' >cm.txt
    "$text" import cm.tbl cm.txt
    "$text" export --char-map ascii.map cm.tbl >cm-map.txt
    measure "'$text' export cm.tbl" "'$text' export --char-map ascii.map cm.tbl"
    row "export" 0
    row "export --char-map" 1
    echo "  with / without $(ratio "${medians[1]}" "${medians[0]}")   (target: at most 1.1)"
    measure "cp cm.tbl ia.tbl|'$text' import ia.tbl cm.txt" \
        "cp cm.tbl ib.tbl|'$text' import --char-map ascii.map ib.tbl cm-map.txt"
    row "import" 0
    row "import --char-map (keeping untouched bytes)" 1
    echo "  with / without $(ratio "${medians[1]}" "${medians[0]}")   (target: at most 1.2)"
    cmp -s ia.tbl cm.tbl && cmp -s ib.tbl cm.tbl || echo "  WARNING: an imported table differs"
    printf '%s\n' 'strbank-text 1 layout=headed record-length=255 records=32768' >cmp.txt
    awk 'BEGIN { for (i = 1; i <= 32768; i++) {
            n = (i * 37) % 255; s = ""
            while (length(s) < n) s = s (i % 3 ? "Menu entry " : "Caf\\x82 cr\\x8ame ") i " "
            s = substr(s, 1, n); sub(/\\(x[0-9a-f]?)?$/, "", s)
            printf "%d \"%s\"\n", i, s } }' >>cmp.txt
    "$text" import cmpo.tbl cmp.txt
    "$text" export --po cmpo.tbl -o cp.pot && msgen -o cp.po cp.pot
    "$text" export --po --char-map cp437.map cmpo.tbl -o map.pot && msgen -o map.po map.pot
    measure "rm -f oa.tbl|'$text' import --po --template cmpo.tbl oa.tbl cp.po" \
        "rm -f ob.tbl|'$text' import --po --char-map cp437.map --template cmpo.tbl ob.tbl map.po"
    row "import --po (CP437)" 0
    row "import --po --char-map (CP437's map)" 1
    echo "  with / without $(ratio "${medians[1]}" "${medians[0]}")   (target: at most 1.1)"
    cmp -s oa.tbl cmpo.tbl && cmp -s ob.tbl cmpo.tbl || echo "  WARNING: a PO import differs"
}
if [[ -n ${CHAR_MAP_ONLY:-} ]]; then
    char_map_figures
    exit 0
fi

echo
echo "== 16 strbank-text set at once on one table vs the same on 16 tables ($(nproc) processors)"
# Each of 16 writers, a process of its own, runs set of its own record 50
# times one after another (bench/writers.cpp); the one-table and 16-table
# runs alternate, the order turned round every other round.
writers=$build/bench/strbank_bench_writers
text=$build/strbank-text
printf '\377\377\144' >w.tbl
many=()
for i in $(seq 16); do cp w.tbl "w$i.tbl" && many+=("w$i.tbl"); done
one_rate=() one_p90=() many_rate=() many_p90=() failed=0
for ((round = 1; round <= rounds; round++)); do
    for side in $((round % 2)) $((1 - round % 2)); do
        if ((side)); then
            read -r _ rate _ p90 f < <("$writers" spawn 16 50 "$text" w.tbl)
            one_rate+=("$rate") one_p90+=("$p90")
        else
            read -r _ rate _ p90 f < <("$writers" spawn 16 50 "$text" "${many[@]}")
            many_rate+=("$rate") many_p90+=("$p90")
        fi
        failed=$((failed + f))
    done
done
printf '  %-44s %10s sets/s   (rounds %s)\n' "one table: throughput" "$(middle "${one_rate[@]}")" \
    "$(spread "${one_rate[@]}")" "16 tables: throughput" "$(middle "${many_rate[@]}")" \
    "$(spread "${many_rate[@]}")"
printf '  %-44s %10s ms       (rounds %s)\n' "one table: p90 of one set" "$(middle "${one_p90[@]}")" \
    "$(spread "${one_p90[@]}")" "16 tables: p90 of one set" "$(middle "${many_p90[@]}")" \
    "$(spread "${many_p90[@]}")"
((failed == 0)) || echo "  WARNING: $failed sets failed"
echo "  throughput one / 16 tables $(ratio "$(middle "${one_rate[@]}")" "$(middle "${many_rate[@]}")")" \
    "(target: at least 0.8), p90 one / 16 tables" \
    "$(ratio "$(middle "${one_p90[@]}")" "$(middle "${many_p90[@]}")")   (target: at most 2)"

echo
echo "== fairness: strbank -L1 and -M17 loops of 200 runs each beside many writers on the same table"
# strbank retries a held table in its own 10 ms pauses for half a second; a
# run that still finds it held fails with exit status 255 (busy). The -L
# loop and the -M loop run at once, while the writers keep writing.
library=$build/libstrbank.so.$(sed -n 's/^project(strbank VERSION \([0-9]*\.[0-9]*\).*/\1/p' "$root/CMakeLists.txt")
fairness() {
    local name=$1 busy_l busy_m made
    shift
    printf '\377\377\144' >f.tbl
    printf 'a text\ny\n' >fair-answers.txt
    touch keep
    "$@" >writers.out &
    local pid=$!
    sleep 0.5
    (for _ in $(seq 200); do
        "$strbank" f.tbl -M17 <fair-answers.txt >/dev/null 2>&1 || echo $?
    done >m.out) &
    local loop=$!
    for _ in $(seq 200); do "$strbank" f.tbl -L1 >/dev/null 2>&1 || echo $?; done >l.out
    wait "$loop"
    rm -f keep
    wait "$pid"
    busy_l=$(grep -c '^255$' l.out || true) busy_m=$(grep -c '^255$' m.out || true)
    read -r made f <writers.out
    printf '  %-44s -L busy %3d/200, -M busy %3d/200   (writes %s, %s failed)\n' "$name" \
        "$busy_l" "$busy_m" "$made" "$f"
    others=$(sort l.out m.out | awk '$1 != 255 { n[$1]++ } END { for (s in n) printf " %d with %d", n[s], s }')
    [[ -z $others ]] || echo "  WARNING: runs failed otherwise:$others (count with exit status)"
}
fairness "16 strbank-text set processes" "$writers" spawn 16 0 keep "$text" f.tbl
fairness "8 processes calling strbank_set_record" "$writers" call 8 keep f.tbl
if [[ -e $library ]] && /usr/bin/python3 -c '' 2>/dev/null; then
    fairness "8 Python threads calling strbank.set" env STRBANK_LIBRARY="$library" \
        PYTHONPATH="$root/python" /usr/bin/python3 -B "$root/bench/python_writers.py" f.tbl 8 keep
fi
echo "  (target: none busy)"
[[ -n ${WRITERS_ONLY:-} ]] && exit 0

echo
echo "== strbank T -A32767 (record length 100) vs writing the same 3,276,700 zero bytes"
zeros=$((32767 * 100))
measure "cp empty.tbl a.tbl|'$strbank' a.tbl -A32767" \
    "cp empty.tbl b.tbl|dd if=/dev/zero of=b.tbl bs=64K count=$zeros iflag=count_bytes seek=3 oflag=seek_bytes conv=notrunc status=none" \
    "cp empty.tbl c.tbl|'$bare_append' c.tbl $zeros"
row "strbank a.tbl -A32767" 0
row "dd of the same bytes after the header" 1
row "bare open, one pwrite, close" 2
cmp -s a.tbl b.tbl && cmp -s a.tbl c.tbl || echo "  WARNING: the files differ"
echo "  ratio to dd $(ratio "${medians[0]}" "${medians[1]}")," \
    "to the bare write $(ratio "${medians[0]}" "${medians[2]}")   (target: at most 1.5)"

echo
echo "== strbank T -L1 on a 1-record table vs a 32768-record table"
measure "'$strbank' one.tbl -L1" "'$strbank' big.tbl -L1"
row "1 record" 0
row "32768 records" 1
echo "  ratio $(ratio "${medians[1]}" "${medians[0]}")   (target: at most 1.10)"

echo
echo "== 1000 -L options in one run vs 1000 bare open/pread/close"
list=$(seq -f '-L%g' 1 1000 | tr '\n' ' ')
measure "'$strbank' big.tbl -L1" "'$strbank' big.tbl $list" \
    "'$bare_reads' big.tbl 1" "'$bare_reads' big.tbl 1000"
row "strbank -L1" 0
row "strbank -L1 ... -L1000" 1
row "bare, 1 read" 2
row "bare, 1000 reads" 3
echo "  whole runs: ratio $(ratio "${medians[1]}" "${medians[3]}")"
per_read=$(awk -v a="${medians[1]}" -v b="${medians[0]}" 'BEGIN { printf "%.2f", (a - b) / 999 * 1000 }')
per_bare=$(awk -v a="${medians[3]}" -v b="${medians[2]}" 'BEGIN { printf "%.2f", (a - b) / 999 * 1000 }')
echo "  per read, start-up taken out: strbank $per_read us, bare $per_bare us," \
    "ratio $(ratio "$per_read" "$per_bare")   (target for a miss: at most 2)"

echo
# BEFORE=dir: the same -L1 beside another build of strbank (an earlier
# commit's), for a change whose cost must stay within a bound.
if [[ -n ${BEFORE:-} ]]; then
    echo "== strbank T -L1 on a 1-record table vs the same with $BEFORE/strbank"
    measure "'$strbank' one.tbl -L1" "'$BEFORE/strbank' one.tbl -L1"
    row "strbank -L1 (this build)" 0
    row "strbank -L1 (BEFORE)" 1
    echo "  ratio $(ratio "${medians[0]}" "${medians[1]}" 3)"
    echo
fi

echo "== system calls of strbank T -L1 (strace -c) vs the minimal C++ program"
strace -c -o calls.strbank "$strbank" big.tbl -L1 >/dev/null
strace -c -o calls.minimal "$minimal" big.tbl >/dev/null
counts() { awk '$1 ~ /^[0-9.]+$/ && NF >= 5 && $NF != "total" { print $NF, $4 }' "$1" | sort; }
join -a1 -a2 -e0 -o 0,1.2,2.2 <(counts calls.strbank) <(counts calls.minimal) |
    awk 'BEGIN { printf "  %-18s %8s %8s %8s\n", "call", "strbank", "minimal", "extra" }
         { printf "  %-18s %8d %8d %8d\n", $1, $2, $3, $2 - $3; s += $2; m += $3 }
         END { printf "  %-18s %8d %8d %8d\n", "total", s, m, s - m }'
echo "  the job's calls, in order (from the first touch of the table):"
strace -o trace.strbank "$strbank" big.tbl -L1 >/dev/null
awk '/^openat.*"big\.tbl"/ { on = 1 } on && !/^exit_group/ { sub(/ +=/, " ="); print "    " substr($0, 1, 96) }' trace.strbank
cat <<'EOF'
  minimum for the job: bind (open, lock, length, header read, close),
  then -L1 (open, lock, length, record read, close), one write of the output;
  the length is asked again at each open because each open recounts the table.
EOF

echo
echo "== peak memory of strbank T -L1 vs the minimal C++ program (kB, median of 15)"
# A command may say things on standard error: the figure is the last line.
peak() {
    local i
    for i in $(seq 15); do
        if [[ -x /usr/bin/time ]]; then
            /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -n 1
        else
            "$peak_rss" "$@" 2>&1 >/dev/null | tail -n 1
        fi
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
mem_strbank=$(peak "$strbank" big.tbl -L1)
mem_minimal=$(peak "$minimal" big.tbl)
mem_true=$(peak /bin/true)
printf '  %-44s %10s kB\n' "strbank big.tbl -L1" "$mem_strbank" "minimal C++ program" "$mem_minimal" \
    "/bin/true (the floor of the measurement)" "$mem_true"
echo "  ratio $(ratio "$mem_strbank" "$mem_minimal")   (target: at most 1.2)"

echo
echo "== strbank-text on a full table (32768 records of 255 bytes, mixed texts) vs xxd"
text=$build/strbank-text
# The text of a full table: texts of 0 to 254 bytes, some bytes from 0x80 up.
awk 'BEGIN {
    set = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?-()"
    n = length(set)
    print "strbank-text 1 layout=headed record-length=255 records=32768"
    for (k = 1; k <= 32768; k++) {
        len = (k * 7919) % 255
        s = ""
        for (i = 0; i < len; i++) {
            c = (k * 31 + i * 17) % 97
            if (c < 6) s = s sprintf("\\x%02x", 128 + (k + i) % 128)
            else s = s substr(set, c % n + 1, 1)
        }
        print k " \"" s "\""
    }
}' >full.txt
"$text" import full.tbl full.txt
xxd full.tbl >full.hex
measure "'$text' export full.tbl" "xxd full.tbl"
row "strbank-text export full.tbl" 0
row "xxd full.tbl" 1
echo "  ratio $(ratio "${medians[0]}" "${medians[1]}")   (target: at most 0.35)"
measure "cp full.tbl i.tbl|'$text' import i.tbl full.txt" "rm -f r.bin|xxd -r full.hex r.bin"
row "strbank-text import (atomic, durable)" 0
row "xxd -r full.hex" 1
echo "  ratio $(ratio "${medians[0]}" "${medians[1]}")   (target: at most 0.35)"
"$text" export full.tbl | cmp -s - full.txt && cmp -s i.tbl full.tbl && cmp -s r.bin full.tbl ||
    echo "  WARNING: a round trip differs"
# A text written with -o carries the base line: the import reads the table
# once more and hashes it, to know it unchanged since the export. BEFORE=dir
# names another build, whose strbank-text's import of the text without the
# line runs beside this one's (the same work before a change and after it).
cp full.tbl i.tbl
"$text" export i.tbl -o based.txt
items=("cp full.tbl i.tbl|'$text' import i.tbl full.txt" "cp full.tbl i.tbl|'$text' import i.tbl based.txt")
[[ -n ${BEFORE:-} ]] && items+=("cp full.tbl i.tbl|'$BEFORE/strbank-text' import i.tbl full.txt")
measure "${items[@]}"
row "import of a text without the base line" 0
row "import of a text with it (one read, one hash)" 1
echo "  with / without $(ratio "${medians[1]}" "${medians[0]}")   (target: at most 1.15)"
if [[ -n ${BEFORE:-} ]]; then
    row "the same without it, by $BEFORE" 2
    echo "  this build / BEFORE $(ratio "${medians[0]}" "${medians[2]}")   (target: at most 1.05)"
fi
cmp -s i.tbl full.tbl || echo "  WARNING: the import with the base line differs"
mem_export=$(peak "$text" export full.tbl)
mem_import=$(peak "$text" import i.tbl full.txt)
mem_minimal=$(peak "$minimal" big.tbl)
bound=$(awk -v t="$(stat -c %s full.tbl)" -v x="$(stat -c %s full.txt)" -v m="$mem_minimal" \
    'BEGIN { printf "%d", 2 * (t + x) / 1024 + m }')
printf '  %-44s %10s kB\n' "peak memory of export" "$mem_export" "peak memory of import" "$mem_import" \
    "bound: twice table and text, plus the minimal" "$bound"
echo "  export $(ratio "$mem_export" "$bound"), import $(ratio "$mem_import" "$bound") of the bound   (target: at most 1)"

echo
echo "== export at the machine's limits: against cat of the table, with and without a code page"
# The table of 1000 records of 100 bytes: texts of 0 to 99 bytes, some bytes from 0x80 up.
awk 'BEGIN {
    print "strbank-text 1 layout=headed record-length=100 records=1000"
    for (k = 1; k <= 1000; k++) {
        len = (k * 37) % 100; s = ""
        for (i = 0; i < len; i++) {
            c = (k * 31 + i * 17) % 97
            if (c < 6) s = s sprintf("\\x%02x", 128 + (k + i) % 128)
            else s = s sprintf("%c", 97 + c % 26)
        }
        print k " \"" s "\""
    }
}' >small.txt
"$text" import small.tbl small.txt
for t in full small; do
    # hyperfine sends each command's output to /dev/null: cat T > /dev/null.
    measure "cat $t.tbl" "'$text' export $t.tbl" "'$text' export --code-page 437 $t.tbl"
    row "cat $t.tbl > /dev/null" 0
    row "strbank-text export $t.tbl" 1
    row "strbank-text export --code-page 437 $t.tbl" 2
    echo "  export / cat $(ratio "${medians[1]}" "${medians[0]}")   (limit 3.5);" \
        "with --code-page / without $(ratio "${medians[2]}" "${medians[1]}")   (limit 1.1)"
done
# Import of the same table's text with and without its characters: the
# text export --code-page 437 writes, every byte from 0x80 up a character.
"$text" export --code-page 437 full.tbl >full437.txt
measure "cp full.tbl ia.tbl|'$text' import ia.tbl full.txt" \
    "cp full.tbl ib.tbl|'$text' import ib.tbl full437.txt"
row "strbank-text import full.tbl (escapes)" 0
row "strbank-text import full.tbl (code page 437)" 1
cmp -s ia.tbl full.tbl && cmp -s ib.tbl full.tbl || echo "  WARNING: an imported table differs"
echo "  with a code page / without $(ratio "${medians[1]}" "${medians[0]}")   (limit 1.2)"
# mem_export: export full.tbl's peak, measured above.
mem_version=$(peak "$text" --version)
printf '  %-44s %10s kB\n' "peak memory of export full.tbl" "$mem_export" \
    "peak memory of strbank-text --version" "$mem_version"
echo "  (export less --version) / the table's size" \
    "$(awk -v e="$mem_export" -v v="$mem_version" -v t="$(stat -c %s full.tbl)" \
        'BEGIN { printf "%.2f", (e - v) * 1024 / t }')   (limit 1.3)"

echo
echo "== strbank T -A32767 (record length 100) vs the same growth by fallocate"
cp empty.tbl f.tbl
if fallocate -o 3 -l $zeros f.tbl 2>/dev/null; then
    measure "cp empty.tbl a.tbl|'$strbank' a.tbl -A32767" \
        "cp empty.tbl f.tbl|fallocate -o 3 -l $zeros f.tbl"
    row "strbank a.tbl -A32767" 0
    row "fallocate -o 3 -l $zeros" 1
    cmp -s a.tbl f.tbl || echo "  WARNING: the files differ"
    echo "  ratio $(ratio "${medians[0]}" "${medians[1]}")   (limit 1.2)"
else
    echo "  skipped: this file system cannot allocate zeroed space"
fi

echo
echo "== strbank-text export --po and import --po of a full table (32768 records of length 255) vs msgfmt --check"
# The text of a full table of mixed texts of up to 254 bytes: the words $1
# in two records of three, $2 (which may hold escapes) in the third.
full_mixed_text() {
    first=$1 second=$2 awk 'BEGIN {
        print "strbank-text 1 layout=headed record-length=255 records=32768"
        for (i = 1; i <= 32768; i++) {
            n = (i * 37) % 255; s = ""
            while (length(s) < n) s = s (i % 3 ? ENVIRON["first"] : ENVIRON["second"]) i " "
            s = substr(s, 1, n); sub(/\\(x[0-9a-f]?)?$/, "", s)  # no escape cut in half
            printf "%d \"%s\"\n", i, s
        }
    }'
}
# Some texts with bytes from 0x80 up (accented in CP437).
full_mixed_text 'Menu entry ' 'Caf\x82 cr\x8ame ' | "$text" import po.tbl
"$text" export --po po.tbl -o po.pot
msgen -o po.po po.pot
measure "'$text' export --po po.tbl -o out.pot" \
    "'$text' import --po --template po.tbl out.tbl po.po" \
    "msgfmt --check -o /dev/null po.po"
row "strbank-text export --po" 0
row "strbank-text import --po --template" 1
row "msgfmt --check of the translated file" 2
cmp -s po.tbl out.tbl || echo "  WARNING: the imported table differs from its source"
echo "  export / msgfmt $(ratio "${medians[0]}" "${medians[2]}")," \
    "import / msgfmt $(ratio "${medians[1]}" "${medians[2]}")   (target: each at most 0.5)"

echo
echo "== strbank-text export --po --template of two full tables (32768 records of 255 bytes) vs msgfmt --check"
# A translation of po.tbl made without PO files, in records of its own
# length: every record translated, blank where the source is.
full_mixed_text 'Men\x81eintrag ' 'K\x84se und Sahne ' | "$text" import de.tbl
"$text" export --po --template po.tbl de.tbl -o de.po
measure "'$text' export --po --template po.tbl de.tbl -o out.po" \
    "'$text' import --dry-run --po --template po.tbl de.tbl de.po" "msgfmt --check -o /dev/null de.po"
row "strbank-text export --po --template" 0
row "strbank-text import --dry-run --po" 1
row "msgfmt --check of the same file" 2
"$text" import --po --template po.tbl de-back.tbl de.po 2>/dev/null
cmp -s de.tbl de-back.tbl || echo "  WARNING: the table built from the file differs from the translation"
echo "  export --po --template / msgfmt $(ratio "${medians[0]}" "${medians[2]}")," \
    "import --dry-run --po / msgfmt $(ratio "${medians[1]}" "${medians[2]}")   (target: each at most 0.5)"

echo
echo "== strbank-text pseudo of a full table vs msgfmt --check of its PO; stats TABLE PO vs import --dry-run --po of the same files"
# The pseudo-translation of po.tbl, every record stretched to its limit (the
# few texts of 253 and 254 bytes have no room for the markers and are named
# on standard error); stats and the dry run read po.tbl and de.po.
"$text" pseudo po.tbl -o qps.po 2>/dev/null
measure "'$text' pseudo po.tbl" "msgfmt --check -o /dev/null qps.po" \
    "'$text' stats po.tbl de.po" "'$text' import --dry-run --po po.tbl de.po"
row "strbank-text pseudo (to /dev/null)" 0
row "msgfmt --check of its output" 1
row "strbank-text stats po.tbl de.po" 2
row "strbank-text import --dry-run --po po.tbl de.po" 3
echo "  pseudo / msgfmt $(ratio "${medians[0]}" "${medians[1]}" 3)   (target: at most 0.1);" \
    "stats / import --dry-run $(ratio "${medians[2]}" "${medians[3]}")   (target: at most 1)"
echo "== import and PO against their limits: the bare durable replace, msgfmt --check, the table's size"
# The floor of an import: the table's bytes written to a new file, flushed,
# renamed over the table and the directory flushed (bench/bare_replace.cpp).
bare_replace=$build/bench/strbank_bench_bare_replace
awk 'BEGIN {
    set = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.,;:!?-()"
    print "strbank-text 1 layout=headed record-length=100 records=1000"
    for (k = 1; k <= 1000; k++) {
        len = (k * 37) % 99; s = ""
        for (i = 0; i < len; i++) {
            c = (k + i) % 70
            s = s (c < 3 ? sprintf("\\x%02x", 200 + c) : substr(set, c + 1, 1))
        }
        print k " \"" s "\""
    }
}' >small.txt
"$text" import small.tbl small.txt
for size in full small; do
    measure "cp $size.tbl ii.tbl|'$text' import ii.tbl $size.txt" \
        "cp $size.tbl rr.tbl|'$bare_replace' $size.tbl rr.tbl"
    row "strbank-text import ($size)" 0
    row "bare write, fsync, rename, directory fsync" 1
    cmp -s ii.tbl $size.tbl && cmp -s rr.tbl $size.tbl || echo "  WARNING: the imported table differs"
    echo "  import / bare replace ($size) $(ratio "${medians[0]}" "${medians[1]}")   (target: at most 2)"
done
# PO export is measured against msgfmt --check of its own output, a
# template; PO import against msgfmt --check of the translated file.
# msgfmt writes to /dev/null and flushes nothing: the export beside it is the
# one to standard output (hyperfine's /dev/null); the durable -o is shown too.
measure "'$text' export --po po.tbl" "'$text' export --po po.tbl -o out.pot" \
    "msgfmt --check -o /dev/null out.pot" \
    "cp po.tbl pi.tbl|'$text' import --po --template po.tbl pi.tbl po.po" \
    "msgfmt --check -o /dev/null po.po"
row "strbank-text export --po (to /dev/null)" 0
row "strbank-text export --po -o (durable)" 1
row "msgfmt --check of its output" 2
row "strbank-text import --po --template" 3
row "msgfmt --check of the translated file" 4
cmp -s po.tbl pi.tbl || echo "  WARNING: the PO import differs from its source"
echo "  PO export / msgfmt $(ratio "${medians[0]}" "${medians[2]}" 3)   (target: at most 0.08);" \
    "with -o $(ratio "${medians[1]}" "${medians[2]}" 3)"
echo "  PO import / msgfmt $(ratio "${medians[3]}" "${medians[4]}" 3)   (target: at most 0.15)"
# Peak memory beyond the program's own start-up, per byte of the table.
mem_version=$(peak "$text" --version)
mem_import=$(peak "$text" import ii.tbl full.txt)
mem_po_export=$(peak "$text" export --po po.tbl -o out.pot)
mem_po_import=$(peak "$text" import --po --template po.tbl pi.tbl po.po)
per_table() { awk -v m="$1" -v v="$mem_version" -v t="$(stat -c %s "$2")" \
    'BEGIN { printf "%.2f", (m - v) * 1024 / t }'; }
printf '  %-44s %10s kB\n' "peak memory at --version" "$mem_version" "import (full)" "$mem_import" \
    "export --po" "$mem_po_export" "import --po --template" "$mem_po_import"
echo "  (peak less --version) / table: import $(per_table "$mem_import" full.tbl) (target: at most 2)," \
    "PO export $(per_table "$mem_po_export" po.tbl) (at most 2), PO import $(per_table "$mem_po_import" po.tbl) (at most 3)"
# The same imports in a directory of 20,000 other files: finding what a
# killed replacement left must not grow with the directory.
mkdir -p lone crowd
(cd crowd && seq -f 'other-%g' 20000 | xargs touch)
for d in lone crowd; do cp small.txt po.tbl po.po "$d"/; done
measure "cp small.tbl lone/d.tbl|'$text' import lone/d.tbl lone/small.txt" \
    "cp small.tbl crowd/d.tbl|'$text' import crowd/d.tbl crowd/small.txt" \
    "cp po.tbl lone/p.tbl|'$text' import --po --template lone/po.tbl lone/p.tbl lone/po.po" \
    "cp po.tbl crowd/p.tbl|'$text' import --po --template crowd/po.tbl crowd/p.tbl crowd/po.po"
row "import (1000 records), empty directory" 0
row "import (1000 records), 20,000 other files" 1
row "import --po (full), empty directory" 2
row "import --po (full), 20,000 other files" 3
echo "  crowded / empty: import $(ratio "${medians[1]}" "${medians[0]}")," \
    "PO import $(ratio "${medians[3]}" "${medians[2]}")   (target: each at most 1.1)"
listings=0
for job in "import crowd/d.tbl crowd/small.txt" "import --po --template crowd/po.tbl crowd/p.tbl crowd/po.po"; do
    # shellcheck disable=SC2086 # the job is split into its words on purpose
    strace -f -e trace=getdents,getdents64 -o dents.txt "$text" $job 2>/dev/null
    listings=$((listings + $(grep -c getdents dents.txt || true)))
done
echo "  directory listings (getdents) made by the two crowded imports: $listings   (target: 0)"

echo
echo "== strbank-text merge of two full tables (32768 records of 255 bytes, 1000 changed on each side)"
echo "   vs git merge-file of their exported texts, then one fsync of its result"
# Ours gives a new text to every 32nd record from the first, theirs to every
# 32nd from the 17th: 1000 each, none in conflict and none adjacent.
change() {
    awk -v from="$1" -v mark="$2" 'NR > 1 && (NR - 2) % 32 == from && n < 1000 {
        $0 = (NR - 1) " \"" mark " " (NR - 1) "\""; n++ } { print }' full.txt
}
change 0 "changed by ours" >ours.txt
change 16 "changed by theirs" >theirs.txt
"$text" import ours.tbl ours.txt
"$text" import theirs.tbl theirs.txt
fsync_after=$build/bench/strbank_bench_run_then_fsync
measure "cp ours.tbl m.tbl|'$text' merge full.tbl m.tbl theirs.tbl" \
    "cp ours.txt m.txt|'$fsync_after' m.txt git merge-file m.txt full.txt theirs.txt"
row "strbank-text merge (atomic, durable)" 0
row "git merge-file of the texts, then fsync" 1
"$text" export m.tbl | cmp -s - m.txt || echo "  WARNING: the two merges differ"
echo "  ratio $(ratio "${medians[0]}" "${medians[1]}")   (target: at most 1.0)"

echo
echo "== peak memory less --version's, per byte of the table: merge, export -o, PO import"
# Each figure beside --version's, measured in turn, so a change of the
# machine's load falls on both.
head -n 1001 full.txt | sed '1s/records=32768/records=1000/' >k.txt
"$text" import k.tbl k.txt
# A table of short records, whose PO file is many times the table.
awk 'BEGIN { print "strbank-text 1 layout=headed record-length=10 records=32768"
    for (k = 1; k <= 32768; k++) printf "%d \"w%d\"\n", k, k % 100000 }' >short.txt
"$text" import short.tbl short.txt
"$text" export --po short.tbl -o short.pot
msgen -o short.po short.pot
mem_version=$(peak "$text" --version)
mem_merge=$(peak sh -c "cp ours.tbl m.tbl && exec '$text' merge full.tbl m.tbl theirs.tbl")
mem_out_full=$(peak "$text" export full.tbl -o out.txt)
mem_out_small=$(peak "$text" export k.tbl -o out.txt)
mem_po_full=$(peak "$text" import --po --template po.tbl pi.tbl po.po)
mem_po_short=$(peak "$text" import --po --template short.tbl ps.tbl short.po)
over() { awk -v m="$1" -v v="$mem_version" -v t="$(stat -c %s "$2")" \
    'BEGIN { printf "%.2f", (m - v) * 1024 / t }'; }
# The PO limit is the PO file's size plus twice the table: given in tables.
po_limit() { awk -v p="$(stat -c %s "$1")" -v t="$(stat -c %s "$2")" 'BEGIN { printf "%.2f", p / t + 2 }'; }
printf '  %-44s %10s kB\n' "peak memory at --version" "$mem_version" "merge (full tables)" "$mem_merge" \
    "export -o (full table)" "$mem_out_full" "export -o (1000 × 255)" "$mem_out_small" \
    "import --po (full table)" "$mem_po_full" "import --po (32768 × 10)" "$mem_po_short"
echo "  merge $(over "$mem_merge" full.tbl) (limit 2);" \
    "export -o: full $(over "$mem_out_full" full.tbl), 1000 × 255 $(over "$mem_out_small" k.tbl) (limit 1.1)"
echo "  PO import: full $(over "$mem_po_full" po.tbl) (limit $(po_limit po.po po.tbl))," \
    "32768 × 10 $(over "$mem_po_short" short.tbl) (limit $(po_limit short.po short.tbl))"

echo
echo "== strbank-text set of one record vs strbank -M's dialogue answered through a pipe"
# The same record of the same table gets the same new text; both run under
# one sh, which only redirects the answers for strbank, so each side pays
# the same shell start.
printf 'a new text\ny\n' >answers.txt
measure "cp one.tbl s.tbl|sh -c \"exec '$text' set s.tbl 1 'a new text'\"" \
    "cp one.tbl m.tbl|sh -c \"exec '$strbank' m.tbl -M1 <answers.txt >/dev/null\""
row "strbank-text set T 1 TEXT" 0
row "strbank T -M1 <answers" 1
cmp -s s.tbl m.tbl || echo "  WARNING: the two tables differ"
echo "  ratio $(ratio "${medians[0]}" "${medians[1]}")   (target: at most 1.3)"
set_code_page_figures

echo
echo "== the Python package on a full table (32768 records of 255 bytes): records against its floor and"
echo "   against a read by hand, replace against a replacement by hand, and C++ TableFile::open + read_all"
# Each side times the same work inside its own process, 20 times a run, so
# that neither the interpreter's start nor the program's is counted; the
# runs alternate, and each figure is the median of the runs' medians.
if [[ -e $library ]] && /usr/bin/python3 -c '' 2>/dev/null; then
    py=() cc=() fl=() fm=() hand=() rp=() rh=()
    for ((round = 1; round <= rounds; round++)); do
        for side in $((round % 2)) $((1 - round % 2)); do
            if ((side)); then
                read -r t n < <("$build/bench/strbank_bench_table_read" full.tbl 20)
                cc+=("$t")
                read -r t h < <(STRBANK_LIBRARY="$library" PYTHONPATH="$root/python" \
                    /usr/bin/python3 -B "$root/bench/python_table_replace.py" full.tbl 20)
                rp+=("$t") rh+=("$h")
            else
                read -r t m f h < <(STRBANK_LIBRARY="$library" PYTHONPATH="$root/python" \
                    /usr/bin/python3 -B "$root/bench/python_table_read.py" full.tbl 20)
                py+=("$t") fl+=("$f") hand+=("$h")
                # The floor again with the C allocator, which keeps freed
                # memory warm as the C++ side's does: no page faults.
                read -r t < <(PYTHONMALLOC=malloc STRBANK_LIBRARY="$library" PYTHONPATH="$root/python" \
                    /usr/bin/python3 -B "$root/bench/python_table_read.py" full.tbl 20 floor)
                fm+=("$t")
            fi
        done
    done
    py_median=$(middle "${py[@]}") cc_median=$(middle "${cc[@]}") fl_median=$(middle "${fl[@]}")
    fm_median=$(middle "${fm[@]}") hand_median=$(middle "${hand[@]}")
    rp_median=$(middle "${rp[@]}") rh_median=$(middle "${rh[@]}")
    printf '  %-44s %10s ms   (runs %s)\n' "Python Table.open + records" "$py_median" "$(spread "${py[@]}")" \
        "floor: one bytes.split into the same list" "$fl_median" "$(spread "${fl[@]}")" \
        "the floor under PYTHONMALLOC=malloc" "$fm_median" "$(spread "${fm[@]}")" \
        "read by hand (file read, records cut)" "$hand_median" "$(spread "${hand[@]}")" \
        "C++ TableFile::open + read_all" "$cc_median" "$(spread "${cc[@]}")" \
        "Python Table.open(write=True) + replace" "$rp_median" "$(spread "${rp[@]}")" \
        "replaced by hand (pad, write, fsync, rename)" "$rh_median" "$(spread "${rh[@]}")"
    [[ $m == 32768 ]] || echo "  WARNING: Python read $m records"
    echo "  records / floor $(ratio "$py_median" "$fl_median")   (target: at most 2);" \
        "records / by hand $(ratio "$py_median" "$hand_median")   (target: below 1)"
    echo "  replace / by hand $(ratio "$rp_median" "$rh_median")   (target: at most 1)"
    echo "  records / C++ $(ratio "$py_median" "$cc_median"), floor / C++ $(ratio "$fl_median" "$cc_median")," \
        "floor under malloc / C++ $(ratio "$fm_median" "$cc_median")"
else
    echo "  skipped: no shared library or no /usr/bin/python3"
fi

[[ -n ${NO_MICRO:-} ]] && exit 0

echo
echo "== microbenchmarks (strbank_bench), medians of $reps repetitions, randomly interleaved"
"$build/bench/strbank_bench" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_report_aggregates_only=true --benchmark_format=csv 2>/dev/null >micro.csv
# name, real time in ns, bytes per second; medians only.
awk -F, '$1 ~ /_median"$/ {
        name = $1; gsub(/"/, "", name); sub(/^BM_/, "", name); sub(/_median$/, "", name)
        sub(/\/real_time$/, "", name)
        scale = ($5 == "ms") ? 1e6 : ($5 == "us") ? 1e3 : 1
        print name, $3 * scale, ($6 == "" ? 0 : $6)
    }' micro.csv >micro.txt
ns() { awk -v n="$1" '$1 == n { print $2 }' micro.txt; }
mbps() { awk -v n="$1" '$1 == n { printf "%.0f", $3 / 1e6 }' micro.txt; }
for n in CacheHitEmptyRing CacheHitFullRing/0 CacheHitFullRing/27 CacheHitFullRing/99 \
    CacheMiss/0 CacheMiss/27 CacheMiss/99 ReadUncached BareOpenPreadClose \
    TableWriteInPlace BareOpenPwriteClose; do
    printf '  %-44s %12.1f ns\n' "$n" "$(ns $n)"
done
for n in AppendBlank32767 WriteLastOf32767 BareWrite3276700; do
    printf '  %-44s %12.3f ms\n' "$n" "$(awk -v v="$(ns $n)" 'BEGIN { print v / 1e6 }')"
done
for n in PrintQuoted/mixed PrintQuoted/plain FwriteSameOutput/mixed FwriteSameOutput/plain \
    EscapeDecode/mixed EscapeDecode/plain; do
    printf '  %-44s %12s MB/s\n' "$n" "$(mbps $n)"
done
echo "  (the /N of the cache rows is the length of the texts in the ring)"
for n in 0 27 99; do
    echo "  texts of $n: hit (empty ring) / miss $(ratio "$(ns CacheHitEmptyRing)" "$(ns CacheMiss/$n)" 4)," \
        "hit (full ring) / miss $(ratio "$(ns CacheHitFullRing/$n)" "$(ns CacheMiss/$n)" 4)" \
        "  (target: at most 0.05)"
done
for n in 0 27 99; do
    echo "  texts of $n: miss / bare open+pread+close $(ratio "$(ns CacheMiss/$n)" "$(ns BareOpenPreadClose)")" \
        "  (target: at most 2)"
done
echo "  uncached read / bare:           $(ratio "$(ns ReadUncached)" "$(ns BareOpenPreadClose)")"
echo "  write in place / bare pwrite:   $(ratio "$(ns TableWriteInPlace)" "$(ns BareOpenPwriteClose)")"
echo "  append 32767 / bare write:      $(ratio "$(ns AppendBlank32767)" "$(ns BareWrite3276700)")   (target: at most 1.5)"
echo "  write of record 32767 / bare:   $(ratio "$(ns WriteLastOf32767)" "$(ns BareWrite3276700)")"
echo "  a table of 32768 texts through a character map beside the same through CP850"
echo "  (char_map_bench.cpp; the map holds CP850's characters, so both do the same work):"
echo "    export, map / code page:        $(ratio "$(ns ExportCharMap/cp850)" "$(ns ExportCodePage)")   (target: at most 1.1)"
echo "    import, map / code page:        $(ratio "$(ns ImportCharMap/cp850)" "$(ns ImportCodePage)")   (target: at most 1.2)"
echo "    import keeping untouched bytes: $(ratio "$(ns ImportCharMapKeeping/cp850)" "$(ns ImportCodePage)")"
echo "    PO export, map / code page:     $(ratio "$(ns PoExportCharMap/cp850)" "$(ns PoExportCodePage)")"
echo "    PO import, map / code page:     $(ratio "$(ns PoImportCharMap/cp850)" "$(ns PoImportCodePage)")   (target: at most 1.1)"

char_map_figures
