#!/usr/bin/env bash
# Cold start and peak memory of the command-line batch on generated case notes.
# usage: bench/cli_bench.sh [BUILD_DIR]   (default: build)
# Prints the median wall time of 20 cold `deid --cli` runs on a 2 KB case note, and the
# wall time and peak resident memory of one run on a 4 MB case note.
set -euo pipefail
build=${1:-build}
deid="$build/app/deid"
gen="$build/bench/gen_case_notes"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" 2048 "$work/note-2k.txt"
"$gen" $((4 << 20)) "$work/note-4m.txt"
export DEID_OUT="$work/out" DEID_TERMS="$work/terms.txt"
"$deid" --cli "$work/note-2k.txt" >/dev/null  # creates the work folder and the terms list

times=()
for _ in $(seq 20); do
  start=$(date +%s%N)
  "$deid" --cli "$work/note-2k.txt" >/dev/null
  end=$(date +%s%N)
  times+=($(( (end - start) / 1000 )))
done
median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n '10p')
echo "cold deid --cli, 2 KB case note: median $((median / 1000)).$(printf '%03d' $((median % 1000))) ms over 20 runs"

/usr/bin/time -f '%e %M' -o "$work/time.txt" "$deid" --cli "$work/note-4m.txt" >/dev/null
read -r secs kb < "$work/time.txt"
echo "deid --cli, 4 MB case note: ${secs} s wall, peak resident memory $((kb / 1024)) MB"
