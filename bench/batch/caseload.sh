#!/usr/bin/env bash
# The caseload benchmark: wall time, CPU time and peak resident memory of the command-line
# batch over 1,000 mixed files (caseload_gen.py), per format share and for the whole
# caseload, with 1 and with 2 workers; the outputs of the two whole runs compared byte for
# byte. Targets: the whole caseload in 40 s or less on 2 workers, peak memory 600 MB or
# less, 2 workers taking 0.6 or less of 1 worker's wall time.
# usage: bench/batch/caseload.sh [BUILD_DIR] [FOLDER] [SCALE]
#   FOLDER is generated when missing (SCALE 1.0: 1,000 files); CASELOAD_SHARES=0 skips
#   the per-share runs; CASELOAD_ONLY=text,docx generates only those shares (a folder of
#   text and Word files alone: the other target for 2 workers).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
deid="$build/app/deid"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
folder=${2:-$work/caseload}
[ -d "$folder" ] || python3 "$here/caseload_gen.py" "$folder" --scale "${3:-1.0}" ${CASELOAD_ONLY:+--only "$CASELOAD_ONLY"} >/dev/null
printf '' >"$work/terms.txt"
export DEID_TERMS="$work/terms.txt"

run() {  # run JOBS OUT INPUT: prints "wall cpu peak_MB"
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$deid" --cli --jobs "$1" -o "$2" "$3" >"$work/report.txt" || true
  read -r wall user sys kb <"$work/time.txt"
  echo "$wall $(echo "$user + $sys" | bc) $((kb / 1024))"
}

echo "caseload: $(find "$folder" -type f | wc -l) files, $(du -sh "$folder" | cut -f1); load average $(cut -d' ' -f1-3 /proc/loadavg) on $(getconf _NPROCESSORS_ONLN) cores"
printf '%-8s %6s | %9s %9s %8s | %9s %9s %8s | %5s\n' share files "1: wall" "CPU" "peak" "2: wall" "CPU" "peak" ratio
line() {  # line NAME INPUT
  read -r w1 c1 m1 < <(run 1 "$work/out1-$1" "$2")
  read -r w2 c2 m2 < <(run 2 "$work/out2-$1" "$2")
  printf '%-8s %6d | %8.1fs %8.1fs %6dMB | %8.1fs %8.1fs %6dMB | %5.2f\n' "$1" "$(find "$2" -type f | wc -l)" \
    "$w1" "$c1" "$m1" "$w2" "$c2" "$m2" "$(echo "scale=3; $w2 / $w1" | bc)"
}
if [ "${CASELOAD_SHARES:-1}" != 0 ]; then
  for share in "$folder"/*/; do line "$(basename "$share")" "$share"; done
fi
line all "$folder"
# Byte for byte, but a package converted by LibreOffice carries the conversion's time in
# its zip headers: those are compared part by part.
python3 - "$work/out1-all" "$work/out2-all" <<'PY' && echo "outputs identical (1 and 2 workers)" || { echo "OUTPUTS DIFFER between 1 and 2 workers"; exit 1; }
import os, sys, zipfile
a, b = sys.argv[1:]
def files(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)
bad = [] if files(a) == files(b) else ["the file lists"]
for f in files(a) if not bad else []:
    x, y = open(os.path.join(a, f), "rb").read(), open(os.path.join(b, f), "rb").read()
    if x == y:
        continue
    try:
        za, zb = zipfile.ZipFile(os.path.join(a, f)), zipfile.ZipFile(os.path.join(b, f))
        if za.namelist() == zb.namelist() and all(za.read(n) == zb.read(n) for n in za.namelist()):
            continue
    except zipfile.BadZipFile:
        pass
    bad.append(f)
print("\n".join(bad))
sys.exit(1 if bad else 0)
PY
