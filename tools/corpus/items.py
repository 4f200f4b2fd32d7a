"""Makers of planted personal data (IDs, phones, e-mails, addresses, people) and of
decoys, each in the many shapes people type. Every maker takes a random.Random and
returns plain values, so one seed always gives the same corpus.
"""
import json
import os
import unicodedata

import vocab

HERE = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(HERE, "data", "districts.json"), encoding="utf-8") as f:
    DISTRICTS = json.load(f)["districts"]

FW = str.maketrans("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-@.()",
                   "０１２３４５６７８９ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ"
                   "ａｂｃｄｅｆｇｈｉｊｋｌｍｎｏｐｑｒｓｔｕｖｗｘｙｚ－＠．（）")
ZWSP, SHY = "\u200b", "\u00ad"
CN_DIGIT = "〇一二三四五六七八九"


def pick(rng, seq):
    return seq[rng.randrange(len(seq))]


def weighted(rng, pairs):
    """pairs: [(value, weight)]"""
    total = sum(w for _, w in pairs)
    r = rng.uniform(0, total)
    for v, w in pairs:
        r -= w
        if r <= 0:
            return v
    return pairs[-1][0]


def digits(rng, n):
    return "".join(str(rng.randrange(10)) for _ in range(n))


def cn_number(n):
    """1..99 in Chinese numerals as written in floors and sections: 三, 十二, 二十."""
    if n < 10:
        return CN_DIGIT[n]
    tens, ones = divmod(n, 10)
    return ("" if tens == 1 else CN_DIGIT[tens]) + "十" + (CN_DIGIT[ones] if ones else "")


def cn_digits(s):
    """一二〇 for 120, as house numbers are sometimes written."""
    return "".join(CN_DIGIT[int(c)] for c in s)


# ---------------------------------------------------------------- national ID / ARC
LETTER_CODE = dict(zip("ABCDEFGHJKLMNPQRSTUVXYWZIO",
                       [10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
                        29, 30, 31, 32, 33, 34, 35]))
COMMON_ID_LETTERS = "AAAAFFFFHHEEBBDDNNKKPPTTSSRRGGJJLLMMOOQQUUVVXIWZC"


def id_check(letter, body):
    """Check digit for a letter + 8 digits (national ID, 2021 resident certificate)."""
    code = LETTER_CODE[letter]
    s = code // 10 + (code % 10) * 9 + sum(int(d) * w for d, w in zip(body, range(8, 0, -1)))
    return str((10 - s % 10) % 10)


def old_arc_check(l1, l2, body7):
    c1 = LETTER_CODE[l1]
    s = c1 // 10 + (c1 % 10) * 9 + (LETTER_CODE[l2] % 10) * 8
    s += sum(int(d) * w for d, w in zip(body7, range(7, 0, -1)))
    return str((10 - s % 10) % 10)


def wrong(rng, check):
    return str((int(check) + rng.randrange(1, 10)) % 10)


def national_id(rng):
    letter = pick(rng, COMMON_ID_LETTERS)
    body = pick(rng, "12") + digits(rng, 7)
    return letter + body + id_check(letter, body)


def id_item(rng, base):
    """(text, form) for one occurrence of a person's ID `base` (plain A123456789)."""
    form = weighted(rng, [("plain", 40), ("lowercase", 6), ("fullwidth", 8), ("space-after-letter", 6),
                          ("groups", 5), ("hyphen", 6), ("zwsp", 4), ("soft-hyphen", 3),
                          ("bad-check", 6), ("arc-old", 5), ("arc-new", 6)])
    s = base
    if form == "lowercase":
        s = s[0].lower() + s[1:]
    elif form == "fullwidth":
        s = s.translate(FW)
    elif form == "space-after-letter":
        s = s[0] + pick(rng, [" ", "　"]) + s[1:]
    elif form == "groups":
        sep = pick(rng, [" ", "-"])
        s = s[0] + sep + s[1:4] + sep + s[4:7] + sep + s[7:]
    elif form == "hyphen":
        s = s[0] + "-" + s[1:]
    elif form in ("zwsp", "soft-hyphen"):
        k = rng.randrange(1, 9)
        s = s[:k] + (ZWSP if form == "zwsp" else SHY) + s[k:]
    elif form == "bad-check":
        s = s[:9] + wrong(rng, s[9])
    elif form == "arc-old":
        l1, l2 = pick(rng, "ABCDEFHKT"), pick(rng, "ABCD")
        body = digits(rng, 7)
        s = l1 + l2 + body + old_arc_check(l1, l2, body)
    elif form == "arc-new":
        letter = pick(rng, "ABCDEFHKT")
        body = pick(rng, "89") + digits(rng, 7)
        s = letter + body + id_check(letter, body)
    return s, form


