#!/bin/sh
# A folder tree DEPTH levels deep (one folder per level, a file at the top and at the
# bottom) given to the command-line batch: the time and peak memory until it reports.
# The walk stops at its depth limit, so any depth costs about what 100 levels cost.
#   bench/batch/deep_folder.sh build/app/deid WORKDIR [DEPTH]
# Target: depth 5000 reported ("資料夾層數太多…") in under 2 s.
set -eu
deid=$(realpath "${1:?usage: deep_folder.sh DEID WORKDIR [DEPTH]}")
work=${2:?usage: deep_folder.sh DEID WORKDIR [DEPTH]}
depth=${3:-5000}
rm -rf "$work" 2>/dev/null || python3 -c "import shutil,sys; shutil.rmtree(sys.argv[1])" "$work"
mkdir -p "$work"
python3 - "$work/tree" "$depth" <<'PY'
import os, sys
os.makedirs(sys.argv[1])
os.chdir(sys.argv[1])
open("top.txt", "w").write("王小明 0912-345-678\n")
for _ in range(int(sys.argv[2])):
    os.mkdir("d")
    os.chdir("d")
open("bottom.txt", "w").write("x\n")
PY
/usr/bin/time -f "%e s, peak %M KB" "$deid" --cli --jobs 1 -o "$work/out" "$work/tree" 2>&1 | grep -E "資料夾層數|完成|未處理| s, peak" || true
