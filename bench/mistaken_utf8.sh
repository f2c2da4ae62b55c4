#!/usr/bin/env bash
# How the judge of UTF-8 stored by mistake (src/utf8/mistaken.h) fares on
# real texts: every gettext catalog of this machine, decoded by msgunfmt and
# converted by iconv into the DOS and Windows code pages of Western, Central
# and Eastern Europe, Turkey, Russia and Greece. A catalog in a code page is a
# text a user may import into a table of that page, so the judge must refuse
# none of them, unless the catalog itself is UTF-8 encoded twice. Each
# catalog in UTF-8, which is what a mistake stores, must be refused.
#
# Each page is tried two ways: "whole", the catalogs iconv converts entirely;
# and "lossy", every catalog with the characters the page lacks dropped
# (iconv -c), which reaches the many catalogs that use a quotation mark or a
# dash the page has not. Beside the whole-input rule the script counts what a
# rule on single lines would refuse. It prints counts and the names of the
# refused catalogs; it asserts nothing.
#
# Usage: bench/mistaken_utf8.sh [BUILD_DIR]   (default: build/bench)
#   JOBS=n   conversions at once (default 8)
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(realpath -m "${1:-$root/build/bench}")
jobs=${JOBS:-8}
pages="CP437 CP850 CP852 CP857 CP866 CP737 CP1252"

if ! command -v msgunfmt >/dev/null 2>&1; then
    echo "installing gettext from Debian's packages" >&2
    sudo=()
    [[ $(id -u) -eq 0 ]] || sudo=(sudo)
    "${sudo[@]}" apt-get install -y gettext >/dev/null ||
        { "${sudo[@]}" apt-get update >/dev/null && "${sudo[@]}" apt-get install -y gettext >/dev/null; }
fi

echo "building the judge in $build" >&2
(cd "$root" && cmake --preset bench -B "$build" >/dev/null)
cmake --build "$build" --target strbank_bench_mistaken_utf8 >/dev/null || { cmake --build "$build" --target strbank_bench_mistaken_utf8 >&2; exit 1; }
judge=$build/bench/strbank_bench_mistaken_utf8

work=$(mktemp -d "${TMPDIR:-/tmp}/strbank-mistaken-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Catalog n of the list is utf8/n.po; one that is not well-formed UTF-8
# after msgunfmt is left out.
mkdir -p "$work/utf8"
find /usr/share/locale -path '*/LC_MESSAGES/*.mo' | sort >"$work/list"
export work
nl -ba -w1 -s' ' "$work/list" | xargs -P "$jobs" -n 2 sh -c '
    msgunfmt "$1" 2>/dev/null >"$work/utf8/$0.po" &&
        iconv -f UTF-8 -t UTF-8 "$work/utf8/$0.po" >/dev/null 2>&1 ||
        rm -f "$work/utf8/$0.po"'
catalogs=$(wc -l <"$work/list")
decoded=$(find "$work/utf8" -name '*.po' | wc -l)
echo "catalogs: $catalogs, decoded as UTF-8: $decoded"

# A text with no byte from 0x80 up is the same in every page and never judged.
high() { LC_ALL=C grep -lq '[^[:print:][:space:]]' "$1"; }

name_of() { sed -n "$(basename "$1" .po | sed 's/\..*//')p" "$work/list"; }

verdicts() {  # DIR [--each-line]: the judge over every text of DIR
    find "$1" -name '*.txt' -print0 | xargs -0 -r "$judge" ${2:+"$2"}
}

report() {  # LABEL DIR
    local label=$1 dir=$2 texts refused lines
    texts=$(find "$dir" -name '*.txt' | wc -l)
    refused=$(verdicts "$dir" | grep -c '^refused' || true)
    lines=$(verdicts "$dir" --each-line | grep -c '^refused' || true)
    printf '%-7s %-6s texts %5d  refused whole %4d  a rule on lines would refuse %5d\n' \
        "$label" "$3" "$texts" "$refused" "$lines"
    { verdicts "$dir" | grep '^refused' || true; } | while read -r _ line file; do
        echo "    refused: $(name_of "$file") (line $line) in $3"
    done
}

# UTF-8 itself: each catalog with a byte from 0x80 up, which a mistake stores.
mkdir -p "$work/as-utf8"
for po in "$work"/utf8/*.po; do
    high "$po" && cp "$po" "$work/as-utf8/$(basename "$po" .po).txt"
done
texts=$(find "$work/as-utf8" -name '*.txt' | wc -l)
kept=$(verdicts "$work/as-utf8" | grep -c '^kept' || true)
echo "UTF-8 catalogs with a byte from 0x80 up: $texts, of which the judge lets pass: $kept"

for page in $pages; do
    for how in whole lossy; do
        dir=$work/$page.$how
        mkdir -p "$dir"
        export page how dir
        find "$work/utf8" -name '*.po' -print0 | xargs -0 -P "$jobs" -n 1 sh -c '
            out=$dir/$(basename "$0" .po).txt
            if [ "$how" = whole ]; then
                iconv -f UTF-8 -t "$page" "$0" >"$out" 2>/dev/null || rm -f "$out"
            else
                iconv -c -f UTF-8 -t "$page" "$0" >"$out" 2>/dev/null
            fi
            [ ! -f "$out" ] || LC_ALL=C grep -q "[^[:print:][:space:]]" "$out" || rm -f "$out"'
        report "$page" "$dir" "$how"
    done
done
