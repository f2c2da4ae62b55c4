#!/usr/bin/env bash
# The format stage: clang-format, with the repository's .clang-format, must
# find nothing to change in any C or C++ file of the tree, so formatting never
# drifts. Fix a failure with clang-format -i on the files it names. Another
# major version of clang-format may format some constructs differently; the
# reference is the one Debian's clang-format package installs.
set -euo pipefail
cd "$(dirname "$0")/../.."
export DEBIAN_FRONTEND=noninteractive

if ! command -v clang-format >/dev/null 2>&1; then
    echo "== installing: clang-format"
    apt-get update -qq
    apt-get install -y -qq clang-format
fi

patterns=('*.c' '*.h' '*.cc' '*.cpp' '*.hpp' '*.cxx')
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    # Tracked files and new ones not yet added, but nothing git ignores.
    mapfile -d '' files < <(git ls-files -z --cached --others --exclude-standard -- "${patterns[@]}")
else
    names=()
    for p in "${patterns[@]}"; do names+=(-o -name "$p"); done
    mapfile -d '' files < <(find . -path ./build -prune -o -type f \( "${names[@]:1}" \) -print0)
fi
present=()
for f in "${files[@]}"; do
    # Not those deleted but not yet committed, nor the ABI baseline's headers,
    # which stay as the release they describe shipped them.
    [ -e "$f" ] && [[ "$f" != abi/* && "$f" != ./abi/* ]] && present+=("$f")
done
files=("${present[@]}")
if [ ${#files[@]} -eq 0 ]; then
    echo "no C or C++ files found"
    exit 1
fi
echo "$(clang-format --version): ${#files[@]} files"
clang-format --dry-run --Werror "${files[@]}"
