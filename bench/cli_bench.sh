#!/usr/bin/env bash
# Start-up, peak memory and recognition threads of the command-line program.
# usage: bench/cli_bench.sh [BUILD_DIR] [RUNS]   (default: build, 11 runs)
# Prints the median wall time of RUNS cold `deid --help` and `deid --cli` runs on a 2 KB
# case note (targets: 15 ms and 40 ms), the wall time and peak resident memory of one run
# on a 4 MB case note, and, for one picture, the threads the process started and its CPU
# time with OMP_THREAD_LIMIT unset (the program limits recognition itself) and set to 1
# by hand: the same figures mean one recognition runs on one thread.
set -euo pipefail
build=${1:-build}
runs=${2:-11}
deid="$build/app/deid"
gen="$build/bench/gen_case_notes"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$gen" 2048 "$work/note-2k.txt"
"$gen" $((4 << 20)) "$work/note-4m.txt"
export DEID_OUT="$work/out" DEID_TERMS="$work/terms.txt"
unset OMP_THREAD_LIMIT
"$deid" --cli "$work/note-2k.txt" >/dev/null  # creates the work folder and the terms list

median_ms() {  # median_ms CMD...: the median wall time of $runs runs, in ms
  # Bash's own clock: timing with `date` would count starting `date` too.
  local times=() start end
  for _ in $(seq "$runs"); do
    start=${EPOCHREALTIME//[.,]/}
    "$@" >/dev/null
    end=${EPOCHREALTIME//[.,]/}
    times+=($(( end - start )))
  done
  local m
  m=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(( (runs + 1) / 2 ))p")
  echo "$((m / 1000)).$(printf '%03d' $((m % 1000)))"
}
echo "cold /bin/true (starting any program on this machine): median $(median_ms /bin/true) ms over $runs runs"
echo "cold deid --help: median $(median_ms "$deid" --help) ms over $runs runs"
echo "cold deid --cli, 2 KB case note: median $(median_ms "$deid" --cli "$work/note-2k.txt") ms over $runs runs"

/usr/bin/time -f '%e %M' -o "$work/time.txt" "$deid" --cli "$work/note-4m.txt" >/dev/null
read -r secs kb < "$work/time.txt"
echo "deid --cli, 4 MB case note: ${secs} s wall, peak resident memory $((kb / 1024)) MB"

# One picture: a page of the 2 KB note rendered by LibreOffice and pdftoppm, when there.
if command -v soffice >/dev/null && command -v pdftoppm >/dev/null && command -v strace >/dev/null; then
  (cd "$work" && soffice -env:UserInstallation=file://"$work/lo" --headless --convert-to pdf note-2k.txt >/dev/null 2>&1)
  pdftoppm -png -r 100 -f 1 -l 1 -singlefile "$work/note-2k.pdf" "$work/page"
  for limit in unset 1; do
    if [ "$limit" = unset ]; then env=(env -u OMP_THREAD_LIMIT); else env=(env OMP_THREAD_LIMIT=1); fi
    "${env[@]}" strace -f -qq -e trace=clone,clone3 -o "$work/clones" \
      /usr/bin/time -f '%e %U %S' -o "$work/time.txt" "$deid" --cli --jobs 1 "$work/page.png" >/dev/null
    read -r wall user sys < "$work/time.txt"
    echo "one picture, OMP_THREAD_LIMIT $limit: $(grep -c 'clone' "$work/clones") threads started, CPU $(echo "$user + $sys" | bc) s, wall $wall s"
  done
fi
