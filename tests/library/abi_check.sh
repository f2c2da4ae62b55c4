#!/usr/bin/env bash
# Compares the dynamic symbols a shared library exports with what its public
# headers declare, so that no internal name leaks into the ABI and no public
# one is missing.
#   abi_check.sh LIBRARY SONAME HEADER...
# A declared name is one that follows STRBANK_API (a function, a global, or a
# class of the C++ interface). Every declared name must be exported, as a C
# name or within namespace strbank; every exported name must be declared, or
# be a member, type information or virtual table of a declared class.
#   abi_check.sh --declared HEADER...   prints the declared names only
set -euo pipefail
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

api_lines() {  # headers...; comments and preprocessor lines do not count
    grep -h 'STRBANK_API' "$@" | grep -Ev '^[[:space:]]*(#|/?\*|//)'
}
names_of() {  # the name each declaration line declares
    sed -E 's/.*STRBANK_API[[:space:]]+//; s/[[:space:]]+:[^:].*//; s/[[:space:]]*[([;{=].*//;
            s/[[:space:]]+final$//; s/.*[[:space:]*&]//' |
        grep -E '^[A-Za-z_][A-Za-z0-9_]*$' | sort -u
}
declared_names() { api_lines "$@" | names_of; }
# A class whose members are all inline exports nothing, and need not.
required_names() { api_lines "$@" | grep -Ev '(class|struct)[[:space:]]+STRBANK_API' | names_of; }
if [ "${1:-}" = --declared ]; then
    shift
    declared_names "$@"
    exit 0
fi

library=$1 soname=$2
shift 2
declared=$(declared_names "$@")
required=$(required_names "$@")
[ -n "$declared" ] || { echo "no STRBANK_API declarations found in: $*"; exit 1; }

# Defined dynamic symbols, less the version nodes (absolute symbols).
exported=$(nm -D --defined-only "$library" | awk '$2 != "A" { sub(/@.*/, "", $3); print $3 }' | sort -u)
plain=$(grep -v '^_Z' <<<"$exported" || true)
mangled=$(grep '^_Z' <<<"$exported" || true)

while read -r name; do
    [ -n "$name" ] || continue
    grep -qx "$name" <<<"$declared" || fail "exported but declared in no public header: $name"
done <<<"$plain"

# The namespaces the version script hides, from the one list of them.
namespaces=$(grep -E '^[a-z_]+$' "$(dirname "${BASH_SOURCE[0]}")/../../cmake/internal_namespaces.txt" |
    paste -sd '|')
[ -n "$namespaces" ] || { echo "no internal namespaces listed"; exit 1; }
internal="^(typeinfo for |typeinfo name for |vtable for |VTT for )?strbank::($namespaces)::"
public='^(typeinfo for |typeinfo name for |vtable for |VTT for )?strbank::([A-Za-z_][A-Za-z0-9_]*)'
cxx_names=""
if [ -n "$mangled" ]; then
    while read -r symbol; do
        if [[ "$symbol" =~ $internal ]]; then
            fail "internal name exported: $symbol"
        elif [[ "$symbol" =~ $public ]] && grep -qx "${BASH_REMATCH[2]}" <<<"$declared"; then
            cxx_names+="${BASH_REMATCH[2]}"$'\n'
        else
            fail "exported but declared in no public header: $symbol"
        fi
    done < <(c++filt <<<"$mangled")
fi

while read -r name; do
    grep -qx "$name" <<<"$plain" || grep -qx "$name" <<<"$cxx_names" ||
        fail "declared but not exported: $name"
done <<<"$required"

actual_soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
[ "$actual_soname" = "$soname" ] || fail "SONAME is '$actual_soname', expected '$soname'"
# The system's C++ run-time, not a copy inside.
readelf -d "$library" | grep -q 'NEEDED.*\[libstdc++\.so' || fail "libstdc++ is not a dependency"

if [ "$failures" -gt 0 ]; then
    echo "$failures failure(s)"
    exit 1
fi
echo "$(wc -l <<<"$declared") declared names exported, nothing else; SONAME $soname"
