#!/usr/bin/env bash
# Twenty .doc files: one LibreOffice start-up for the whole run against one per file (a
# run per file, as each file used to start its own). Prints both wall times and the ratio.
# usage: bench/batch/doc_bench.sh [BUILD_DIR]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
deid="$build/app/deid"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
python3 "$here/gen_folder.py" "$work/docs" --txt 0 --docx 0 --xlsx 0 --pptx 0 --pdf 0 --png 0 --doc 20
printf '' >"$work/terms.txt"
export DEID_TERMS="$work/terms.txt"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(getconf _NPROCESSORS_ONLN) cores"
start=$(date +%s%N)
for f in "$work"/docs/*.doc; do "$deid" --cli --jobs 1 -o "$work/each" "$f" >/dev/null; done
each=$(( ($(date +%s%N) - start) / 1000000 ))
start=$(date +%s%N)
"$deid" --cli -o "$work/one" "$work"/docs >/dev/null
one=$(( ($(date +%s%N) - start) / 1000000 ))
echo "20 .doc, one LibreOffice per file: ${each} ms"
echo "20 .doc, one LibreOffice for the run: ${one} ms"
echo "ratio: $(echo "scale=3; $one / $each" | bc)"
# Each conversion stamps its own dates into the package: compare the documents' text.
for f in "$work"/each/*.docx; do
  cmp -s <(unzip -p "$f" word/document.xml) <(unzip -p "$work/one/docs/$(basename "$f")" word/document.xml) ||
    { echo "TEXT DIFFERS: $(basename "$f")"; exit 1; }
done
echo "masked text identical"
