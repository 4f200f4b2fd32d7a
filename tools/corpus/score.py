#!/usr/bin/python3
"""Runs deid on a generated corpus and scores what stays visible and what is damaged.

    /usr/bin/python3 score.py --docs DIR --deid /path/to/deid [--out OUTDIR] [--by-form]
                              [--by-context] [--by-genre] [--show N] [--json]

The masked copies are aligned with the inputs character by character (every mask
label such as ［姓名］ first becomes one private-use character, so a label never lines
up with the text it replaced); an input character survives when it is inside a
matching block. A planted item is visible when all its letters, digits and Han
characters survive, partly visible when enough survive to help a reader (see
partly_visible), masked otherwise. A decoy is damaged when any character of it is lost.
"""
import argparse
import collections
import difflib
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile

LABEL = re.compile(r"［[^］\n]{1,12}］|【[^】\n]{1,12}】")
MARK = "\ue000"
CATS = ["姓名", "身分證", "電話", "Email", "地址", "出生日期", "病歷號", "個案編號"]
BATCH = 100


def is_han(c):
    o = ord(c)
    return 0x3400 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0x2E80 <= o <= 0x2FDF or 0x20000 <= o <= 0x2FFFF


def significant(c):
    return c.isalnum() or is_han(c)


def is_digit(c):
    return c.isdigit() or c in "〇一二三四五六七八九十"


def run_deid(deid, docs, files, out):
    """Masks `files` into `out`; returns {file: reason} for the files the program reported."""
    fd, terms = tempfile.mkstemp(prefix="deid-terms-", suffix=".txt")
    os.close(fd)
    env = dict(os.environ, DEID_OUT=out, DEID_TERMS=terms)
    failed = {}
    try:
        for i in range(0, len(files), BATCH):
            chunk = files[i:i + BATCH]
            p = subprocess.run([deid, "--cli"] + [os.path.join(docs, f) for f in chunk], env=env,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            # 2: some files failed (fail closed, nothing written); they are listed below.
            if p.returncode not in (0, 2):
                sys.exit(f"deid exited with status {p.returncode}:\n{p.stdout}\n{p.stderr}")
            if "未處理" in p.stdout:
                tail = p.stdout.split("未處理", 1)[1]
                for f in chunk:
                    for line in tail.splitlines():
                        if f in line:
                            failed[f] = line.strip()
    finally:
        os.unlink(terms)
    for f in files:
        if f not in failed and not os.path.exists(os.path.join(out, f)):
            failed[f] = "no output written"
    return failed


DOCX_PARTS = {
    "[Content_Types].xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
    '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
    '<Default Extension="xml" ContentType="application/xml"/>'
    '<Override PartName="/word/document.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/>'
    '<Override PartName="/word/settings.xml" '
    'ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.settings+xml"/></Types>',
    "_rels/.rels": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" '
    'Target="word/document.xml"/></Relationships>',
    # Tab stops every half inch, as Word's own default: without them a tab has no width and
    # a PDF made from the document shows the two fields glued together.
    "word/_rels/document.xml.rels": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
    '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
    '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/settings" '
    'Target="settings.xml"/></Relationships>',
    "word/settings.xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:settings '
    'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:defaultTabStop w:val="720"/></w:settings>',
}


def write_docx(path, text):
    """A Word document with one paragraph per line of `text` (tabs as tabs)."""
    from xml.sax.saxutils import escape
    paras = []
    for line in text.split("\n"):
        runs = []
        for k, piece in enumerate(line.rstrip("\r").split("\t")):
            if k:
                runs.append("<w:r><w:tab/></w:r>")
            if piece:
                runs.append('<w:r><w:t xml:space="preserve">' + escape(piece) + "</w:t></w:r>")
        paras.append("<w:p>" + "".join(runs) + "</w:p>")
    doc = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><w:document '
           'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>' + "".join(paras) +
           "</w:body></w:document>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in DOCX_PARTS.items():
            z.writestr(name, data)
        z.writestr("word/document.xml", doc)


PPTX_NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
           'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
           'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
PPTX_REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
PPTX_LINES = 14   # lines of a document per slide


def rels(entries):
    return ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Relationships '
            'xmlns="http://schemas.openxmlformats.org/package/2006/relationships">' +
            "".join(f'<Relationship Id="{i}" Type="{PPTX_REL}{t}" Target="{target}"/>' for i, t, target in entries) +
            "</Relationships>")


