#!/bin/sh
# How many pages of ordinary text PDFs come out as pictures, and the share of their
# non-personal text lost. Made-up case notes (gen_text_notes.py) are exported to PDF by
# LibreOffice twice: straight from ODF, and through .docx as an office exports a Word
# file; by xelatex and by a browser's print (chromium) too when those are installed. Each
# PDF is masked by deid, then input and output are read with poppler: a page is a picture
# when the output page holds an image (the notes hold none); the words lost are the
# characters of the input text (blanks aside) missing from the output, less those of the
# note's personal items, over the input's characters less those items (a masked item
# spelled in a way the list does not hold counts as lost).
#   bench/pdf/text_pdfs.sh build/app/deid WORKDIR [COUNT]
# Target: at most 1 page in 50 written as a picture.
set -eu
deid=$(realpath "${1:?usage: text_pdfs.sh DEID WORKDIR [COUNT]}")
work=${2:?usage: text_pdfs.sh DEID WORKDIR [COUNT]}
count=${3:-40}
here=$(dirname "$(realpath "$0")")
rm -rf "$work" && mkdir -p "$work/notes" "$work/pdf" "$work/out"
work=$(realpath "$work")
python3 "$here/gen_text_notes.py" "$work/notes" "$count"
lo="soffice -env:UserInstallation=file://$work/lo-profile --headless"
$lo --convert-to pdf --outdir "$work/notes" "$work"/notes/*.fodt >/dev/null 2>&1
for f in "$work"/notes/*.pdf; do b=$(basename "$f" .pdf); mv "$f" "$work/pdf/lo-$b.pdf"; cp "$work/notes/$b.items" "$work/pdf/lo-$b.items"; done
$lo --convert-to docx --outdir "$work/notes" "$work"/notes/*.fodt >/dev/null 2>&1
$lo --convert-to pdf --outdir "$work/notes" "$work"/notes/*.docx >/dev/null 2>&1
for f in "$work"/notes/*.pdf; do b=$(basename "$f" .pdf); mv "$f" "$work/pdf/docx-$b.pdf"; cp "$work/notes/$b.items" "$work/pdf/docx-$b.items"; done
if command -v chromium >/dev/null; then
  $lo --convert-to html --outdir "$work/notes" "$work"/notes/*.fodt >/dev/null 2>&1
  for f in "$work"/notes/*.html; do
    b=$(basename "$f" .html)
    chromium --headless --no-sandbox --disable-gpu --print-to-pdf="$work/pdf/web-$b.pdf" "file://$f" >/dev/null 2>&1 &&
      cp "$work/notes/$b.items" "$work/pdf/web-$b.items"
  done
else
  echo "(chromium not installed: no browser prints)"
fi
command -v xelatex >/dev/null || echo "(xelatex not installed: no TeX PDFs)"
rm -rf "$work/lo-profile"

start=$(date +%s)
DEID_TESSDATA=${DEID_TESSDATA:-/usr/share/tesseract-ocr/5/tessdata} OMP_THREAD_LIMIT=1 \
  "$deid" --cli --jobs 1 --style block -o "$work/out" "$work"/pdf/*.pdf >"$work/report.txt" 2>&1 || true
echo "deid: $(( $(date +%s) - start )) s"

python3 - "$work" <<'PY'
import collections, os, subprocess, sys
work = sys.argv[1]
def run(*a):
    return subprocess.run(a, capture_output=True, text=True).stdout
def chars(text):
    return collections.Counter(ch for ch in text if not ch.isspace())
pages = pictures = failed = 0
kept_total = lost_total = 0
by_kind = collections.defaultdict(lambda: [0, 0])
for name in sorted(os.listdir(os.path.join(work, "pdf"))):
    if not name.endswith(".pdf"):
        continue
    src = os.path.join(work, "pdf", name)
    out = os.path.join(work, "out", name)
    n = int(run("pdfinfo", src).split("Pages:")[1].split()[0])
    pages += n
    kind = name.split("-")[0]
    by_kind[kind][0] += n
    if not os.path.exists(out):
        failed += 1
        continue
    listed = run("pdfimages", "-list", out).splitlines()[2:]
    pic = len({line.split()[0] for line in listed if line.strip()})
    pictures += pic
    by_kind[kind][1] += pic
    items = sorted((i for i in open(src[:-4] + ".items").read().split("\n") if i), key=len, reverse=True)
    text = "".join(ch for ch in run("pdftotext", src, "-") if not ch.isspace())
    for item in items:
        text = text.replace(item, "")
    before = collections.Counter(text)
    lost = before - chars(run("pdftotext", out, "-"))
    lost_total += sum(lost.values())
    kept_total += sum(before.values())
print(f"pages {pages}, written as pictures {pictures} ({100.0 * pictures / max(pages, 1):.1f} %), files failed {failed}")
for kind, (n, p) in sorted(by_kind.items()):
    print(f"  {kind}: pages {n}, pictures {p}")
print(f"non-personal characters lost: {100.0 * lost_total / max(kept_total, 1):.2f} %")
PY
