#!/usr/bin/env bash
# outputs.sh DEID DOCS OUT — runs the deid binary DEID over every document of DOCS and
# keeps all it produces under OUT (created; it must not hold anything yet):
#
#   OUT/inputs.sha256            the documents read (so trees of different sets never match)
#   OUT/each/<doc>/files/        the output folder of `DEID --cli <doc>` alone
#   OUT/each/<doc>/report.txt    its standard output, stderr.txt and status beside it
#   OUT/all/files/ ...           one `DEID --cli` run over all documents together, in
#                                byte order of their names (output-name clashes show here)
#   OUT/scan/<doc>.stdout        `DEID --scan <doc>`: standard output, .stderr and .status
#   OUT/home.txt                 the names of what the runs left in their HOME
#
# Every run gets a fresh output folder (DEID_OUT), the committed terms list terms.txt
# (DEID_TERMS, a copy), a throw-away HOME and QT_QPA_PLATFORM=offscreen, and runs from
# inside DOCS with bare file names, so no path of this machine appears in a report; the
# output folder's path, should it appear, is written as <OUT>, DOCS as <DOCS> and HOME
# as <HOME>. Other DEID_* variables pass through: keep them the same for both programs.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: $0 DEID DOCS OUT" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
deid=$1 docs=$2 out=$3
case $deid in
  */*) deid=$(cd "$(dirname "$deid")" 2> /dev/null && pwd)/$(basename "$deid") ;;
  *) deid=$(command -v "$deid" || true) ;;
esac
[ -x "$deid" ] || { echo "$0: $1 is not an executable program" >&2; exit 2; }
[ -d "$docs" ] || { echo "$0: $2 is not a folder" >&2; exit 2; }
docs=$(cd "$docs" && pwd)
if [ -e "$out" ] && [ -n "$(ls -A "$out")" ]; then
  echo "$0: $out is not empty; give a new or empty folder" >&2
  exit 2
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)
py=/usr/bin/python3
[ -x "$py" ] || py=python3

tmp=$(mktemp -d "${TMPDIR:-/tmp}/deid-golden-run-XXXXXX")
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/home"
cp "$here/terms.txt" "$tmp/terms.txt"

export HOME="$tmp/home" QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LANG=C.UTF-8 TZ=UTC
unset DEID_OUT DEID_TERMS DEID_SHOT_DIR

# The documents, in byte order of their names.
mapfile -t names < <(cd "$docs" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort)
[ ${#names[@]} -gt 0 ] || { echo "$0: $docs holds no documents" >&2; exit 2; }
(cd "$docs" && sha256sum -- "${names[@]}") > "$out/inputs.sha256"

# Rewrites file $1 in place with the run's own paths replaced by placeholders.
placeholders() {
  "$py" - "$1" "$2" "$docs" "$HOME" <<'PY'
import sys
path, run_out, docs, home = sys.argv[1:]
data = open(path, "rb").read()
for text, mark in ((run_out, "<OUT>"), (docs, "<DOCS>"), (home, "<HOME>")):
    data = data.replace(text.encode(), mark.encode())
open(path, "wb").write(data)
PY
}

# run DEST ARGS...: one program run from inside DOCS with a fresh output folder; its
# output files go to DEST/files, its standard output and error and its exit status to
# DEST/report.txt, DEST/stderr.txt and DEST/status.
run() {
  local dest=$1 status=0
  shift
  rm -rf "$tmp/out"
  mkdir -p "$dest" "$tmp/out"
  (cd "$docs" && DEID_OUT="$tmp/out" DEID_TERMS="$tmp/terms.txt" timeout 900 "$deid" "$@" \
    > "$dest/report.txt" 2> "$dest/stderr.txt" < /dev/null) || status=$?
  echo "$status" > "$dest/status"
  placeholders "$dest/report.txt" "$tmp/out"
  placeholders "$dest/stderr.txt" "$tmp/out"
  # (a run that removed its own output folder leaves no files/ here, which shows)
  if [ -e "$tmp/out" ]; then mv "$tmp/out" "$dest/files"; fi
}

start=$(date +%s)
failed=()
for name in "${names[@]}"; do
  echo "cli  $name" >&2
  run "$out/each/$name" --cli "$name"
  # A document that was not masked checks nothing: say so.
  if ! head -n 1 "$out/each/$name/report.txt" | grep -q '^✅ 完成 1 個' ||
      grep -q '^⚠️' "$out/each/$name/report.txt"; then
    failed+=("$name")
  fi
done

echo "cli  (all ${#names[@]} documents in one run)" >&2
run "$out/all" --cli "${names[@]}"

mkdir -p "$out/scan"
for name in "${names[@]}"; do
  echo "scan $name" >&2
  status=0
  (cd "$docs" && DEID_OUT="$tmp/scan-out" DEID_TERMS="$tmp/terms.txt" timeout 900 "$deid" --scan "$name" \
    > "$out/scan/$name.stdout" 2> "$out/scan/$name.stderr" < /dev/null) || status=$?
  echo "$status" > "$out/scan/$name.status"
  placeholders "$out/scan/$name.stdout" "$tmp/scan-out"
  placeholders "$out/scan/$name.stderr" "$tmp/scan-out"
  # A scan writes nothing: anything it leaves is kept, so that it shows in a comparison.
  if [ -e "$tmp/scan-out" ]; then mv "$tmp/scan-out" "$out/scan/$name.left-behind"; fi
done

# What the runs left in HOME, by name only: a desktop folder would show here. (The
# contents are not kept: LibreOffice's own settings database lands there too.)
(cd "$HOME" && find . -mindepth 1 -printf '%y %P\n' | LC_ALL=C sort) > "$out/home.txt"

echo "outputs.sh: ${#names[@]} documents, $(($(date +%s) - start)) s, into $out" >&2
if [ ${#failed[@]} -gt 0 ]; then
  echo "outputs.sh: not masked by $deid (see each/<doc>/report.txt):" >&2
  printf '    %s\n' "${failed[@]}" >&2
fi
