#!/usr/bin/python3
"""Writes a corpus of realistic, labelled Traditional Chinese documents for measuring
deid: every planted name, ID, phone, e-mail and address, and every decoy that must
survive, is recorded with its code-point offsets in labels.jsonl.

    /usr/bin/python3 generate.py --out DIR --count 300 --seed 1

Deterministic: one (count, seed) pair always writes the same bytes. File names are
neutral (doc-0001.txt …) so no personal data is in a name.
"""
import argparse
import json
import os
import random
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import docbuild  # noqa: E402
import items  # noqa: E402
import templates as T  # noqa: E402
import vocab  # noqa: E402

GENRES = [("個案紀錄", 15), ("出院摘要", 10), ("筆錄", 12), ("人事紀錄", 10), ("會議紀錄", 10),
          ("LINE對話", 14), ("CSV名冊", 11), ("輔導紀錄", 10), ("門診逐字稿", 8)]
DECOY_KINDS = {"date", "time", "money", "case", "order", "invoice", "taxid", "tracking", "policy",
               "record", "hotline", "icd", "bp", "lab", "age", "room", "dose"}
TOKEN = re.compile(r"\{([^{}]+)\}")
LABEL_SEPS = [("：", 50), (":", 15), (": ", 10), ("　", 12), (" ", 8), ("：　", 5)]
FOREIGN = ("越南", "外籍拉丁")
PLACE_LIST = sorted(docbuild.PLACES)
HOSPITALS = [o for o in vocab.ORGS if "醫院" in o or "長庚" in o]
BREAK = {"會議紀錄": 1.0, "筆錄": 0.7, "出院摘要": 0.8, "人事紀錄": 0.8}


# Numbers the program masks after their labels: planted as items of those categories.
LABELLED = {"CASE": lambda rng: ("個案編號", items.decoy_value(rng, "case")[1], "labelled"),
            "REC": lambda rng: ("病歷號", items.decoy_value(rng, "record")[1], "labelled"),
            "BIRTH": lambda rng: ("出生日期", *items.birth_date(rng))}


class Renderer:
    def __init__(self, doc, roles):
        self.doc, self.roles, self.rng = doc, roles, doc.rng
        self.label_sep = items.weighted(self.rng, LABEL_SEPS)
        self.addr = {}

    def person(self, k):
        return self.doc.person(k, self.roles.get(k))

    def render(self, template):
        pos = 0
        for m in TOKEN.finditer(template):
            self.doc.t(template[pos:m.start()])
            self.token(m.group(1))
            pos = m.end()
        self.doc.t(template[pos:])

    def token(self, tok):
        d, rng = self.doc, self.rng
        m = re.fullmatch(r"P(\d+)x?(?::(\w+))?", tok)
        if m:
            d.name(self.person(int(m.group(1))), m.group(2))
            return
        m = re.fullmatch(r"(ID|ARC|MOB|EM|ADDR|PASS)(\d+)", tok)
        if m:
            kind, p = m.group(1), self.person(int(m.group(2)))
            if kind in ("ID", "ARC"):
                if kind == "ARC" or p.shape in FOREIGN:
                    while True:
                        text, form = items.id_item(rng, p.id)
                        if form.startswith("arc"):
                            break
                else:
                    text, form = items.id_item(rng, p.id)
                d.item("身分證", text, form)
            elif kind == "MOB":
                d.item("電話", *items.mobile_item(rng, p.mobile))
            elif kind == "EM":
                d.item("Email", *items.email_item(rng, p.roman))
            elif kind == "PASS":
                d.item("姓名", p.passport if rng.random() < 0.6 else
                       f"{p.roman[0].capitalize()} {p.roman[1].title()}", "護照拼音")
            else:
                if p not in self.addr:
                    self.addr[p] = items.address_item(rng)
                text, form, parts = self.addr[p]
                d.item("地址", text, form, parts=parts)
            return
        if tok in LABELLED:
            d.item(*LABELLED[tok](rng))
            return
        if tok == "ADDR":
            text, form, parts = items.address_item(rng)
            d.item("地址", text, form, parts=parts)
        elif tok == "TEL":
            text, form, ext = items.landline_item(rng)
            d.item("電話", text, form)
            d.t(ext)
        elif tok.startswith("L:"):
            sep = self.label_sep if rng.random() < 0.8 else items.weighted(rng, LABEL_SEPS)
            d.t(tok[2:] + sep)
        elif tok in DECOY_KINDS:
            d.decoy(*items.decoy_value(rng, tok))
        elif tok == "place":
            d.decoy("place", items.pick(rng, PLACE_LIST))
        elif tok == "org":
            d.decoy("org", items.pick(rng, vocab.ORGS))
        elif tok == "hosp":
            d.decoy("org", items.pick(rng, HOSPITALS))
        elif tok == "ward":
            d.decoy("room", f"{rng.randrange(3, 13)}{items.pick(rng, 'ABC')}病房{rng.randrange(1, 40)}床")
        elif tok == "school":
            d.decoy("org", items.pick(rng, vocab.SCHOOLS))
        elif tok in ("sex", "sexword"):
            male = self.person(0).gender == "M"
            d.t(("男" if male else "女") + ("性" if tok == "sexword" else ""))
        elif tok == "rel":
            d.t(items.pick(rng, T.RELS))
        elif tok == "dept":
            d.t(items.pick(rng, T.DEPTS))
        elif tok == "stmt":
            d.t(items.pick(rng, ["調查筆錄", "調查筆錄", "陳述書", "訊問筆錄", "告訴狀附件：陳述書"]))
        elif tok == "cls":
            d.t(items.pick(rng, T.CLASSES))
        elif tok == "n":
            d.t(str(rng.randrange(1, 10)))
        elif tok == "n4":
            d.t(items.digits(rng, 4))
        elif tok == "ext":
            d.t(items.digits(rng, 3))
        else:
            raise ValueError(f"unknown token {tok}")


