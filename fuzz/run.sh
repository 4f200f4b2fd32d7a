#!/usr/bin/env bash
# fuzz/run.sh SECONDS [TARGET…] — builds the fuzz targets with clang (ASan + UBSan +
# libFuzzer) in build-fuzz/ and runs each for SECONDS, starting from its seeds.
set -euo pipefail
cd "$(dirname "$0")/.."
secs=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(masking terms apply_pairs box_terms word_data docx xlsx pptx pdf)
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DDEID_FUZZ=ON -DDEID_TESTS=OFF -DDEID_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
ninja -C build-fuzz $(printf 'fuzz_%s ' "${targets[@]}") > /dev/null
for t in "${targets[@]}"; do
  mkdir -p "build-fuzz/corpus/$t"
  echo "== fuzz_$t for ${secs}s"
  (cd build-fuzz && DEID_JIEBA_DIR="$PWD/app/jieba" ./fuzz/fuzz_$t -max_total_time="$secs" -rss_limit_mb=4096 -timeout=30 -print_final_stats=1 \
     "corpus/$t" "../fuzz/corpus/$t" 2>&1 | grep -E '^(#[0-9]+[[:space:]]+(DONE|INITED)|stat::|==[0-9]+==ERROR|SUMMARY|artifact)' || true)
done
