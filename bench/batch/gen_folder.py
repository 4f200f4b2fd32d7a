#!/usr/bin/env python3
"""Writes a folder of mixed case files for the batch benchmark.

usage: gen_folder.py DIR [--txt N] [--docx N] [--xlsx N] [--pptx N] [--pdf N] [--png N] [--doc N]

Plain text, .docx, .xlsx and .pptx are written directly (the smallest packages the
handlers read); text PDFs and .doc files are converted from .docx by one LibreOffice
process; pictures are the first pages of PDFs rendered by pdftoppm. Every file holds
names, ID numbers, phones and addresses drawn from a fixed seed, so runs are repeatable.
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import zipfile
from xml.sax.saxutils import escape

SURNAMES = "王李張陳林黃吳劉蔡楊許鄭謝郭洪曾"
GIVEN = ["小明", "美玲", "志強", "淑芬", "建宏", "雅婷", "俊傑", "怡君", "家豪", "宜蓁", "冠宇", "佩珊"]
ROADS = ["和平東路二段", "中山北路一段", "復興南路", "民生東路三段", "光復路"]
FILLER = ["個案本週情緒穩定，持續參與團體活動。", "與家屬討論返家計畫，家屬表示支持。",
          "學校導師反映出席狀況改善。", "下次會談安排在兩週後，追蹤作業完成情形。"]


def note(rng, lines):
    out = []
    for _ in range(lines):
        name = rng.choice(SURNAMES) + rng.choice(GIVEN)
        kind = rng.randrange(5)
        if kind == 0:
            out.append(f"個案姓名：{name}")
        elif kind == 1:
            out.append(f"聯絡電話：09{rng.randrange(10**8):08d}，緊急聯絡人：{rng.choice(SURNAMES)}{rng.choice(GIVEN)}")
        elif kind == 2:
            letter = chr(ord('A') + rng.randrange(26))
            out.append(f"身分證字號：{letter}{rng.choice('12')}{rng.randrange(10**8):08d}")
        elif kind == 3:
            out.append(f"住址：臺北市大安區{rng.choice(ROADS)}{rng.randrange(1, 300)}號")
        else:
            out.append(rng.choice(FILLER) + rng.choice(FILLER))
    return out


def zip_parts(path, parts):
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in parts:
            z.writestr(name, data)


RELS = '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
TYPES = ('<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
         '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
         '<Default Extension="xml" ContentType="application/xml"/>')
OFFICE_DOC = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def write_docx(path, lines):
    body = "".join(f'<w:p><w:r><w:t xml:space="preserve">{escape(l)}</w:t></w:r></w:p>' for l in lines)
    doc = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
           '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>'
           f'{body}<w:sectPr/></w:body></w:document>')
    zip_parts(path, [
        ("[Content_Types].xml", TYPES + '<Override PartName="/word/document.xml" ContentType="application/'
         'vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>'),
        ("_rels/.rels", RELS + f'<Relationship Id="rId1" Type="{OFFICE_DOC}/officeDocument" Target="word/document.xml"/></Relationships>'),
        ("word/document.xml", doc)])


def write_xlsx(path, lines):
    rows = "".join(f'<row r="{i + 1}"><c r="A{i + 1}" t="inlineStr"><is><t>{escape(l)}</t></is></c></row>'
                   for i, l in enumerate(lines))
    sheet = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
             f'<worksheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>{rows}</sheetData></worksheet>')
    zip_parts(path, [
        ("[Content_Types].xml", TYPES +
         '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
         '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>'),
        ("_rels/.rels", RELS + f'<Relationship Id="rId1" Type="{OFFICE_DOC}/officeDocument" Target="xl/workbook.xml"/></Relationships>'),
        ("xl/workbook.xml", '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" '
         f'xmlns:r="{OFFICE_DOC}"><sheets><sheet name="名冊" sheetId="1" r:id="rId1"/></sheets></workbook>'),
        ("xl/_rels/workbook.xml.rels", RELS + f'<Relationship Id="rId1" Type="{OFFICE_DOC}/worksheet" Target="worksheets/sheet1.xml"/></Relationships>'),
        ("xl/worksheets/sheet1.xml", sheet)])


def write_pptx(path, lines, slides=5):
    ns = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
          f'xmlns:r="{OFFICE_DOC}" xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
    parts, types, rels, ids = [], TYPES, RELS, ""
    per = max(1, len(lines) // slides)
    for s in range(slides):
        mine = lines[s * per:(s + 1) * per]
        paras = "".join(f'<a:p><a:r><a:rPr lang="zh-TW"/><a:t>{escape(l)}</a:t></a:r></a:p>' for l in mine)
        parts.append((f"ppt/slides/slide{s + 1}.xml",
                      f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sld {ns}><p:cSld><p:spTree>'
                      '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
                      '<p:sp><p:nvSpPr><p:cNvPr id="2" name="s"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/>'
                      f'<p:txBody><a:bodyPr/><a:lstStyle/>{paras}</p:txBody></p:sp></p:spTree></p:cSld></p:sld>'))
        types += (f'<Override PartName="/ppt/slides/slide{s + 1}.xml" '
                  'ContentType="application/vnd.openxmlformats-officedocument.presentationml.slide+xml"/>')
        rels += f'<Relationship Id="rId{s + 1}" Type="{OFFICE_DOC}/slide" Target="slides/slide{s + 1}.xml"/>'
        ids += f'<p:sldId id="{256 + s}" r:id="rId{s + 1}"/>'
    parts += [
        ("[Content_Types].xml", types + '<Override PartName="/ppt/presentation.xml" ContentType="application/'
         'vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"/></Types>'),
        ("_rels/.rels", RELS + f'<Relationship Id="rId1" Type="{OFFICE_DOC}/officeDocument" Target="ppt/presentation.xml"/></Relationships>'),
        ("ppt/_rels/presentation.xml.rels", rels + "</Relationships>"),
        ("ppt/presentation.xml", f'<?xml version="1.0" encoding="UTF-8"?><p:presentation {ns}><p:sldIdLst>{ids}'
         '</p:sldIdLst><p:sldSz cx="9144000" cy="6858000"/></p:presentation>')]
    zip_parts(path, parts)


def soffice_convert(sources, to, outdir):
    """Converts `sources` in one LibreOffice process with a private profile."""
    if not sources:
        return
    soffice = os.environ.get("DEID_SOFFICE") or shutil.which("soffice") or shutil.which("libreoffice")
    if not soffice:
        sys.exit("gen_folder: soffice is needed for PDFs, pictures and .doc files")
    with tempfile.TemporaryDirectory() as profile:
        subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless", "--norestore",
                        "--convert-to", to, "--outdir", outdir, *sources],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=1800)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("dir")
    for kind, n in [("txt", 200), ("docx", 100), ("xlsx", 40), ("pptx", 30), ("pdf", 20), ("png", 10), ("doc", 0)]:
        ap.add_argument(f"--{kind}", type=int, default=n)
    a = ap.parse_args()
    rng = random.Random(21)
    os.makedirs(a.dir, exist_ok=True)
    sub = lambda i: os.path.join(a.dir, f"班級{i % 4 + 1}")
    for i in range(a.txt):
        os.makedirs(sub(i), exist_ok=True)
        with open(os.path.join(sub(i), f"紀錄{i:03d}.txt"), "w", encoding="utf-8") as f:
            f.write("\n".join(note(rng, 120)) + "\n")
    for i in range(a.docx):
        os.makedirs(sub(i), exist_ok=True)
        write_docx(os.path.join(sub(i), f"會談{i:03d}.docx"), note(rng, 120))
    for i in range(a.xlsx):
        write_xlsx(os.path.join(a.dir, f"名冊{i:03d}.xlsx"), note(rng, 200))
    for i in range(a.pptx):
        write_pptx(os.path.join(a.dir, f"簡報{i:03d}.pptx"), note(rng, 60))
    with tempfile.TemporaryDirectory() as work:
        sources = []
        for i in range(max(a.pdf, a.png)):
            p = os.path.join(work, f"報告{i:03d}.docx")
            write_docx(p, note(rng, 40))
            sources.append(p)
        soffice_convert(sources, "pdf", work)
        for i in range(a.pdf):
            shutil.copy(os.path.join(work, f"報告{i:03d}.pdf"), os.path.join(a.dir, f"報告{i:03d}.pdf"))
        for i in range(a.png):
            subprocess.run(["pdftoppm", "-png", "-r", "100", "-f", "1", "-l", "1", "-singlefile",
                            os.path.join(work, f"報告{i:03d}.pdf"), os.path.join(a.dir, f"掃描{i:03d}")], check=True)
        docs = []
        for i in range(a.doc):
            p = os.path.join(work, f"舊檔{i:03d}.docx")
            write_docx(p, note(rng, 80))
            docs.append(p)
        soffice_convert(docs, "doc", a.dir)


if __name__ == "__main__":
    main()