def prose(doc, genre):
    """Header lines (a random subset, in order) and a body of shuffled templates."""
    rng = doc.rng
    r = Renderer(doc, T.ROLES[genre])
    headers = T.HEADERS[genre]
    keep = [h for i, h in enumerate(headers) if i == 0 or rng.random() < 0.75]
    for h in keep:
        r.render(h)
        doc.t("\n")
    doc.t("\n")
    body = list(T.BODY[genre])
    rng.shuffle(body)
    body = body[:rng.randrange(7, min(15, len(body)) + 1)]
    fillers = rng.sample(T.FILLER, rng.randrange(1, 4))
    for f in fillers:
        body.insert(rng.randrange(len(body) + 1), f)
    width = rng.randrange(26, 42) if doc.wrapped else 0
    para = []
    def flush():
        if para:
            mark = doc.mark()
            doc.in_paragraph = True
            lead = "　　" if rng.random() < 0.3 and doc.wrapped else ""
            r.render(lead + "".join(para))
            if width:
                doc.wrap_from(mark, width)
            doc.in_paragraph = False
            doc.t("\n")
            para.clear()

    for i, sentence in enumerate(body):
        if "\n" in sentence:          # a table or a question and answer stands alone
            flush()
            r.render(sentence.rstrip("\n") + "\n")
            continue
        para.append(sentence)
        if rng.random() < BREAK.get(genre, 0.3):
            flush()
    flush()
    if genre == "筆錄" and rng.random() < 0.6:
        doc.t("\n受詢問人：")
        doc.name(r.person(0), "full")
        doc.t("（簽名）\n")


def line_chat(doc):
    rng = doc.rng
    r = Renderer(doc, T.ROLES["LINE對話"])
    people = [0, 2] if rng.random() < 0.6 else [0, 1, 2]
    style = items.pick(rng, ["export", "export", "pasted", "bracket"])
    shown = {k: (r.person(k).full() if rng.random() < 0.7 or not r.person(k).has_given()
                 else r.person(k).given) for k in people}
    if style == "export":
        doc.t("[LINE] 與")
        doc.name(r.person(people[0]), "full")
        doc.t("的聊天記錄\n儲存日期：")
        doc.decoy(*items.decoy_value(rng, "date"))
        doc.t(" ")
        doc.decoy(*items.decoy_value(rng, "time"))
        doc.t("\n")
    msgs = list(T.LINE_MSGS)
    for day in range(rng.randrange(1, 4)):
        doc.t("\n")
        doc.decoy(*items.decoy_value(rng, "date"))
        doc.t(items.pick(rng, ["（一）", "（三）", "（五）", "(六)", ""]) + "\n")
        stamps = sorted((rng.randrange(7, 23), rng.randrange(60)) for _ in range(rng.randrange(5, 14)))
        for h, mi in stamps:
            k = items.pick(rng, people)
            p = r.person(k)
            speaker = shown[k]
            form = p.shape if speaker == p.full() else "只有名"
            if style == "export":
                doc.decoy("time", f"{h:02d}:{mi:02d}")
                doc.t("\t")
                doc.item("姓名", speaker, form, "speaker")
                doc.t("\t")
            elif style == "pasted":
                doc.item("姓名", speaker, form, "speaker")
                doc.t(items.pick(rng, ["：", ":"]))
            else:
                doc.t("[")
                doc.decoy("time", f"{h}:{mi:02d}")
                doc.t("] ")
                doc.item("姓名", speaker, form, "speaker")
                doc.t(": ")
            r.render(items.pick(rng, msgs))
            doc.t("\n")