# ---------------------------------------------------------------- phones
DASHES = ["-", "-", "-", "–", "—", "－"]


def mobile_number(rng):
    return "09" + str(rng.randrange(10)) + digits(rng, 7)


def mobile_item(rng, m):
    """m: 10 digits 09xxxxxxxx."""
    form = weighted(rng, [("plain", 20), ("4-3-3", 20), ("4 3 3", 8), ("dots", 4), ("2-4-4", 5),
                          ("paren", 4), ("+886-dash", 6), ("+886 space", 5), ("+886 plain", 4),
                          ("fullwidth", 5), ("other-dash", 5), ("4-6", 4)])
    a, b, c = m[:4], m[4:7], m[7:]
    n = m[1:]
    text = {
        "plain": m, "4-3-3": f"{a}-{b}-{c}", "4 3 3": f"{a} {b} {c}", "dots": f"{a}.{b}.{c}",
        "2-4-4": f"{m[:2]}-{m[2:6]}-{m[6:]}", "paren": f"({a}){b}-{c}",
        "+886-dash": f"+886-{n[:3]}-{n[3:6]}-{n[6:]}", "+886 space": f"+886 {n[0]} {n[1:5]} {n[5:]}",
        "+886 plain": "+886" + n, "fullwidth": f"{a}-{b}-{c}".translate(FW),
        "4-6": f"{a}-{m[4:]}",
    }.get(form)
    if form == "other-dash":
        d = pick(rng, ["–", "—", "－"])
        text = f"{a}{d}{b}{d}{c}"
    return text, "mobile " + form


AREAS = [("02", 8, 40), ("03", 7, 10), ("04", 8, 12), ("05", 7, 5), ("06", 7, 8), ("07", 7, 10),
         ("08", 7, 4), ("037", 6, 3), ("049", 7, 3), ("089", 6, 2), ("082", 6, 1), ("0836", 5, 1)]


def landline_item(rng):
    area, n, _ = weighted(rng, [((a, n, w), w) for a, n, w in AREAS])
    local = str(rng.randrange(2, 10)) + digits(rng, n - 1)
    split = local[:4] + "-" + local[4:] if n == 8 else (local[:3] + "-" + local[3:] if n == 7 else local)
    form = weighted(rng, [("paren", 20), ("dash", 25), ("fullwidth-paren", 8), ("spaces", 6),
                          ("no-split", 10), ("+886", 8), ("+886 space", 5)])
    if form == "paren":
        text = f"({area}){split}" if rng.random() < 0.7 else f"({area}){local}"
    elif form == "dash":
        text = f"{area}-{split}"
    elif form == "fullwidth-paren":
        text = f"（{area}）{split}"
    elif form == "spaces":
        text = f"{area} {split.replace('-', ' ')}"
    elif form == "no-split":
        text = f"{area}-{local}"
    elif form == "+886":
        text = f"+886-{area[1:]}-{split}"
    else:
        text = f"+886 {area[1:]} {split.replace('-', ' ')}"
    ext = ""
    if rng.random() < 0.2:
        ext = pick(rng, ["分機", " 分機 ", "#", " ext.", "轉"]) + digits(rng, rng.choice([2, 3, 4]))
    return text, "landline " + form, ext


# ---------------------------------------------------------------- e-mail
DOMAINS = ["gmail.com", "gmail.com", "gmail.com", "yahoo.com.tw", "hotmail.com", "outlook.com",
           "ms15.hinet.net", "mail.ntpc.edu.tw", "g.ncu.edu.tw", "dsw.gov.taipei", "sw.org.tw",
           "mail.cyh.org.tw", "company.com.tw", "tp.edu.tw", "mail.moj.gov.tw", "ymail.com",
           "nthu.edu.tw", "hospital.org.tw", "icloud.com"]


