#!/usr/bin/env python3
"""Writes a caseload: 1,000 mixed files in one folder per format share.

usage: caseload_gen.py DIR [--scale F] [--only SHARE,...]
  F = 1.0 gives 1,000 files, 0.2 gives 200; --only writes just the shares named (text,
  docx, xlsx, pptx, pdf, scans, older), e.g. --only text,docx for a folder of text and
  Word files alone, which needs no LibreOffice.

The shares: 60 % text (.txt, .md, .csv), 15 % .docx, 6 % .xlsx, 4 % .pptx, 5 % text
PDFs, 5 % pictures and scanned pages (.png, .jpg and PDFs of one scanned page), 5 %
older word-processing files (.doc, .odt, .rtf). Every file holds names, ID numbers,
phones and addresses drawn from a fixed seed (gen_folder.py's notes), so runs repeat.
Files are written directly where the format allows; PDFs, pictures and older formats
are made from .docx by one LibreOffice process per kind, pictures by pdftoppm.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_folder import note, soffice_convert, write_docx, write_pptx, write_xlsx  # noqa: E402

SHARES = [("text", 600), ("docx", 150), ("xlsx", 60), ("pptx", 40), ("pdf", 50), ("scans", 50), ("older", 50)]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    ap.add_argument("--scale", type=float, default=1.0)
    ap.add_argument("--only", default=",".join(k for k, _ in SHARES))
    a = ap.parse_args()
    only = set(a.only.split(","))
    unknown = only - {k for k, _ in SHARES}
    if unknown:
        ap.error("unknown shares: " + ", ".join(sorted(unknown)))
    # Every share draws from the one generator even when it is not written, so a share's
    # files are the same whichever others are asked for.
    n = {k: max(1, round(v * a.scale)) for k, v in SHARES}
    rng = random.Random(32)
    d = {k: os.path.join(a.dir, k) if k in only else None for k, _ in SHARES}
    for p in d.values():
        if p:
            os.makedirs(p, exist_ok=True)

    for i in range(n["text"]):
        lines = note(rng, rng.randrange(20, 160))
        kind = i % 3
        if kind == 0:
            body = "\n".join(lines) + "\n"
            ext = "txt"
        elif kind == 1:
            body = "# 會談紀錄\n\n" + "\n\n".join(lines) + "\n"
            ext = "md"
        else:
            body = "日期,內容\n" + "\n".join(f"113/0{1 + j % 9}/1{j % 10},\"{l}\"" for j, l in enumerate(lines)) + "\n"
            ext = "csv"
        if d["text"]:
            with open(os.path.join(d["text"], f"紀錄{i:04d}.{ext}"), "w", encoding="utf-8") as f:
                f.write(body)
    for i in range(n["docx"]):
        lines = note(rng, rng.randrange(40, 200))
        if d["docx"]:
            write_docx(os.path.join(d["docx"], f"會談{i:03d}.docx"), lines)
    for i in range(n["xlsx"]):
        lines = note(rng, rng.randrange(50, 300))
        if d["xlsx"]:
            write_xlsx(os.path.join(d["xlsx"], f"名冊{i:03d}.xlsx"), lines)
    for i in range(n["pptx"]):
        lines = note(rng, 60)
        if d["pptx"]:
            write_pptx(os.path.join(d["pptx"], f"簡報{i:03d}.pptx"), lines)

    # The shares made through LibreOffice come last, so leaving them out changes no other.
    if d["pdf"] or d["scans"] or d["older"]:
        with tempfile.TemporaryDirectory() as work:
            # Text PDFs and the pages the scans are made of: Word documents printed by LibreOffice.
            pages = max(n["pdf"], n["scans"])
            sources = []
            for i in range(pages):
                p = os.path.join(work, f"報告{i:03d}.docx")
                write_docx(p, note(rng, rng.randrange(20, 45)))
                sources.append(p)
            soffice_convert(sources, "pdf", work)
            for i in range(n["pdf"] if d["pdf"] else 0):
                shutil.copy(os.path.join(work, f"報告{i:03d}.pdf"), os.path.join(d["pdf"], f"報告{i:03d}.pdf"))
            # Scans: a third PNG, a third JPEG, a third PDFs holding only the page's picture.
            to_pdf = []
            for i in range(n["scans"] if d["scans"] else 0):
                src = os.path.join(work, f"報告{i:03d}.pdf")
                kind = i % 3
                fmt = "-jpeg" if kind == 1 else "-png"
                target = os.path.join(d["scans"] if kind < 2 else work, f"掃描{i:03d}")
                subprocess.run(["pdftoppm", fmt, "-r", "100", "-f", "1", "-l", "1", "-singlefile", src, target], check=True)
                if kind == 2:
                    to_pdf.append(target + ".png")
            if to_pdf:
                soffice_convert(to_pdf, "pdf", d["scans"])
            # Older formats: .doc, .odt and .rtf in turn.
            groups = {"doc": [], "odt": [], "rtf": []}
            for i in range(n["older"]):
                ext = ("doc", "odt", "rtf")[i % 3]
                p = os.path.join(work, f"舊檔{i:03d}.docx")
                write_docx(p, note(rng, rng.randrange(30, 100)))
                groups[ext].append(p)
            for ext, files in groups.items() if d["older"] else []:
                soffice_convert(files, ext, d["older"])
    total = sum(len(os.listdir(p)) for p in d.values() if p)
    print(f"{total} files in {a.dir}")


if __name__ == "__main__":
    main()
