#!/usr/bin/python3
"""Writes core/given_name_chars.inc: for each Han character, how much likelier it is in a
Taiwanese given name than in ordinary text (a log-likelihood ratio, in tenths).

    /usr/bin/python3 tools/names/make_given_chars.py [--jieba DIR] [--out FILE] [--show WORDS]

Sources (installed by scripts/install-deps.sh, nothing else is read):
- given names: the Taiwanese and Chinese given names of python3-fake-factory's person
  providers (faker/providers/person/zh_TW and zh_CN), each counted ten times since they
  are real given names; and the three-character words of python3-jieba's dictionary
  (dict.txt) that it tags as person names (nr) and that begin with a common
  one-character surname, whose last two characters count once each (the dictionary's
  tags are noisy: it tags places and transliterations too).
- ordinary text: every word of the same dictionary that is not tagged as a person name,
  each character weighted by the word's corpus count.
Characters are converted to Taiwan Traditional with OpenCC's s2tw (libopencc) one by one,
as the program sees Traditional text.

A character's score is ln(P(c | given name) / P(c | text)) with add-one smoothing,
clamped to [-8, 8] and stored in tenths. Name detection adds the scores of a candidate's
given-name characters (see core/person_names.cpp for how they are used and why there).
"""
import argparse
import ctypes
import math
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

# The commonest one-character surnames in Simplified spelling (the dictionary's), so that
# a three-character nr word starting with one is a full name.
SURNAMES_S = set(
    "王李张刘陈杨黄赵周吴徐孙朱马胡郭林何高梁郑罗宋谢唐韩曹许邓萧冯曾程蔡彭潘袁于董余苏叶吕魏蒋田杜丁沈姜范江"
    "傅钟卢汪戴崔任陆廖姚方金邱夏谭韦贾邹石熊孟秦阎薛侯雷白龙段郝孔邵史毛常万顾赖武康贺严尹钱施牛洪龚翁蒲简游"
    "颜柯詹涂温庄蓝阮倪辛纪欧卓黎古汤连官童巫凌陶葛池殷麦莫文管关向包梅华利裴樊房全左花安鲁易乔符祝岳聂云鲍艾"
    "单冉查舒谈成宫屈宗卫齐商邢蒙郁岑苗盛霍时宁耿晏翟宣边卜季沙桂仲平兰")


class OpenCC:
    def __init__(self, config="/usr/share/opencc/s2tw.json"):
        lib = ctypes.CDLL("libopencc.so.1.1")
        lib.opencc_open.restype = ctypes.c_void_p
        lib.opencc_open.argtypes = [ctypes.c_char_p]
        lib.opencc_convert_utf8.restype = ctypes.c_void_p
        lib.opencc_convert_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
        lib.opencc_convert_utf8_free.argtypes = [ctypes.c_void_p]
        self.lib, self.od = lib, lib.opencc_open(config.encode())

    def __call__(self, text):
        raw = text.encode("utf-8")
        p = self.lib.opencc_convert_utf8(self.od, raw, len(raw))
        try:
            return ctypes.string_at(p).decode("utf-8")
        finally:
            self.lib.opencc_convert_utf8_free(p)


def han(c):
    return "\u4e00" <= c <= "\u9fff"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--jieba", default="/usr/lib/python3/dist-packages/jieba")
    ap.add_argument("--faker", default="/usr/lib/python3/dist-packages/faker/providers/person")
    ap.add_argument("--out", default=os.path.join(ROOT, "core", "given_name_chars.inc"))
    ap.add_argument("--show", default="", help="comma-separated given names to print the score of")
    a = ap.parse_args()
    cc = OpenCC()
    names, text = {}, {}
    for line in open(os.path.join(a.jieba, "dict.txt"), encoding="utf-8"):
        parts = line.split()
        if len(parts) < 3:
            continue
        w, n, tag = parts[0], int(parts[1]), parts[2]
        if not all(han(c) for c in w):
            continue
        if tag == "nr":
            if len(w) == 3 and w[0] in SURNAMES_S:
                for c in w[1:]:
                    names[c] = names.get(c, 0) + 1
            continue
        for c in w:
            text[c] = text.get(c, 0) + n
    for loc in ("zh_TW", "zh_CN"):
        path = os.path.join(a.faker, loc, "__init__.py")
        src = open(path, encoding="utf-8").read()
        block = src.split("first_names", 1)[1].split(")", 1)[0]
        for g in re.findall(r"'([^']+)'", block):
            if 1 <= len(g) <= 2 and all(han(c) for c in g):
                for c in g:
                    names[c] = names.get(c, 0) + 10
    trad = {}
    for c in set(names) | set(text):
        t = cc(c)
        trad[c] = t if len(t) == 1 else c
    tn, tt = {}, {}
    # A simplified character whose conversion is ambiguous (郁 and 鬱 are both 郁) counts
    # under both spellings.
    for src, dst in ((names, tn), (text, tt)):
        for c, n in src.items():
            dst[trad[c]] = dst.get(trad[c], 0) + n
            if trad[c] != c:
                dst[c] = dst.get(c, 0) + n
    chars = sorted(set(tn) | set(tt))
    v = len(chars)
    nn, nt = sum(tn.values()), sum(tt.values())
    score = {}
    for c in chars:
        pn = (tn.get(c, 0) + 1) / (nn + v)
        pt = (tt.get(c, 0) + 1) / (nt + v)
        score[c] = max(-80, min(80, round(10 * math.log(pn / pt))))
    if a.show:
        for g in a.show.split(","):
            print(g, [score.get(c) for c in g], sum(score.get(c, 0) for c in g))
        return
    with open(a.out, "w", encoding="utf-8") as f:
        f.write("// Generated by tools/names/make_given_chars.py: given names from python3-fake-factory's\n"
                "// zh_TW and zh_CN person providers and python3-jieba's three-character person names,\n"
                "// ordinary text from jieba's other words, converted with OpenCC s2tw. Do not edit by hand.\n"
                "// {character, ln(P(c | given name) / P(c | text)) in tenths}, sorted by character.\n")
        for c in chars:
            f.write(f"{{U'{c}', {score[c]}}},\n")
    print(f"{len(chars)} characters from {sum(tn.values()) // 2} given names -> {a.out}", file=sys.stderr)


if __name__ == "__main__":
    main()
