#!/usr/bin/env bash
# The stress stage: the many-writers test once more, for longer than in the
# ordinary test runs (where it takes 10 s), with its figures shown.
# STRBANK_STRESS_SECONDS overrides the 45 s.
set -euo pipefail
cd "$(dirname "$0")/../.."
export STRBANK_STRESS_SECONDS=${STRBANK_STRESS_SECONDS:-45}
cmake --preset dev >/dev/null
cmake --build --preset dev --target strbank_tests
log=build/dev/stress.log
if ! ctest --test-dir build/dev -R '^StressTest\.' -V >"$log" 2>&1; then
    tail -n 80 "$log"
    exit 1
fi
grep -E 'stress:|tests passed' "$log"
