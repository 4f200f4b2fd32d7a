#!/usr/bin/env bash
# compare.sh OUT_A OUT_B — compares two trees written by outputs.sh, byte for byte.
# Exits 0 with a one-line summary when both hold the same files and folders and every
# file is identical; otherwise lists each differing, missing and extra entry (with a
# short diff of text files, and the differing members of .docx/.xlsx/.pptx packages) and
# exits 1.
#
# One thing is normalised, because deid itself never writes it the same way twice: the
# modification time and date that every zip entry of a .docx/.xlsx/.pptx carries in its
# local and central header. deid stamps each member it rewrites with the current time,
# and the .docx that LibreOffice makes of a .doc/.rtf/.odt carries the conversion's time
# in all of its members. Those four bytes per header are zeroed before comparing; every
# other byte (member order, names, compression, CRC, data, extra fields) must match.
set -euo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 OUT_A OUT_B" >&2
  exit 2
fi
a=$1 b=$2
for d in "$a" "$b"; do
  [ -d "$d" ] || { echo "$0: $d is not a folder" >&2; exit 2; }
done
a=$(cd "$a" && pwd)
b=$(cd "$b" && pwd)
tmp=$(mktemp -d "${TMPDIR:-/tmp}/deid-golden-compare-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
py=/usr/bin/python3
[ -x "$py" ] || py=python3

# Every entry of a tree as "<type> <path>" (f file, d folder, l link ...), NUL-ended.
entries() { (cd "$1" && find . -mindepth 1 -printf '%y %P\0' | LC_ALL=C sort -z); }
entries "$a" > "$tmp/a.list"
entries "$b" > "$tmp/b.list"

# Exits 0 when the zip files $1 and $2 are the same once the time and date of every
# entry are zeroed; 1 otherwise, and for anything that is not a plain zip file.
same_but_zip_times() {
  "$py" - "$1" "$2" << 'PY'
import struct, sys

def without_times(path):
    data = bytearray(open(path, "rb").read())
    eocd = data.rfind(b"PK\x05\x06")
    if eocd < 0 or eocd + 22 > len(data):
        raise ValueError("no end of central directory")
    count, size, start = struct.unpack_from("<HII", data, eocd + 10)
    if start + size > eocd:
        raise ValueError("central directory out of range")
    at = start
    for _ in range(count):
        if data[at:at + 4] != b"PK\x01\x02":
            raise ValueError("bad central header")
        name_len, extra_len, comment_len = struct.unpack_from("<HHH", data, at + 28)
        local = struct.unpack_from("<I", data, at + 42)[0]
        if data[local:local + 4] != b"PK\x03\x04":
            raise ValueError("bad local header")
        data[at + 12:at + 16] = bytes(4)        # central header: last mod time, date
        data[local + 10:local + 14] = bytes(4)  # local header: last mod time, date
        at += 46 + name_len + extra_len + comment_len
    return bytes(data)

try:
    sys.exit(0 if without_times(sys.argv[1]) == without_times(sys.argv[2]) else 1)
except (OSError, ValueError, struct.error):
    sys.exit(1)
PY
}

# Which members of two Office packages differ, to help find the cause.
package_diff() {
  local fa=$1 fb=$2 ua="$tmp/unzip-a" ub="$tmp/unzip-b"
  rm -rf "$ua" "$ub"
  mkdir -p "$ua" "$ub"
  if ! unzip -qq -o "$fa" -d "$ua" 2> /dev/null || ! unzip -qq -o "$fb" -d "$ub" 2> /dev/null; then
    echo "    (not both readable as zip files)"
    return
  fi
  local members
  members=$(diff -rq "$ua" "$ub" | sed -e "s|$ua/||g" -e "s|$ub/||g" -e 's/^/    /' || true)
  if [ -n "$members" ]; then
    echo "$members"
  else
    echo "    every member is the same; the zip container differs (order, compression, attributes):"
    local drop='^Archive:|^(There is no )?zipfile comment|last modified on|timezone|^  (--|-+)$'
    diff <(zipinfo -v "$fa" | grep -Ev "$drop") <(zipinfo -v "$fb" | grep -Ev "$drop") | head -n 20 | sed 's/^/    /' || true
  fi
}

compared=0 differing=0 missing=0 extra=0 zip_times=0

while IFS= read -r -d '' e; do
  echo "missing in B: ${e#? }"
  missing=$((missing + 1))
done < <(LC_ALL=C comm -z -23 "$tmp/a.list" "$tmp/b.list")
while IFS= read -r -d '' e; do
  echo "only in B: ${e#? }"
  extra=$((extra + 1))
done < <(LC_ALL=C comm -z -13 "$tmp/a.list" "$tmp/b.list")

while IFS= read -r -d '' e; do
  [ "${e%% *}" = f ] || continue
  p=${e#? }
  compared=$((compared + 1))
  cmp -s "$a/$p" "$b/$p" && continue
  case ${p,,} in
    *.docx | *.xlsx | *.pptx)
      if same_but_zip_times "$a/$p" "$b/$p"; then
        zip_times=$((zip_times + 1))
        continue
      fi ;;
  esac
  differing=$((differing + 1))
  echo "differs: $p"
  case ${p,,} in
    *.docx | *.xlsx | *.pptx) package_diff "$a/$p" "$b/$p" ;;
    *.txt | *.md | *.csv | *.stdout | *.stderr | */status | *.status | *.sha256)
      diff -u --label "A/$p" --label "B/$p" "$a/$p" "$b/$p" | head -n 30 | sed 's/^/    /' || true ;;
  esac
done < <(LC_ALL=C comm -z -12 "$tmp/a.list" "$tmp/b.list")

if [ $((differing + missing + extra)) -gt 0 ]; then
  echo "compare: $differing of $compared files differ, $missing missing in B, $extra only in B (A=$a B=$b)"
  exit 1
fi
if [ "$compared" -eq 0 ]; then
  echo "compare: no files to compare in $a and $b" >&2
  exit 1
fi
echo "compare: $compared files identical, $zip_times of them once zip entry times are ignored (A=$a B=$b)"
