#!/usr/bin/env bash
# make_docs.sh OUTDIR — writes the golden document set into OUTDIR (created; it must not
# hold anything yet): made-up Traditional Chinese case documents full of personal data, at
# least one of every format deid reads, plus the committed test fixtures note.* and
# case_record.docx.
#
# Needs Debian's python3 (standard library only), LibreOffice (soffice), pdftoppm
# (poppler-utils). The text files and the hand-built .docx/.pptx/.xlsx come out the same
# on every run; what LibreOffice and pdftoppm write carries dates and may differ between
# runs, which does not matter: both programs under comparison read the same folder.
set -euo pipefail

if [ $# -ne 1 ]; then
  echo "usage: $0 OUTDIR" >&2
  exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
out=$1
if [ -e "$out" ] && [ -n "$(ls -A "$out")" ]; then
  echo "$0: $out is not empty; give a new or empty folder" >&2
  exit 2
fi
mkdir -p "$out"
out=$(cd "$out" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/deid-golden-docs-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/src" "$work/lo"
py=/usr/bin/python3
[ -x "$py" ] || py=python3

# LibreOffice with a throw-away profile, so that it neither touches nor waits for the
# user's own; every file named is converted to the filter's format into $work/lo.
lo() {
  local filter=$1
  shift
  if ! timeout 300 soffice -env:UserInstallation="file://$work/profile" --headless --norestore \
      --convert-to "$filter" --outdir "$work/lo" "$@" > "$work/soffice.log" 2>&1; then
    cat "$work/soffice.log" >&2
    echo "$0: LibreOffice failed to convert $* to $filter" >&2
    exit 1
  fi
}

# The committed fixture `name`, found wherever the tests folder keeps it.
fixture() {
  local name=$1 hint=$2 found
  if [ -f "$repo/$hint/$name" ]; then
    echo "$repo/$hint/$name"
    return
  fi
  found=$(find "$repo/tests" -type f -name "$name" -path '*fixtures*' 2>/dev/null | sort | head -n 1)
  if [ -z "$found" ]; then
    echo "$0: cannot find the fixture $name under $repo/tests" >&2
    exit 1
  fi
  echo "$found"
}

# Text files and the hand-built Office packages.
"$py" "$here/make_docs.py" text "$out"

# What LibreOffice makes: Word, RTF, ODF text, workbook, presentation and PDF files.
"$py" "$here/make_docs.py" odf "$work/src"
lo docx:"MS Word 2007 XML" "$work/src/會談紀錄.fodt"
lo doc:"MS Word 97" "$work/src/轉介摘要-林志豪.fodt"
lo rtf:"Rich Text Format" "$work/src/輔導紀錄.fodt"
lo odt:writer8 "$work/src/服務計畫.fodt"
lo pdf:writer_pdf_Export "$work/src/個案摘要.fodt" "$work/src/便條.fodt" "$work/src/掃描家訪.fodt" "$work/src/聯絡卡.fodt"
lo xlsx:"Calc MS Excel 2007 XML" "$work/src/聯絡清單.fods"
lo pptx:"Impress MS PowerPoint 2007 XML" "$work/src/家庭會議.fodp"
for f in 會談紀錄.docx 轉介摘要-林志豪.doc 輔導紀錄.rtf 服務計畫.odt 個案摘要.pdf 聯絡清單.xlsx 家庭會議.pptx; do
  cp "$work/lo/$f" "$out/$f"
done

# Pictures of notes, as a phone or a scanner would give them; the scanned page also
# comes as a PDF that holds nothing but the picture.
pdftoppm -png -r 150 -singlefile "$work/lo/便條.pdf" "$out/個案便條"
pdftoppm -jpeg -r 200 -singlefile "$work/lo/聯絡卡.pdf" "$out/聯絡卡-林志豪"
pdftoppm -jpeg -r 150 -singlefile "$work/lo/掃描家訪.pdf" "$work/scan"
mv "$work/scan.jpg" "$out/家訪紀錄掃描.jpeg"
"$py" "$here/make_docs.py" scan "$out/家訪紀錄掃描.jpeg" "$out/掃描-家訪紀錄.pdf"

# The committed fixtures of the hostile-input and Word tests.
for f in note.doc note.jpg note.odt note.pdf note.png note.rtf; do
  cp "$(fixture "$f" tests/hostile/fixtures)" "$out/$f"
done
cp "$(fixture case_record.docx tests/formats/fixtures)" "$out/case_record.docx"

count=$(find "$out" -maxdepth 1 -type f | wc -l)
echo "wrote $count documents into $out"
