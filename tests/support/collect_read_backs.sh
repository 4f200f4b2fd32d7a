#!/bin/sh
# collect_read_backs.sh CACHE TEST_BINARY FILTER
# Fills the LibreOffice read-back cache CACHE for a test binary (tests/formats/
# libreoffice.cpp): runs each of the binary's tests that match FILTER in a process of its
# own (as ctest runs them, so that their outputs are the same) with the conversions they
# ask for only recorded, then converts the recorded documents by one start of
# LibreOffice per filter. Those runs check nothing (every conversion comes back empty),
# so their status is not the point: the tests proper, which require this one, read the
# conversions back and check them, and convert on the spot any document not found here.
set -u
cache=$1 binary=$2 filter=$3
rm -rf "$cache"
mkdir -p "$cache"
soffice=$(command -v soffice) || { echo "soffice not found: nothing to convert"; exit 0; }
"$binary" --gtest_list_tests --gtest_filter="$filter" |
  awk '/^[^ ]/ { suite = $1 } /^  / { print suite $1 }' > "$cache/tests"
while read -r test; do
  DEID_TEST_LO_CACHE="$cache" DEID_TEST_LO_COLLECT=1 "$binary" --gtest_filter="$test" >> "$cache/collect.log" 2>&1
done < "$cache/tests"
for group in "$cache"/pending/*/; do
  [ -f "${group}job" ] || continue
  { read -r lo_filter; read -r in_ext; read -r out_ext; } < "${group}job"
  timeout 600 "$soffice" "-env:UserInstallation=file://${group}profile" --headless --norestore \
    --convert-to "$lo_filter" --outdir "${group}out" "${group}"in/* > "${group}soffice.log" 2>&1
  made=0
  for input in "${group}"in/*; do
    key=$(basename "$input" "$in_ext")
    if [ -f "${group}out/$key$out_ext" ]; then
      mv "${group}out/$key$out_ext" "$cache/$key.out" && made=$((made + 1))
    fi
  done
  echo "$made of $(ls "${group}in" | wc -l) documents converted to $lo_filter by one start of LibreOffice"
done
rm -rf "$cache/pending"
exit 0