def write_pptx(path, text, whole=()):
    """A presentation with one text box per slide, about PPTX_LINES lines of `text` per slide,
    one paragraph a line (tabs as tabs). No slide ends inside a span of `whole` ((start, end)
    offsets): a number wrapped in a note stays in one text box, as its author would keep it."""
    from xml.sax.saxutils import escape
    lines = text.split("\n")
    no_end = set()   # indexes of lines a slide must not end with
    for a, b in whole:
        no_end.update(range(text.count("\n", 0, a), text.count("\n", 0, b)))
    slides, cur = [], []
    for k, line in enumerate(lines):
        cur.append(line)
        if len(cur) >= PPTX_LINES and k not in no_end:
            slides.append(cur)
            cur = []
    if cur or not slides:
        slides.append(cur or [""])
    empty_tree = ('<p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
                  '<p:grpSpPr/></p:spTree></p:cSld>')
    parts = {
        "_rels/.rels": rels([("rId1", "officeDocument", "ppt/presentation.xml")]),
        "ppt/presentation.xml": f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:presentation {PPTX_NS}>'
        '<p:sldMasterIdLst><p:sldMasterId id="2147483648" r:id="rId1"/></p:sldMasterIdLst><p:sldIdLst>' +
        "".join(f'<p:sldId id="{256 + k}" r:id="rId{k + 3}"/>' for k in range(len(slides))) +
        '</p:sldIdLst><p:sldSz cx="12192000" cy="6858000"/><p:notesSz cx="6858000" cy="9144000"/></p:presentation>',
        "ppt/_rels/presentation.xml.rels": rels([("rId1", "slideMaster", "slideMasters/slideMaster1.xml"),
                                                 ("rId2", "theme", "theme/theme1.xml")] +
                                                [(f"rId{k + 3}", "slide", f"slides/slide{k + 1}.xml")
                                                 for k in range(len(slides))]),
        "ppt/slideMasters/slideMaster1.xml": f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        f'<p:sldMaster {PPTX_NS}>{empty_tree}<p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" '
        'accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" hlink="hlink" '
        'folHlink="folHlink"/><p:sldLayoutIdLst><p:sldLayoutId id="2147483649" r:id="rId1"/></p:sldLayoutIdLst>'
        '</p:sldMaster>',
        "ppt/slideMasters/_rels/slideMaster1.xml.rels": rels([("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml"),
                                                              ("rId2", "theme", "../theme/theme1.xml")]),
        "ppt/slideLayouts/slideLayout1.xml": f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>'
        f'<p:sldLayout {PPTX_NS}>{empty_tree}</p:sldLayout>',
        "ppt/slideLayouts/_rels/slideLayout1.xml.rels": rels([("rId1", "slideMaster", "../slideMasters/slideMaster1.xml")]),
        "ppt/theme/theme1.xml": '<?xml version="1.0" encoding="UTF-8" standalone="yes"?><a:theme '
        'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="t"><a:themeElements>'
        '<a:clrScheme name="t">' + "".join(f'<a:{n}><a:srgbClr val="{v}"/></a:{n}>' for n, v in [
            ("dk1", "000000"), ("lt1", "FFFFFF"), ("dk2", "1F497D"), ("lt2", "EEECE1"), ("accent1", "4F81BD"),
            ("accent2", "C0504D"), ("accent3", "9BBB59"), ("accent4", "8064A2"), ("accent5", "4BACC6"),
            ("accent6", "F79646"), ("hlink", "0000FF"), ("folHlink", "800080")]) + '</a:clrScheme>'
        '<a:fontScheme name="t"><a:majorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/>'
        '</a:majorFont><a:minorFont><a:latin typeface="Arial"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont>'
        '</a:fontScheme><a:fmtScheme name="t"><a:fillStyleLst>' + '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>' * 3 +
        '</a:fillStyleLst><a:lnStyleLst>' + '<a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>' * 3 +
        '</a:lnStyleLst><a:effectStyleLst>' + '<a:effectStyle><a:effectLst/></a:effectStyle>' * 3 +
        '</a:effectStyleLst><a:bgFillStyleLst>' + '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill>' * 3 +
        '</a:bgFillStyleLst></a:fmtScheme></a:themeElements></a:theme>',
    }
    types = ['<Override PartName="/ppt/presentation.xml" ContentType="application/vnd.openxmlformats-officedocument.'
             'presentationml.presentation.main+xml"/>',
             '<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="application/vnd.openxmlformats-'
             'officedocument.presentationml.slideMaster+xml"/>',
             '<Override PartName="/ppt/slideLayouts/slideLayout1.xml" ContentType="application/vnd.openxmlformats-'
             'officedocument.presentationml.slideLayout+xml"/>',
             '<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.'
             'theme+xml"/>']
    for k, slide in enumerate(slides):
        paras = []
        for line in slide:
            runs = []
            for j, piece in enumerate(line.rstrip("\r").split("\t")):
                if j:
                    runs.append('<a:r><a:rPr lang="zh-TW" sz="1200"/><a:t>\t</a:t></a:r>')
                if piece:
                    runs.append('<a:r><a:rPr lang="zh-TW" sz="1200"/><a:t>' + escape(piece) + "</a:t></a:r>")
            paras.append("<a:p>" + "".join(runs) + "</a:p>")
        parts[f"ppt/slides/slide{k + 1}.xml"] = (
            f'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><p:sld {PPTX_NS}><p:cSld><p:spTree>'
            '<p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>'
            '<p:sp><p:nvSpPr><p:cNvPr id="2" name="Text"/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>'
            '<a:xfrm><a:off x="300000" y="200000"/><a:ext cx="11500000" cy="6400000"/></a:xfrm>'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr wrap="square"/><a:lstStyle/>' +
            "".join(paras) + '</p:txBody></p:sp></p:spTree></p:cSld></p:sld>')
        parts[f"ppt/slides/_rels/slide{k + 1}.xml.rels"] = rels([("rId1", "slideLayout", "../slideLayouts/slideLayout1.xml")])
        types.append(f'<Override PartName="/ppt/slides/slide{k + 1}.xml" ContentType="application/vnd.openxmlformats-'
                     'officedocument.presentationml.slide+xml"/>')
    content_types = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?><Types '
                     'xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
                     '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
                     '<Default Extension="xml" ContentType="application/xml"/>' + "".join(types) + "</Types>")
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("[Content_Types].xml", content_types)
        for name, data in parts.items():
            z.writestr(name, data)