def email_item(rng, person_roman):
    """person_roman: (surname, given) in ASCII, e.g. ('chen', 'mei-ling')."""
    sur, given = person_roman
    g = given.replace("-", "")
    initials = "".join(p[0] for p in given.split("-"))
    form = weighted(rng, [("plain", 25), ("dots", 15), ("plus", 6), ("underscore", 8), ("hyphen", 6),
                          ("digits", 10), ("subdomain", 12), ("fullwidth-at", 6), ("uppercase", 4)])
    dom = pick(rng, DOMAINS)
    if form == "dots":
        local = f"{g}.{sur}" if rng.random() < 0.5 else f"{sur}.{initials}.{rng.randrange(70, 100)}"
    elif form == "plus":
        local = f"{sur}{initials}+{pick(rng, ['school', 'work', 'tw', 'news'])}"
    elif form == "underscore":
        local = f"{sur}_{g}"
    elif form == "hyphen":
        local = f"{initials}-{sur}"
    elif form == "digits":
        local = f"{sur}{rng.randrange(1960, 2012)}"
    elif form == "subdomain":
        local = f"{initials}{sur}"
        dom = pick(rng, ["mail.tcssh.tp.edu.tw", "ms1.hinet.net", "dsw.ntpc.gov.tw", "tw.ibm.com",
                         "mail.kmu.edu.tw", "staff.org.tw", "nhi.gov.tw"])
    else:
        local = f"{sur}{g}"
    at = "＠" if form == "fullwidth-at" else "@"
    text = f"{local}{at}{dom}"
    if form == "uppercase":
        text = text.capitalize()
    return text, "email " + form


# ---------------------------------------------------------------- addresses
def address_item(rng, form=None):
    """(text, form, parts) where parts maps 'road' and 'number' to (start, end) in text."""
    form = form or weighted(rng, [
        ("full", 16), ("postal-3", 7), ("postal-5", 5), ("postal-6", 3), ("lane-alley", 10),
        ("chinese-floor", 6), ("7F", 4), ("B1", 2), ("room", 3), ("台-variant", 6),
        ("former-county", 5), ("rural-village", 5), ("rural-no-road", 3), ("chinese-numerals", 4),
        ("from-district", 6), ("from-road", 5), ("fullwidth-digits", 5), ("之-suffix", 5)])
    row = pick(rng, DISTRICTS)
    county, district, zipc = row["county"], row["district"], row["zip"]
    pieces = []  # (text, tag)

    def add(t, tag=None):
        pieces.append((t, tag))

    if form.startswith("postal"):
        code = str(zipc)
        if form == "postal-5":
            code += digits(rng, 2)
        elif form == "postal-6":
            code += digits(rng, 3)
        add(code + pick(rng, ["", "", " ", "　"]))
    if form == "former-county":
        county, district = pick(rng, vocab.FORMER_COUNTIES)
    if form == "台-variant":
        county = county.replace("臺", "台")
        if "臺" not in row["county"]:
            county = county.replace("台", "台")
    rural = form.startswith("rural")
    if rural:
        rows = [r for r in DISTRICTS if r["district"].endswith("鄉")]
        row = pick(rng, rows)
        county, district = row["county"], row["district"]
    if form not in ("from-district", "from-road"):
        add(county)
    if form != "from-road":
        add(district)
    if rural or (form == "full" and rng.random() < 0.2):
        add(pick(rng, vocab.VILLAGES), "road" if form == "rural-no-road" else None)
        add(f"{rng.randrange(1, 25)}鄰")
    house = str(rng.randrange(1, 400))
    if form != "rural-no-road":
        road = pick(rng, vocab.RURAL_ROADS if rural else vocab.ROADS)
        add(road, "road")
        if not rural and rng.random() < 0.4:
            sec = rng.randrange(1, 6)
            add((str(sec) if rng.random() < 0.1 else cn_number(sec)) + "段")
        if form == "lane-alley" or (not rural and rng.random() < 0.25):
            add(f"{rng.randrange(1, 300)}巷")
            if form == "lane-alley" and rng.random() < 0.6 or rng.random() < 0.2:
                add(f"{rng.randrange(1, 40)}弄")
    if form == "chinese-numerals":
        add(cn_digits(house), "number")
    else:
        add(house, "number")
    if form == "之-suffix" or rng.random() < 0.08:
        add("之" + (str(rng.randrange(1, 9)) if rng.random() < 0.7 else cn_number(rng.randrange(1, 9))), "number")
    add("號")
    floor = rng.randrange(2, 20)
    if form == "chinese-floor":
        add(cn_number(floor) + "樓" + ("之" + cn_number(rng.randrange(1, 6)) if rng.random() < 0.4 else ""))
    elif form == "7F":
        add(f"{floor}F" if rng.random() < 0.7 else f"{floor}f")
    elif form == "B1":
        add(pick(rng, ["B1", "地下一樓", "B2"]))
    elif form == "room":
        add(f"{floor}樓{rng.randrange(1, 20)}{pick(rng, ['室', '室', '房'])}")
    elif not rural and rng.random() < 0.55:
        add(f"{floor}樓" + (f"之{rng.randrange(1, 8)}" if rng.random() < 0.2 else ""))
    text, parts, pos = "", {}, 0
    for t, tag in pieces:
        if form == "fullwidth-digits":
            t = t.translate(FW)
        if tag:
            s, e = parts.get(tag, (pos, pos))
            parts[tag] = (min(s, pos), pos + len(t))
        text += t
        pos += len(t)
    return text, form, parts


