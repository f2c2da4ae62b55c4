#!/usr/bin/env bash
# The ABI stage: libstrbank.so, built with debug information, against the
# baseline in abi/ (the exported symbols with their sizes, abidiff's
# description, the headers and a C program of the release it describes).
# Fails on any change to an existing symbol and on a symbol the baseline
# lacks; docs/abi.md says how to record an added one (.ci/abi.sh --update).
set -euo pipefail
cd "$(dirname "$0")/../.."
exec bash .ci/abi.sh
