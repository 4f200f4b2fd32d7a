"""A document under construction: a list of segments, each plain text or one labelled
item (planted personal data or decoy). Items are atomic, so hard wrapping and offsets
never cut one by accident; offsets are computed once, in code points, at the end.
"""
import re

import items
import vocab

LABEL_WORDS = ("姓名", "名字", "個案", "案主", "學生", "病人", "員工", "受詢問人", "陳述人", "聯絡人",
               "家長", "監護人", "主席", "紀錄", "出席", "導師", "社工", "主治醫師", "告訴人", "被告",
               "證人", "承辦人", "照顧者", "記錄", "輔導老師", "看護", "英文姓名", "緊急聯絡人")
VERBS = ("告", "找", "通知", "聯絡", "聯繫", "陪同", "問", "打給", "請", "叫", "遭", "與", "和", "跟", "給", "由")
TITLE_START = ("老師", "醫師", "醫生", "社工", "先生", "太太", "小姐", "女士", "媽媽", "爸爸", "阿姨", "伯伯",
               "督導", "主任", "護理師", "心理師", "警員", "同學", "姐", "哥", "阿嬤", "阿公", "的")


NO_LINE_START = set("，。、：；」）！？") | {"\n"}


def is_han(c):
    o = ord(c)
    return 0x3400 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0x2F00 <= o <= 0x2FDF or 0x20000 <= o <= 0x2FFFF


class Doc:
    def __init__(self, rng, genre, wrapped=False):
        self.rng, self.genre, self.wrapped = rng, genre, wrapped
        self.segs = []       # (text, meta or None)
        self.persons = {}
        self.in_paragraph = False   # only a wrapped paragraph may break a name

    # ------------------------------------------------------------ segments
    def t(self, s):
        if s:
            self.segs.append((s, None))

    def item(self, cat, text, form, context=None, parts=None):
        self.segs.append((text, {"type": "item", "cat": cat, "form": form, "context": context,
                                 "parts": parts}))

    def decoy(self, kind, text):
        self.segs.append((text, {"type": "decoy", "kind": kind}))

    def mark(self):
        return len(self.segs)

    def wrap_from(self, mark, width):
        """Hard-wraps the segments added since `mark` at about `width` characters."""
        tail, out, col = self.segs[mark:], [], 0
        for text, meta in tail:
            if meta is None:
                buf = ""
                for k, ch in enumerate(text):
                    buf += ch
                    col = 0 if ch == "\n" else col + 1
                    if col >= width and text[k + 1:k + 2] not in NO_LINE_START:
                        buf += "\n"
                        col = 0
                out.append((buf, None))
            else:
                if col + len(text) > width + 3 and col > 0:
                    out.append(("\n", None))
                    col = 0
                out.append((text, meta))
                col = len(text) - text.rfind("\n") - 1 if "\n" in text else col + len(text)
        self.segs[mark:] = out

    # ------------------------------------------------------------ people
    def person(self, k, role):
        if k not in self.persons:
            gender, shape, title = role if role else (None, None, None)
            self.persons[k] = items.Person(self.rng, gender, shape, title)
            self.persons[k].mentioned = False
        return self.persons[k]

    def name(self, p, mode=None, context=None):
        rng = self.rng
        if mode is None:
            if not p.mentioned:
                mode = "full"
            else:
                mode = items.weighted(rng, [("full", 45), ("title", 25), ("given", 20), ("ftitle", 10)])
        p.mentioned = True
        if mode == "given" and not p.has_given():
            mode = "full"
        if mode in ("title",) and (p.latin or p.shape == "原住民" or (p.shape == "越南")):
            mode = "full"
        if mode == "title":
            self.item("姓名", p.sur, "姓+稱謂", context)
            self.t(p.title(rng))
            return
        if mode == "given":
            self.item("姓名", p.given, "只有名", context)
            return
        text, form = p.full(), p.shape
        if not p.latin and p.shape != "原住民" and rng.random() < 0.16:
            text, form = items.perturb_name(rng, text, self.wrapped and self.in_paragraph)
        self.item("姓名", text, form, context)
        if mode == "ftitle":
            self.t(p.role_title or p.title(rng))

    # ------------------------------------------------------------ finish
    def finish(self, fname):
        text, planted, decoys, pos = "", [], [], 0
        for s, meta in self.segs:
            if meta is not None:
                rec = {"text": s, "start": pos, "end": pos + len(s)}
                if meta["type"] == "item":
                    rec = {"cat": meta["cat"], **rec, "form": meta["form"], "context": meta["context"]}
                    if meta["parts"]:
                        rec["parts"] = {k: [pos + a, pos + b] for k, (a, b) in meta["parts"].items()}
                    planted.append(rec)
                else:
                    decoys.append({"kind": meta["kind"], **rec})
            text += s
            pos += len(s)
        for rec in planted:
            if rec["context"] is None:
                rec["context"] = context_of(text, rec)
        decoys += scan_words(text, planted + decoys)
        decoys.sort(key=lambda d: d["start"])
        return text, {"file": fname, "genre": self.genre, "planted": planted, "decoys": decoys}


def context_of(text, rec):
    before = text[max(0, rec["start"] - 12):rec["start"]]
    after = text[rec["end"]:rec["end"] + 4]
    line_start = text.rfind("\n", 0, rec["start"]) + 1
    line_before = text[line_start:rec["start"]]
    if re.search(r"[：:]\s*$|[\u3000 ]$", before) and any(before.rstrip("：: \u3000").endswith(w) for w in
                                                          LABEL_WORDS + ("身分證字號", "身分證", "統一編號", "電話",
                                                                         "手機", "市話", "Email", "E-mail", "電子郵件",
                                                                         "信箱", "地址", "住址", "戶籍地址", "居住地址",
                                                                         "通訊地址", "居留證號", "聯絡電話")):
        return "label"
    if before.endswith("、") or after.startswith("、"):
        return "list"
    if line_before.count("「") > line_before.count("」"):
        return "speech"
    if any(before.endswith(v) for v in VERBS):
        return "after-verb"
    if rec["cat"] == "姓名" and any(after.startswith(t) for t in TITLE_START):
        return "title"
    prev = before[-1:] if before else ""
    nxt = after[:1]
    if prev and nxt and is_han(prev) and is_han(nxt):
        return "glued"
    if nxt and is_han(nxt):
        return "followed-by-char"
    if prev and is_han(prev):
        return "after-char"
    return "other"


# words, places and organisations found in the text outside every labelled span
PLACES = set()
for r in items.DISTRICTS:
    d = r["district"]
    if len(d) >= 3:
        PLACES.add(d[:-1])
    c = r["county"]
    PLACES.add(c[:-1])
    PLACES.add(c[:-1].replace("臺", "台"))
PLACES = {p for p in PLACES if len(p) >= 2}
SCAN = sorted([(w, "word") for w in vocab.WORDS] + [(p, "place") for p in PLACES] +
              [(o, "org") for o in vocab.ORGS + vocab.HOTLINE_ORGS + vocab.SCHOOLS],
              key=lambda x: -len(x[0]))
SCAN_RE = re.compile("|".join(re.escape(w) for w, _ in SCAN))
SCAN_KIND = dict(SCAN)


def scan_words(text, taken):
    busy = bytearray(len(text) + 1)
    for r in taken:
        for i in range(r["start"], r["end"]):
            busy[i] = 1
    out = []
    for m in SCAN_RE.finditer(text):
        if any(busy[m.start():m.end()]):
            continue
        kind = SCAN_KIND[m.group()]
        out.append({"kind": kind, "text": m.group(), "start": m.start(), "end": m.end()})
    return out