# ---------------------------------------------------------------- people
COMPAT = {}   # unified ideograph → compatibility ideograph (U+F900 block)
for cp in range(0xF900, 0xFB00):
    ch = chr(cp)
    n = unicodedata.normalize("NFC", ch)
    if n != ch and len(n) == 1:
        COMPAT.setdefault(n, ch)
KANGXI = {}   # unified ideograph → Kangxi radical
for cp in range(0x2F00, 0x2FD6):
    n = unicodedata.normalize("NFKC", chr(cp))
    KANGXI.setdefault(n, chr(cp))

TITLES = {"M": ["先生", "先生", "伯伯", "爸爸", "大哥"], "F": ["太太", "小姐", "女士", "媽媽", "阿姨", "姐"]}


class Person:
    """One person of a document: a name shape, the parts of the name and their data."""

    def __init__(self, rng, gender=None, shape=None, role_title=None):
        self.gender = gender or pick(rng, "MF")
        self.shape = shape or weighted(rng, [
            ("3字", 62), ("2字", 8), ("複姓", 4), ("冠夫姓", 4), ("越南", 4), ("外籍拉丁", 4),
            ("原住民", 4), ("拼音", 4), ("英文名", 3), ("名人同名", 4)])
        if self.shape in ("冠夫姓",):
            self.gender = "F"
        self.role_title = role_title
        sur = weighted(rng, vocab.SURNAMES)
        given2 = pick(rng, vocab.GIVEN_MALE if self.gender == "M" else vocab.GIVEN_FEMALE)
        self.latin = False
        self.maiden = ""   # 冠夫姓: the wife's own surname after her husband's
        if self.shape == "3字":
            self.sur, self.given = sur, given2
        elif self.shape == "2字":
            self.sur, self.given = sur, pick(rng, vocab.GIVEN_ONE[self.gender])
        elif self.shape == "複姓":
            self.sur, self.given = pick(rng, vocab.COMPOUND_SURNAMES), given2
        elif self.shape == "冠夫姓":
            self.sur, self.maiden, self.given = sur, weighted(rng, vocab.SURNAMES), given2
        elif self.shape == "名人同名":
            full = pick(rng, vocab.FAMOUS_NAMES)
            s2 = 2 if full[:2] in vocab.COMPOUND_SURNAMES else 1
            self.sur, self.given = full[:s2], full[s2:]
        elif self.shape == "越南":
            if rng.random() < 0.75:
                full = pick(rng, vocab.VIETNAMESE_HAN)
                self.sur, self.given = full[0], full[1:]
                self.gender = "M" if "文" in full else "F"
            else:
                self.latin = True
                full = pick(rng, vocab.VIETNAMESE_LATIN)
                self.sur, self.given = full.split(" ", 1)
        elif self.shape == "外籍拉丁":
            self.latin = True
            self.gender = "F"
            full = pick(rng, vocab.SEA_LATIN)
            self.given, self.sur = full.split(" ", 1)
        elif self.shape == "原住民":
            self.sur = ""
            self.given = pick(rng, vocab.INDIGENOUS_FIRST)
            self.dot = pick(rng, vocab.INDIGENOUS_DOTS)
            self.second = pick(rng, vocab.INDIGENOUS_SECOND)
        elif self.shape == "拼音":
            self.latin = True
            s = pick(rng, list(vocab.ROMAN_SURNAME))
            self.sur, self.given = vocab.ROMAN_SURNAME[s], pick(rng, vocab.ROMAN_GIVEN)
            self.surname_first = rng.random() < 0.5
        elif self.shape == "英文名":
            self.latin = True
            s = pick(rng, list(vocab.ROMAN_SURNAME))
            self.sur, self.given = vocab.ROMAN_SURNAME[s], pick(rng, vocab.ENGLISH_GIVEN)
        # ASCII spelling for e-mail addresses and roster columns
        hs = self.sur if not self.latin else None
        rs = vocab.ROMAN_SURNAME.get(hs[:1] if hs else "", None) if hs else None
        if self.latin:
            self.roman = (self.sur.split()[-1].lower(), self.given.split()[0].lower())
        else:
            self.roman = ((rs or pick(rng, list(vocab.ROMAN_SURNAME.values()))).lower(),
                          pick(rng, vocab.ROMAN_GIVEN).lower())
        self.passport = (f"{self.roman[0].upper()}, {self.roman[1].upper()}")
        self.id = national_id(rng)
        self.mobile = mobile_number(rng)
        self.address = None

    def full(self):
        if self.shape == "原住民":
            return self.given + self.dot + self.second
        if self.shape in ("外籍拉丁", "英文名"):
            return f"{self.given} {self.sur}"
        if self.shape == "越南" and self.latin:
            return f"{self.sur} {self.given}"
        if self.shape == "拼音":
            return f"{self.sur} {self.given}" if self.surname_first else f"{self.given} {self.sur}"
        return self.sur + self.maiden + self.given

    def has_given(self):
        return (self.shape in ("3字", "複姓", "冠夫姓") or (self.shape == "越南" and not self.latin)
                or (self.shape == "名人同名" and len(self.given) == 2))

    def title(self, rng):
        if self.role_title and rng.random() < 0.9:
            return self.role_title
        return pick(rng, TITLES[self.gender])


