#!/bin/sh
# collect_read_backs.sh CACHE TEST_BINARY [ARGUMENT ...]
# Fills the LibreOffice read-back cache CACHE for a test binary (tests/formats/
# libreoffice.cpp): runs the binary's read-back tests with the conversions only recorded,
# then converted by one start of LibreOffice per filter. That run checks nothing (it is
# told LibreOffice is missing), so its status is not the point: the tests proper, which
# require this one, read the conversions back and check them, and convert on the spot
# any document not found here.
cache=$1
shift
rm -rf "$cache"
mkdir -p "$cache"
DEID_TEST_LO_CACHE="$cache" DEID_TEST_LO_COLLECT=1 "$@" > "$cache/collect.log" 2>&1
grep '^\[ read-back \]' "$cache/collect.log"
exit 0
