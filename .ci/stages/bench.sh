#!/usr/bin/env bash
# The benchmarks are not run in CI (speed is measured by hand, side by side,
# with bench/compare.sh); building them here keeps them from going stale.
set -euo pipefail
cd "$(dirname "$0")/../.."
cmake --preset bench >/dev/null
cmake --build --preset bench