def perturb_name(rng, name, wrapped):
    """One of the odd shapes a full Han name takes in pasted text; None when none fits."""
    options = []
    if len(name) == 2:
        options += ["ideographic-space"] * 4
    if 2 <= len(name) <= 3:
        options += ["spaced"]
    options += ["zwsp"]
    if any(c in COMPAT for c in name):
        options += ["compat-ideograph", "compat-ideograph"]
    if any(c in KANGXI for c in name):
        options += ["kangxi", "kangxi"]
    if wrapped:
        options += ["line-break"] * 5
    form = pick(rng, options)
    if form == "ideographic-space":
        return name[0] + "　" + name[1], form
    if form == "spaced":
        return " ".join(name), form
    if form == "zwsp":
        k = rng.randrange(1, len(name))
        return name[:k] + ZWSP + name[k:], form
    if form == "compat-ideograph":
        return "".join(COMPAT.get(c, c) if c in COMPAT else c for c in name), form
    if form == "kangxi":
        k = [i for i, c in enumerate(name) if c in KANGXI][0]
        return name[:k] + KANGXI[name[k]] + name[k + 1:], form
    k = 1 if len(name) <= 3 else 2
    return name[:k] + "\n" + name[k:], form


# ---------------------------------------------------------------- decoys
def birth_date(rng):
    """(text, form) of a date of birth, always with its year (a day and month alone stay)."""
    y, m, d = rng.randrange(1935, 2020), rng.randrange(1, 13), rng.randrange(1, 29)
    r = y - 1911
    return pick(rng, [(f"{y}/{m:02d}/{d:02d}", "western-slash"), (f"{y}-{m:02d}-{d:02d}", "western-dash"),
                      (f"{y}年{m}月{d}日", "western-han"), (f"{r}年{m}月{d}日", "roc-han"),
                      (f"民國{r}年{m}月{d}日", "roc-prefix"), (f"{r}/{m}/{d}", "roc-slash"),
                      (f"{r}.{m:02d}.{d:02d}", "roc-dots"), (f"{y}.{m:02d}.{d:02d}", "western-dots"),
                      (f"{y}{m:02d}{d:02d}", "eight-digits")])