def odp_text(path):
    """The text of a flat ODF presentation: its slides in order, a paragraph a line."""
    import xml.etree.ElementTree as ET
    ns = {"draw": "urn:oasis:names:tc:opendocument:xmlns:drawing:1.0",
          "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0"}
    T = "{%s}" % ns["text"]

    def flat(e):
        out = e.text or ""
        for c in e:
            if c.tag == T + "tab":
                out += "\t"
            elif c.tag == T + "s":
                out += " " * int(c.get(T + "c", "1"))
            elif c.tag == T + "line-break":
                out += "\n"
            else:
                out += flat(c)
            out += c.tail or ""
        return out

    lines = []
    for page in ET.parse(path).getroot().iter("{%s}page" % ns["draw"]):
        for p in page.iter(T + "p"):
            lines.append(flat(p))
    return "\n".join(lines)


def soffice(args, work):
    """Runs LibreOffice headless with its own profile under `work`."""
    profile = "file://" + os.path.join(work, "lo-profile")
    subprocess.run(["soffice", "-env:UserInstallation=" + profile, "--headless"] + args, check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def as_format(docs, labels, fmt, work):
    """Writes each document of `labels` as `fmt` (.docx: one paragraph a line; .pptx: a text
    box of paragraphs per slide; .pdf: the .docx typeset by LibreOffice) into `work`; returns
    the new file names."""
    names = []
    for rec in labels:
        with open(os.path.join(docs, rec["file"]), encoding="utf-8", newline="") as h:
            text = h.read()
        name = os.path.splitext(rec["file"])[0] + (".pptx" if fmt == "pptx" else ".docx")
        if fmt == "pptx":
            write_pptx(os.path.join(work, name), text, [(r["start"], r["end"]) for r in rec["planted"]])
        else:
            write_docx(os.path.join(work, name), text)
        names.append(name)
    if fmt == "pdf":
        for i in range(0, len(names), BATCH):
            soffice(["--convert-to", "pdf", "--outdir", work] + [os.path.join(work, n) for n in names[i:i + BATCH]],
                    work)
        names = [os.path.splitext(n)[0] + ".pdf" for n in names]
    return names


def read_back(path, fmt, work):
    """The text of a masked copy as its users' programs read it."""
    if fmt == "pdf":
        # In page order, line by line: the default reading cuts a page into blocks, and a
        # line whose middle was redacted (a roster row with its ID and phone gone) falls
        # apart into columns read one after the other, which no alignment can follow.
        return subprocess.run(["pdftotext", "-layout", "-enc", "UTF-8", path, "-"], check=True,
                              stdout=subprocess.PIPE, text=True).stdout
    if fmt == "pptx":
        return odp_text(os.path.join(work, "txt", os.path.splitext(os.path.basename(path))[0] + ".fodp"))
    target = os.path.join(work, "txt", os.path.splitext(os.path.basename(path))[0] + ".txt")
    with open(target, encoding="utf-8-sig", newline="") as h:
        return h.read()


def align(src, masked):
    """(survives, to_out, masked_index): survives[i] tells whether src[i] is kept;
    to_out[i] is the index in `masked` where src[i] (or its replacement) begins."""
    parts, back, pos = [], [], 0
    for m in LABEL.finditer(masked):
        parts.append(masked[pos:m.start()])
        back.extend(range(pos, m.start()))
        parts.append(MARK)
        back.append(m.start())
        pos = m.end()
    parts.append(masked[pos:])
    back.extend(range(pos, len(masked)))
    back.append(len(masked))
    flat = "".join(parts)
    survives = bytearray(len(src))
    to_out = [0] * (len(src) + 1)
    sm = difflib.SequenceMatcher(None, src, flat, autojunk=False)
    for tag, i1, i2, j1, j2 in sm.get_opcodes():
        for i in range(i1, i2):
            to_out[i] = back[j1 + (i - i1 if tag == "equal" else 0)]
            if tag == "equal":
                survives[i] = 1
    to_out[len(src)] = len(masked)
    return survives, to_out


def partly_visible(item, text, survives):
    """Enough of a not-wholly-visible item survives to help a reader."""
    s, e, cat = item["start"], item["end"], item["cat"]
    idx = [i for i in range(s, e) if significant(text[i])]
    if cat == "姓名":
        return any(survives[i] for i in idx)
    if cat == "出生日期":
        return any(survives[i] and is_digit(text[i]) for i in idx)
    if cat in ("身分證", "電話", "病歷號", "個案編號"):
        run = 0
        for i in idx:
            if text[i].isdigit():
                run = run + 1 if survives[i] else 0
                if run >= 3:
                    return True
        return False
    if cat == "Email":
        at = min([i for i in range(s, e) if text[i] in "@＠"] or [e])
        run = 0
        for i in [i for i in idx if i < at]:
            run = run + 1 if survives[i] else 0
            if run >= 3:
                return True
        return False
    parts = item.get("parts", {})
    a, b = parts.get("number", (0, 0))
    if any(survives[i] and is_digit(text[i]) for i in range(a, b)):
        return True
    a, b = parts.get("road", (0, 0))
    return any(survives[i] and significant(text[i]) for i in range(a, b))


def verdict(item, text, survives):
    idx = [i for i in range(item["start"], item["end"]) if significant(text[i])]
    if idx and all(survives[i] for i in idx):
        return "visible"
    return "partly" if partly_visible(item, text, survives) else "masked"


def snippet(text, a, b):
    return (text[max(0, a - 15):a] + "⟦" + text[a:b] + "⟧" + text[b:b + 15]).replace("\n", "⏎")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--docs", required=True)
    ap.add_argument("--deid", required=True)
    ap.add_argument("--out", help="folder for the masked copies (must hold none of the documents yet)")
    ap.add_argument("--by-form", action="store_true")
    ap.add_argument("--by-context", action="store_true")
    ap.add_argument("--by-genre", action="store_true")
    ap.add_argument("--show", type=int, default=0, help="examples of each failure to print")
    ap.add_argument("--json", action="store_true", help="print the totals as JSON instead of tables")
    ap.add_argument("--format", choices=["txt", "docx", "pptx", "pdf"], default="txt",
                    help="mask the documents as written (txt), or each turned into a Word document, a "
                         "PowerPoint presentation or a PDF first; masked copies are read back with LibreOffice "
                         "or pdftotext")
    a = ap.parse_args()

    with open(os.path.join(a.docs, "labels.jsonl"), encoding="utf-8") as f:
        labels = [json.loads(line) for line in f]
    files = [r["file"] for r in labels]
    out = a.out or tempfile.mkdtemp(prefix="deid-corpus-out-")
    os.makedirs(out, exist_ok=True)
    clash = [f for f in files if os.path.exists(os.path.join(out, f))]
    if clash:
        sys.exit(f"{out} already holds {clash[0]}: use an empty folder")
    docs = a.docs
    inputs = files
    if a.format != "txt":
        docs = tempfile.mkdtemp(prefix="deid-corpus-" + a.format + "-")
        inputs = as_format(a.docs, labels, a.format, docs)
    failed = run_deid(os.path.abspath(a.deid), docs, inputs, out)
    failed = {f: failed[n] for f, n in zip(files, inputs) if n in failed}
    masked_name = dict(zip(files, inputs))
    if a.format in ("docx", "pptx"):
        done = [os.path.join(out, n) for f, n in zip(files, inputs) if f not in failed]
        target = "txt:Text (encoded):UTF8" if a.format == "docx" else "fodp"
        for i in range(0, len(done), BATCH):
            soffice(["--convert-to", target, "--outdir", os.path.join(docs, "txt")] + done[i:i + BATCH], docs)

    cat_stats = collections.defaultdict(collections.Counter)      # key → verdict counts
    decoy_stats = collections.defaultdict(collections.Counter)
    examples = collections.defaultdict(list)
    outside = collections.Counter()   # characters outside every planted item
    for rec in labels:
        if rec["file"] in failed:
            continue
        with open(os.path.join(a.docs, rec["file"]), encoding="utf-8", newline="") as f:
            src = f.read()
        if a.format == "txt":
            with open(os.path.join(out, rec["file"]), encoding="utf-8", newline="") as f:
                masked = f.read()
        else:
            masked = read_back(os.path.join(out, masked_name[rec["file"]]), a.format, docs)
        survives, to_out = align(src, masked)
        for it in rec["planted"]:
            v = verdict(it, src, survives)
            keys = [("cat", it["cat"])]
            if a.by_form:
                keys.append(("form", it["cat"], it["form"]))
            if a.by_context:
                keys.append(("context", it["cat"], it["context"]))
            if a.by_genre:
                keys.append(("genre", it["cat"], rec["genre"]))
            for k in keys:
                cat_stats[k][v] += 1
            if v != "masked" and a.show and len(examples[(it["cat"], v)]) < a.show:
                examples[(it["cat"], v)].append((rec["file"], it, snippet(src, it["start"], it["end"]),
                                                 snippet(masked, to_out[it["start"]], to_out[it["end"]])))
        inside = bytearray(len(src))
        for it in rec["planted"]:
            inside[it["start"]:it["end"]] = b"\1" * (it["end"] - it["start"])
        for i, c in enumerate(src):
            if not inside[i] and not c.isspace():
                outside["chars"] += 1
                if not survives[i]:
                    outside["lost"] += 1
        for d in rec["decoys"]:
            damaged = not all(survives[d["start"]:d["end"]])
            decoy_stats[d["kind"]]["damaged" if damaged else "kept"] += 1
            if damaged and a.show and len(examples[("decoy", d["kind"])]) < a.show:
                examples[("decoy", d["kind"])].append((rec["file"], d, snippet(src, d["start"], d["end"]),
                                                       snippet(masked, to_out[d["start"]], to_out[d["end"]])))

    def row(c):
        n = sum(c.values())
        return {"count": n, "visible": c["visible"], "partly": c["partly"], "masked": c["masked"],
                "visible_pct": round(100 * c["visible"] / n, 1) if n else 0.0,
                "partly_pct": round(100 * c["partly"] / n, 1) if n else 0.0}

    totals = {"documents": len(labels), "failed": failed,
              "categories": {c: row(cat_stats[("cat", c)]) for c in CATS if ("cat", c) in cat_stats},
              "decoys": {k: {"count": sum(v.values()), "damaged": v["damaged"],
                             "damaged_pct": round(100 * v["damaged"] / sum(v.values()), 1)}
                         for k, v in sorted(decoy_stats.items())}}
    totals["outside"] = {"chars": outside["chars"], "lost": outside["lost"],
                         "lost_pct": round(100 * outside["lost"] / max(1, outside["chars"]), 2)}
    for group in ("form", "context", "genre"):
        keys = sorted(k for k in cat_stats if k[0] == group)
        if keys:
            totals["by_" + group] = {f"{k[1]}/{k[2]}": row(cat_stats[k]) for k in
                                     sorted(keys, key=lambda k: (CATS.index(k[1]), k[2]))}
    if a.json:
        print(json.dumps(totals, ensure_ascii=False, indent=1))
        return

    print(f"documents: {len(labels)}   not processed: {len(failed)}   masked copies in {out}")
    for f, why in failed.items():
        print(f"  ⚠ {f}: {why}")
    print(f"\n{'category':<10}{'planted':>8}{'visible':>9}{'partly':>9}")
    for c, r in totals["categories"].items():
        print(f"{c:<10}{r['count']:>8}{r['visible_pct']:>8.1f}%{r['partly_pct']:>8.1f}%")
    for group in ("form", "context", "genre"):
        if "by_" + group in totals:
            print(f"\n{'category/' + group:<32}{'planted':>8}{'visible':>9}{'partly':>9}")
            for k, r in totals["by_" + group].items():
                print(f"{k:<32}{r['count']:>8}{r['visible_pct']:>8.1f}%{r['partly_pct']:>8.1f}%")
    print(f"\nother text: {outside['lost']} of {outside['chars']} characters outside the planted "
          f"items lost ({totals['outside']['lost_pct']}%)")
    print(f"\n{'decoy':<12}{'count':>7}{'damaged':>9}")
    for k, r in totals["decoys"].items():
        print(f"{k:<12}{r['count']:>7}{r['damaged_pct']:>8.1f}%")
    for key, exs in sorted(examples.items()):
        if not exs:
            continue
        print(f"\n== {key[0]} {key[1]} ==")
        for f, it, before, after in exs:
            print(f"{f} [{it.get('form', it.get('kind'))}] {it['text']!r}\n   in:  {before}\n   out: {after}")


if __name__ == "__main__":
    main()
