#!/usr/bin/env bash
# Wall time and peak memory of the command-line batch over a generated folder of mixed
# files (200 .txt, 100 .docx, 40 .xlsx, 30 .pptx, 20 text PDFs, 10 pictures), with one
# worker and with two, in one run so that the ratio is taken on the same machine state;
# and the outputs of the two runs compared byte for byte, in the "code" style too. The CPU
# share shows whether the machine had the cores to give: on a machine busy with other
# work two workers cannot use two cores.
# usage: bench/batch/batch_bench.sh [BUILD_DIR] [FOLDER]   (FOLDER is generated when missing)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
deid="$build/app/deid"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=${2:-$work/cases}
[ -d "$folder" ] || python3 "$here/gen_folder.py" "$folder"
printf '' >"$work/terms.txt"
export DEID_TERMS="$work/terms.txt" OMP_THREAD_LIMIT=1

run() {  # run JOBS STYLE OUT: prints "seconds peak_kB cpu%"
  /usr/bin/time -f '%e %M %P' -o "$work/time.txt" "$deid" --cli --jobs "$1" --style "$2" -o "$3" "$folder" >"$work/report.txt"
  cat "$work/time.txt"
}

echo "files: $(find "$folder" -type f | wc -l) in $(du -sh "$folder" | cut -f1)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(getconf _NPROCESSORS_ONLN) cores"
read -r one one_kb one_cpu < <(run 1 label "$work/one")
read -r two two_kb two_cpu < <(run 2 label "$work/two")
echo "1 worker:  ${one} s wall, ${one_cpu} CPU, peak resident memory $((one_kb / 1024)) MB"
echo "2 workers: ${two} s wall, ${two_cpu} CPU, peak resident memory $((two_kb / 1024)) MB"
echo "ratio 2 workers / 1 worker: $(echo "scale=3; $two / $one" | bc)"
diff -r "$work/one" "$work/two" >/dev/null && echo "outputs identical (label style)" || { echo "OUTPUTS DIFFER (label)"; exit 1; }
run 1 code "$work/code1" >/dev/null
run 2 code "$work/code2" >/dev/null
diff -r "$work/code1" "$work/code2" >/dev/null && echo "outputs identical (code style)" || { echo "OUTPUTS DIFFER (code)"; exit 1; }