def transcript(doc):
    rng = doc.rng
    r = Renderer(doc, T.ROLES["門診逐字稿"])
    doc.t(items.pick(rng, ["門診對話逐字稿", "看診錄音逐字稿", "初診會談紀錄（逐字稿）"]) + "\n")
    doc.t("日期：")
    doc.decoy(*items.decoy_value(rng, "date"))
    doc.t("\n\n")
    n = len(T.TRANSCRIPT)
    for i in sorted(rng.sample(range(n), rng.randrange(8, n))):
        r.render(T.TRANSCRIPT[i])
        doc.t("\n")


CSV_COLS = [("編號", 0.5), ("姓名", 1.0), ("英文姓名", 0.5), ("性別", 0.3), ("出生日期", 0.4),
            ("身分證字號", 0.85), ("手機", 0.9), ("市話", 0.25), ("Email", 0.7), ("地址", 0.8),
            ("備註", 0.4)]
CSV_HEADER_VARIANTS = {"出生日期": ["出生日期", "生日", "出生年月日"],"身分證字號": ["身分證字號", "身份證字號", "身分證號", "身分證統一編號"],
                       "手機": ["手機", "行動電話", "聯絡電話"], "Email": ["Email", "E-mail", "電子郵件", "email"],
                       "地址": ["地址", "通訊地址", "住址"]}


def roster(doc):
    rng = doc.rng
    r = Renderer(doc, {})
    cols = [c for c, p in CSV_COLS if rng.random() < p]
    if "姓名" not in cols:
        cols.insert(0, "姓名")
    if rng.random() < 0.35:
        title = items.pick(rng, ["113學年度志工名冊", "員工通訊錄", "個案聯絡清單", "課後照顧班學生名單",
                                  "居家服務個案名冊", "家長聯絡名單"])
        doc.t(title + "," * (len(cols) - 1) + "\n")
    doc.t(",".join(items.pick(rng, CSV_HEADER_VARIANTS.get(c, [c])) for c in cols) + "\n")
    for row in range(rng.randrange(6, 22)):
        p = r.person(100 + row)
        for j, c in enumerate(cols):
            if j:
                doc.t(",")
            if c == "編號":
                doc.t(str(row + 1))
            elif c == "姓名":
                text, form = p.full(), p.shape
                if not p.latin and p.shape != "原住民" and rng.random() < 0.1:
                    text, form = items.perturb_name(rng, text, False)
                    if "\n" in text:
                        text, form = p.full(), p.shape
                doc.item("姓名", text, form, "csv")
            elif c == "英文姓名":
                if rng.random() < 0.5:
                    doc.t('"')
                    doc.item("姓名", p.passport, "護照拼音", "csv")
                    doc.t('"')
                else:
                    doc.item("姓名", f"{p.roman[0].capitalize()} {p.roman[1].title()}", "護照拼音", "csv")
            elif c == "性別":
                doc.t("男" if p.gender == "M" else "女")
            elif c == "出生日期":
                doc.item("出生日期", *items.birth_date(rng), "csv")
            elif c == "身分證字號":
                text, form = items.id_item(rng, p.id)
                doc.item("身分證", text, form, "csv")
            elif c == "手機":
                doc.item("電話", *items.mobile_item(rng, p.mobile), "csv")
            elif c == "市話":
                text, form, ext = items.landline_item(rng)
                doc.item("電話", text, form, "csv")
            elif c == "Email":
                doc.item("Email", *items.email_item(rng, p.roman), "csv")
            elif c == "地址":
                text, form, parts = items.address_item(rng)
                doc.item("地址", text, form, "csv", parts)
            elif c == "備註":
                r.render(items.pick(rng, ["", "", "已繳費{money}", "素食", "{date}報到", "訂單{order}",
                                          "請假", "保險{policy}", "轉介自{org}", "低收入戶", "需要接送"]))
        doc.t("\n")


# Every mark that stands between two items in case notes (and blanks, a tab, a line end).
PAIR_SEPS = ["/", "／", "\\", "|", "｜", "-", "–", "—", "~", "～", ":", "：", ";", "；", ",", "，", "、", ".", "。",
             "(", ")", "（", "）", "[", "]", "【", "】", "「", "」", "『", "』", '"', "'", "#", "＃", "*", "＊", "+",
             "＋", "=", "＝", "&", "@", " ", "　", "  ", "\u00a0", "\u2002", "\u2003", "\u2009", "\u202f", " / ",
             "／ ", "\t", "\n", "或", "及"]
