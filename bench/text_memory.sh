#!/usr/bin/env bash
# Peak memory of masking one large plain-text file with the command line, on generated
# case notes of 10 MB and 100 MB (or the sizes given, in MB), against the budget of a
# text file: 60 MB + 8 × its size. Exits 1 when a run is over the budget.
# usage: bench/text_memory.sh [BUILD_DIR [MB...]]   (default: build 10 100)
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(10 100)
deid="$build/app/deid"
gen="$build/bench/gen_case_notes"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export DEID_OUT="$work/out" DEID_TERMS="$work/terms.txt"
status=0
for mb in "${sizes[@]}"; do
  note="$work/notes-${mb}mb.csv"
  "$gen" $((mb << 20)) "$note"
  bytes=$(stat -c %s "$note")
  /usr/bin/time -v -o "$work/time.txt" "$deid" --cli "$note" >"$work/report.txt"
  grep -q "^✅ 完成 1 個" "$work/report.txt" || { cat "$work/report.txt"; exit 1; }
  kb=$(sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/time.txt")
  wall=$(sed -n 's/.*Elapsed (wall clock) time (h:mm:ss or m:ss): //p' "$work/time.txt")
  budget_kb=$(( 60 * 1024 + 8 * bytes / 1024 ))
  verdict="within"
  if [ "$kb" -gt "$budget_kb" ]; then verdict="OVER"; status=1; fi
  awk -v mb="$mb" -v kb="$kb" -v bytes="$bytes" -v budget="$budget_kb" -v wall="$wall" -v verdict="$verdict" 'BEGIN {
    printf "deid --cli, %d MB case notes: peak resident memory %d MB (%.1f x the file), %s wall; budget %d MB: %s\n",
      mb, kb / 1024, kb * 1024 / bytes, wall, budget / 1024, verdict }'
  rm -f "$note" "$DEID_OUT"/notes-*
done
exit $status
