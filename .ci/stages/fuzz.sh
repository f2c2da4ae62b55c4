#!/usr/bin/env bash
# The fuzz stage: builds the libFuzzer targets with clang under AddressSanitizer
# and UndefinedBehaviorSanitizer and runs each for a bounded time from its seed
# corpus. A crash fails the stage; the input is kept in build/fuzz/artifacts.
# STRBANK_FUZZ_SECONDS sets the time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive
seconds=${STRBANK_FUZZ_SECONDS:-30}

if ! command -v clang++ >/dev/null 2>&1; then
    echo "== installing: clang"
    apt-get update -qq
    apt-get install -y -qq clang
fi
# libFuzzer ships apart from the compiler (in Debian, with the compiler-rt
# package of the same version). Whether it is there is asked of clang itself,
# by linking a trivial fuzzer, so no path or architecture is assumed.
fuzzer_links() {
    local probe ok=1
    probe=$(mktemp -d)
    printf '%s\n' '#include <cstddef>' '#include <cstdint>' \
        'extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t*, std::size_t) { return 0; }' \
        >"$probe/probe.cpp"
    if clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" \
        >/dev/null 2>&1; then
        ok=0
    fi
    rm -rf "$probe"
    return "$ok"
}
if ! fuzzer_links; then
    major=$(clang++ -dumpversion | cut -d. -f1)
    # Older releases kept it in the common package.
    for package in "libclang-rt-$major-dev" "libclang-common-$major-dev"; do
        echo "== installing: $package"
        apt-get update -qq
        apt-get install -y -qq "$package" || continue
        fuzzer_links && break
    done
    fuzzer_links || { echo "clang++ cannot link a libFuzzer target here"; exit 1; }
fi

build=build/fuzz
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DSTRBANK_BUILD_FUZZERS=ON -DSTRBANK_BUILD_TESTS=OFF -DSTRBANK_WERROR=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
cmake --build "$build" --target fuzz_escape fuzz_store fuzz_cli fuzz_text_import fuzz_po fuzz_po_template fuzz_merge fuzz_char_map

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1
artifacts=$PWD/$build/artifacts
mkdir -p "$artifacts"
for target in fuzz_escape fuzz_store fuzz_cli fuzz_text_import fuzz_po fuzz_po_template fuzz_merge fuzz_char_map; do
    # New inputs go to a scratch corpus; the seeds in the repository stay as they are.
    work=$PWD/$build/corpus/$target
    mkdir -p "$work"
    seeds=()
    [ -d "fuzz/corpus/$target" ] && seeds=("$PWD/fuzz/corpus/$target")  # absolute: the fuzzers change directory
    echo "== $target for ${seconds} s"
    log=$PWD/$build/$target.log
    if ! "$build/fuzz/$target" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
        -artifact_prefix="$artifacts/$target-" "$work" "${seeds[@]}" >"$log" 2>&1; then
        tail -n 60 "$log"
        echo "== $target found a fault; the input is in $artifacts"
        exit 1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ${runs:-?} executions, $(ls "$work" | wc -l) inputs in the corpus"
done