PAIR_LABELS = ["聯絡電話：", "電話：", "手機/市話：", "案母電話", "緊急聯絡：", "身分證字號：", "證號", "信箱：", "Email：", "聯絡方式："]
WRAP_LEADS = ["案主表示近來與家人關係緊張，目前暫住親戚家，聯絡方式為",
              "本次家訪由社工陪同，案母留下的聯絡資料如下，電話",
              "個案的戶籍資料經承辦人核對無誤，身分證統一編號"]


def pair_item(rng, doc, person, cat):
    if cat == "身分證":
        return (*items.id_item(rng, person.id),)
    if cat == "電話":
        if rng.random() < 0.5:
            return items.mobile_item(rng, person.mobile)
        text, form, _ = items.landline_item(rng)
        return text, form
    return items.email_item(rng, person.roman)


def break_points(text):
    """Where a line may break an item: after a hyphen, dot or blank, around a bracket,
    between two digits or letters (never next to the @ of an address)."""
    out = []
    for i in range(1, len(text)):
        a, b = text[i - 1], text[i]
        if "@" in (a, b) or "＠" in (a, b):
            continue
        if a in "-–—－.． 　(（)）" or b in "(（)）" or (a.isalnum() and b.isalnum()):
            out.append(i)
    return out


def contact_block(doc):
    """Pairs of items joined by every separator, and items wrapped over two lines."""
    rng = doc.rng
    doc.t("\n補充聯絡資料：\n")
    for k in range(rng.randrange(4, 8)):
        a, b = doc.person(200 + 2 * k, None), doc.person(201 + 2 * k, None)
        ca = items.weighted(rng, [("電話", 6), ("身分證", 2), ("Email", 2)])
        cb = ca if rng.random() < 0.6 else items.weighted(rng, [("電話", 6), ("身分證", 2), ("Email", 2)])
        doc.t(items.pick(rng, PAIR_LABELS))
        doc.item(ca, *pair_item(rng, doc, a, ca), "pair")
        doc.t(items.pick(rng, PAIR_SEPS))
        doc.item(cb, *pair_item(rng, doc, b, cb), "pair")
        doc.t(items.pick(rng, ["。", "\n", "，請於上班時間聯絡。", ""]) + "\n")
    for k in range(rng.randrange(1, 4)):
        p = doc.person(240 + k, None)
        cat = items.weighted(rng, [("電話", 6), ("身分證", 3)])
        text, form = pair_item(rng, doc, p, cat)
        points = break_points(text)
        if points:
            at = items.pick(rng, points)
            text = text[:at] + "\n" + text[at:]
            form = "wrapped"
        doc.t(items.pick(rng, WRAP_LEADS))
        doc.item(cat, text, form, "wrapped")
        doc.t("，謝謝。\n")


def make(index, seed, pairs=False):
    rng = random.Random(f"deid-corpus-{seed}-{index}")
    genre = items.weighted(rng, GENRES)
    wrapped = genre in ("個案紀錄", "筆錄", "輔導紀錄", "會議紀錄", "出院摘要") and rng.random() < 0.35
    doc = docbuild.Doc(rng, genre, wrapped)
    if genre == "LINE對話":
        line_chat(doc)
    elif genre == "門診逐字稿":
        transcript(doc)
    elif genre == "CSV名冊":
        roster(doc)
    else:
        prose(doc, genre)
    if pairs and genre != "CSV名冊":
        contact_block(doc)
    ext = ".csv" if genre == "CSV名冊" else ".txt"
    return doc.finish(f"doc-{index:04d}{ext}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--out", required=True)
    ap.add_argument("--count", type=int, default=300)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--pairs", action="store_true",
                    help="end each note with items joined in pairs by every separator and items wrapped over two lines")
    a = ap.parse_args()
    os.makedirs(a.out, exist_ok=True)
    with open(os.path.join(a.out, "labels.jsonl"), "w", encoding="utf-8") as labels:
        for i in range(1, a.count + 1):
            text, rec = make(i, a.seed, a.pairs)
            for r in rec["planted"] + rec["decoys"]:
                assert text[r["start"]:r["end"]] == r["text"], (rec["file"], r)
            with open(os.path.join(a.out, rec["file"]), "w", encoding="utf-8", newline="") as f:
                f.write(text)
            labels.write(json.dumps(rec, ensure_ascii=False) + "\n")
    print(f"{a.count} documents → {a.out}")


if __name__ == "__main__":
    main()