def decoy_value(rng, kind):
    """(kind, text) of a decoy; kind may be refined (e.g. 'hotline')."""
    if kind == "date":
        y, m, d = rng.randrange(2015, 2026), rng.randrange(1, 13), rng.randrange(1, 29)
        return kind, pick(rng, [f"{y}/{m:02d}/{d:02d}", f"{y - 1911}年{m}月{d}日", f"{y}-{m:02d}-{d:02d}",
                                f"{y - 1911}.{m:02d}.{d:02d}", f"{y}年{m}月{d}日", f"{m}/{d}",
                                f"民國{y - 1911}年{m}月{d}日", f"{y - 1911}/{m}/{d}"])
    if kind == "time":
        h, mi = rng.randrange(7, 22), rng.randrange(0, 60)
        half = "上午" if h < 12 else "下午"
        return kind, pick(rng, [f"{h:02d}:{mi:02d}", f"{h}:{mi:02d}", f"{half}{h % 12 or 12}點",
                                f"{half}{h % 12 or 12}時{mi}分", f"{h}點半"])
    if kind == "money":
        v = rng.randrange(1, 600) * pick(rng, [10, 100, 100, 1000])
        return kind, pick(rng, [f"NT${v:,}", f"新臺幣{v:,}元", f"{v}元", f"${v:,}", f"新台幣{v}元",
                                f"{v:,}元"])
    if kind == "case":
        return kind, pick(rng, [f"CS{rng.randrange(2019, 2026)}{digits(rng, 5)}",
                                f"{rng.randrange(105, 115)}年度家護字第{rng.randrange(1, 3000)}號",
                                f"{rng.randrange(105, 115)}年度偵字第{rng.randrange(1, 30000)}號",
                                f"{rng.randrange(105, 115)}年度訴字第{rng.randrange(1, 2000)}號",
                                f"{rng.randrange(105, 115)}-{digits(rng, 4)}",
                                f"A{rng.randrange(2019, 2026)}{digits(rng, 4)}"])
    if kind == "order":
        return kind, pick(rng, [f"TW{rng.randrange(2019, 2026)}{digits(rng, 8)}",
                                f"{rng.randrange(2019, 2026)}{digits(rng, 10)}",
                                f"PC{digits(rng, 9)}"])
    if kind == "invoice":
        return kind, "".join(pick(rng, "ABCDEFGHJKLMNPQRSTUVWXYZ") for _ in range(2)) + "-" + digits(rng, 8)
    if kind == "taxid":
        return kind, digits(rng, 8)
    if kind == "tracking":
        return kind, pick(rng, [digits(rng, 12), digits(rng, 4) + " " + digits(rng, 4) + " " + digits(rng, 4),
                                "SF" + digits(rng, 12), digits(rng, 16)])
    if kind == "policy":
        lead = str(rng.randrange(1, 10))   # a leading 0 would make it a phone number
        return kind, pick(rng, [lead + digits(rng, 9), lead + digits(rng, 12), f"{lead}{digits(rng, 2)}-{digits(rng, 7)}"])
    if kind == "record":
        lead = str(rng.randrange(1, 10))
        return kind, pick(rng, [lead + digits(rng, 6), lead + digits(rng, 7), "A" + digits(rng, 8)])
    if kind == "hotline":
        return kind, pick(rng, ["113", "1925", "1995", "1999", "110", "119", "0800-013-999", "1980",
                                "1966", "165", "0800-013-999", "1957"])
    if kind == "icd":
        return kind, pick(rng, ["F32.1", "F33.2", "F41.1", "F43.2", "F90.0", "ICD-10 Z63.0", "Z63.0",
                                "I10", "E11.9", "F10.20", "F84.0", "J18.9", "K80.20", "T74.1"])
    if kind == "bp":
        sys_ = rng.randrange(95, 180)
        dia = rng.randrange(55, min(110, sys_ - 25))
        return kind, pick(rng, [f"{sys_}/{dia}mmHg", f"{sys_}/{dia} mmHg", f"{sys_}/{dia}"])
    if kind == "lab":
        return kind, pick(rng, [f"{rng.randrange(30, 150) / 10}", f"{rng.randrange(60, 400)}",
                                f"{rng.randrange(5, 30) / 10} mg/dL", f"{rng.randrange(100, 180) / 10} g/dL"])
    if kind == "age":
        a = rng.randrange(3, 95)
        return kind, pick(rng, [f"{a}歲", f"{a} 歲", f"{cn_number(min(a, 99))}歲"])
    if kind == "room":
        return kind, pick(rng, [f"會談室{rng.randrange(1, 6)}", f"診間{rng.randrange(1, 40)}",
                                f"輔導室{pick(rng, 'ABC')}", f"第{rng.randrange(1, 5)}會議室",
                                f"{rng.randrange(5, 12)}B病房{rng.randrange(1, 40)}床", f"諮商室{rng.randrange(1, 4)}"])
    if kind == "dose":
        return kind, pick(rng, [f"Sertraline {pick(rng, [25, 50, 100])}mg", f"Metformin 500mg",
                                f"Amlodipine 5 mg", f"Panadol 500mg", f"Lorazepam 0.5mg",
                                f"Fluoxetine 20mg", f"{pick(rng, [0.5, 1, 2])}mg"])
    raise ValueError(kind)
