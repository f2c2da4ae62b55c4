#!/usr/bin/env bash
# Whole-program comparisons: strbank beside the fastest way to do the same job
# on this machine. Each pair runs side by side in one hyperfine invocation, and
# the script prints medians and their ratios, never a single absolute time as a
# verdict. It asserts nothing: the targets are printed beside the ratios.
#
# Usage: bench/compare.sh [BUILD_DIR]     (default: build/bench)
#   RUNS=n     timed runs per command (default 40)
#   REPS=n     repetitions of each microbenchmark (default 9)
#   NO_MICRO=1 skip the Google Benchmark part
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench}")
runs=${RUNS:-40}
reps=${REPS:-9}

have() { command -v "$1" >/dev/null 2>&1; }

# hyperfine and strace come from Debian's packages; install them only if missing.
missing=()
have hyperfine || missing+=(hyperfine)
have strace || missing+=(strace)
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
peak_rss=$build/bench/strbank_bench_peak_rss

work=$(mktemp -d "${TMPDIR:-/tmp}/strbank-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

# Fixtures: an empty headed table of record length 100, and tables of 1,
# 32767 and 32768 records whose first record holds a text. With 32768 records
# the count the editor holds wraps to -32768 (its low 16 bits), so there -L1
# answers "Only has" without reading: 32767 is the largest table it lists.
printf '\377\377\144' >empty.tbl
{ cat empty.tbl; printf 'the first record'; head -c 84 /dev/zero; } >one.tbl
{ cat one.tbl; head -c $((32766 * 100)) /dev/zero; } >big.tbl
{ cat big.tbl; head -c 100 /dev/zero; } >full.tbl

# Runs hyperfine over the given commands and leaves their medians, in
# milliseconds and in the order given, in the array medians.
medians=()
measure() {
    hyperfine -N --style basic --warmup 3 --runs "$runs" --export-csv times.csv "$@" >hyperfine.log 2>&1 ||
        { cat hyperfine.log >&2; exit 1; }
    # The median is the fifth field from the end whatever the command holds.
    mapfile -t medians < <(awk -F, 'NR > 1 { printf "%.4f\n", $(NF - 4) * 1000 }' times.csv)
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
row() { printf '  %-44s %10s ms\n' "$1" "$2"; }

echo
echo "== strbank T -A32767 (record length 100) vs writing the same 3,276,700 zero bytes"
measure --prepare "cp empty.tbl a.tbl" "'$strbank' a.tbl -A32767" \
    --prepare "cp empty.tbl b.tbl" \
    "dd if=/dev/zero of=b.tbl bs=3276700 count=1 seek=3 oflag=seek_bytes conv=notrunc status=none"
row "strbank a.tbl -A32767" "${medians[0]}"
row "dd of the same bytes" "${medians[1]}"
cmp -s a.tbl b.tbl || echo "  WARNING: the two files differ"
echo "  ratio $(ratio "${medians[0]}" "${medians[1]}")   (target: at most 1.5)"

echo
echo "== strbank T -L1 on a 1-record table vs a 32767- and a 32768-record table"
measure "'$strbank' one.tbl -L1" "'$strbank' big.tbl -L1" "'$strbank' full.tbl -L1"
row "1 record" "${medians[0]}"
row "32767 records" "${medians[1]}"
row "32768 records (count wraps, nothing read)" "${medians[2]}"
echo "  ratio 32767/1 $(ratio "${medians[1]}" "${medians[0]}")," \
    "32768/1 $(ratio "${medians[2]}" "${medians[0]}")   (target: within 1.10)"

echo
echo "== 1000 -L options in one run vs 1000 bare open/pread/close"
list=$(seq -f '-L%g' 1 1000 | tr '\n' ' ')
measure "'$strbank' big.tbl -L1" "'$strbank' big.tbl $list" \
    "'$bare_reads' big.tbl 1" "'$bare_reads' big.tbl 1000"
row "strbank -L1" "${medians[0]}"
row "strbank -L1 ... -L1000" "${medians[1]}"
row "bare, 1 read" "${medians[2]}"
row "bare, 1000 reads" "${medians[3]}"
echo "  whole runs: ratio $(ratio "${medians[1]}" "${medians[3]}")"
per_read=$(awk -v a="${medians[1]}" -v b="${medians[0]}" 'BEGIN { printf "%.2f", (a - b) / 999 * 1000 }')
per_bare=$(awk -v a="${medians[3]}" -v b="${medians[2]}" 'BEGIN { printf "%.2f", (a - b) / 999 * 1000 }')
echo "  per read, start-up taken out: strbank $per_read us, bare $per_bare us," \
    "ratio $(ratio "$per_read" "$per_bare")   (target for a miss: at most 2)"

echo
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
peak() {
    local i
    for i in $(seq 15); do
        if [[ -x /usr/bin/time ]]; then
            /usr/bin/time -f %M "$@" 2>&1 >/dev/null
        else
            "$peak_rss" "$@" 2>&1 >/dev/null
        fi
    done | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}
mem_strbank=$(peak "$strbank" big.tbl -L1)
mem_minimal=$(peak "$minimal" big.tbl)
mem_true=$(peak /bin/true)
printf '  %-44s %10s kB\n' "strbank big.tbl -L1" "$mem_strbank" "minimal C++ program" "$mem_minimal" \
    "/bin/true (the floor of the measurement)" "$mem_true"
echo "  ratio $(ratio "$mem_strbank" "$mem_minimal")   (target: at most 1.2)"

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
for n in CacheHitEmptyRing CacheHitFullRing CacheMiss ReadUncached BareOpenPreadClose \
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
echo "  hit (empty ring) / miss:        $(ratio "$(ns CacheHitEmptyRing)" "$(ns CacheMiss)")   (target: at most 0.05)"
echo "  hit (full ring) / miss:         $(ratio "$(ns CacheHitFullRing)" "$(ns CacheMiss)")"
echo "  hit (full ring) / uncached read: $(ratio "$(ns CacheHitFullRing)" "$(ns ReadUncached)")"
echo "  miss / bare open+pread+close:   $(ratio "$(ns CacheMiss)" "$(ns BareOpenPreadClose)")   (target: at most 2)"
echo "  uncached read / bare:           $(ratio "$(ns ReadUncached)" "$(ns BareOpenPreadClose)")"
echo "  write in place / bare pwrite:   $(ratio "$(ns TableWriteInPlace)" "$(ns BareOpenPwriteClose)")"
echo "  append 32767 / bare write:      $(ratio "$(ns AppendBlank32767)" "$(ns BareWrite3276700)")   (target: at most 1.5)"
echo "  write of record 32767 / bare:   $(ratio "$(ns WriteLastOf32767)" "$(ns BareWrite3276700)")"
