#!/bin/sh
# Regenerates tests/core/segmenter/fixtures/golden.tsv: dumps the folding table from a
# build's deid_jieba_pack, then lets Debian's python3 with jieba cut the generated
# sentences. Run once after changing the generator; commit the result.
#   tools/segmenter/regenerate_golden.sh BUILD_DIR [COUNT]
set -eu
build=$1
count=${2:-3000}
root=$(cd "$(dirname "$0")/../.." && pwd)
pack=$(find "$build" -name deid_jieba_pack -type f | head -n 1)
fold=$(mktemp)
trap 'rm -f "$fold"' EXIT
"$pack" --fold-table /usr/lib/python3/dist-packages/jieba /usr/share/opencc/TSCharacters.ocd2 "$fold"
/usr/bin/python3 "$root/tools/segmenter/make_golden.py" "$fold" "$root/tests/core/segmenter/fixtures/golden.tsv" "$count"
