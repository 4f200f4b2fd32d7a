#!/usr/bin/python3
"""Scores deid's person-name detection on public labelled named-entity sets.

    /usr/bin/python3 tools/ner/score_ner.py --deid build/app/deid [--data DIR]
        [--sets peoples_daily_dev,weibo_train,weibo_dev] [--group N] [--show N] [--json]

The sets are Simplified Chinese, one character per line with BIO tags (see the README
beside them). Each sentence is converted to Taiwan Traditional characters with OpenCC's
s2tw configuration (through libopencc, which keeps the length, so the tags stay on their
characters), written as a text file (N sentences per file, blank lines between them),
masked by `deid --cli` in the "label" style with an empty terms list, and the masked
copy is aligned with its input (difflib, with every mask label turned into one private
character first).

- A person (PER of People's Daily, PER.NAM of Weibo) is *left* when every Han character,
  letter and digit of it survives, *partly left* when some do, masked otherwise; a title
  at its end that stays after a masked surname (［姓名］先生) does not count. Persons
  are counted by kind: a Han name (a one-character surname first), a compound surname
  (a two-character one first, 歐陽, 張簡 ...), a foreign transliteration (the rest).
- A *false name* is a run of input characters replaced by ［姓名］ that overlaps no
  person; reported per 1,000 input characters.

The sets are third-party research data: they are read from --data and nothing of them is
copied into the project. Python 3 standard library and libopencc only.
"""
import argparse
import collections
import ctypes
import difflib
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
NAME_LABEL = "［姓名］"
LABEL = re.compile(r"［[^］\n]{1,12}］")
MARK_NAME, MARK_OTHER = "\ue000", "\ue001"


class OpenCC:
    def __init__(self, config="/usr/share/opencc/s2tw.json"):
        lib = ctypes.CDLL("libopencc.so.1.1")
        lib.opencc_open.restype = ctypes.c_void_p
        lib.opencc_open.argtypes = [ctypes.c_char_p]
        lib.opencc_convert_utf8.restype = ctypes.c_void_p
        lib.opencc_convert_utf8.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
        lib.opencc_convert_utf8_free.argtypes = [ctypes.c_void_p]
        self.lib = lib
        self.od = lib.opencc_open(config.encode())
        if self.od in (None, ctypes.c_void_p(-1).value):
            sys.exit(f"OpenCC cannot open {config}")

    def __call__(self, text):
        raw = text.encode("utf-8")
        p = self.lib.opencc_convert_utf8(self.od, raw, len(raw))
        try:
            return ctypes.string_at(p).decode("utf-8")
        finally:
            self.lib.opencc_convert_utf8_free(p)


def surnames():
    """The one- and two-character surnames of the program's word lists."""
    src = open(os.path.join(ROOT, "core", "lexicon.cpp"), encoding="utf-8").read()
    single = set()
    for name in ("SURNAME", "RARE_SURNAME"):
        m = re.search(r"const CharSet " + name + r"\((.*?)\);", src, re.S)
        single |= set("".join(re.findall(r'U"([^"]*)"', m.group(1))))
    compound = set()
    for m in re.finditer(r"(?:COMPOUND|TW_COMPOUND)[^=]*= \{(.*?)\};", src, re.S):
        compound |= set(re.findall(r'U"([^"]*)"', m.group(1)))
    compound |= {"張簡", "范姜", "張廖", "簡張", "廖張", "周黃", "江謝", "劉張"}
    return single, compound


def titles():
    """The titles the program keeps after a masked surname (王先生 becomes ［姓名］先生)."""
    src = open(os.path.join(ROOT, "core", "lexicon.cpp"), encoding="utf-8").read()
    m = re.search(r"const std::vector<std::u32string> TITLES = \{(.*?)\};", src, re.S)
    return set(re.findall(r'U"([^"]*)"', m.group(1))) | set("姐姊哥董總嫂伯叔姨")


def read_set(path):
    """[(chars, tags)] of one set; tags are PER / NOM / OTHER / O per character."""
    sents, chars, tags = [], [], []
    for line in open(path, encoding="utf-8"):
        line = line.rstrip("\n")
        if not line.strip():
            if chars:
                sents.append((chars, tags))
            chars, tags = [], []
            continue
        if "\t" in line:
            tok, tag = line.split("\t")
            ch = tok[0]  # weibo: the character followed by its position digit
        else:
            ch, tag = line.split(" ")
        chars.append(ch)
        tags.append(tag)
    if chars:
        sents.append((chars, tags))
    return sents


def person_spans(tags):
    """[(begin, end, kind)] with kind "PER" (a named person) or "NOM" (a role noun)."""
    spans, cur = [], None
    for i, t in enumerate(tags + ["O"]):
        kind = None
        if t.endswith("PER") or t.endswith("PER.NAM"):
            kind = "PER"
        elif t.endswith("PER.NOM"):
            kind = "NOM"
        starts = t.startswith("B-") or (kind and (cur is None or cur[2] != kind))
        if cur and (kind is None or starts or kind != cur[2]):
            spans.append(tuple(cur))
            cur = None
        if kind and cur is None:
            cur = [i, i + 1, kind]
        elif kind:
            cur[1] = i + 1
    return spans


def significant(c):
    return c.isalnum()


def align(src, masked):
    """For each input character: "kept", "name" (replaced by a name label) or "other"."""
    parts, pos = [], 0
    for m in LABEL.finditer(masked):
        parts.append(masked[pos:m.start()])
        parts.append(MARK_NAME if m.group(0) == NAME_LABEL else MARK_OTHER)
        pos = m.end()
    parts.append(masked[pos:])
    out = "".join(parts)
    fate = ["other"] * len(src)
    sm = difflib.SequenceMatcher(None, src, out, autojunk=False)
    for op, i1, i2, j1, j2 in sm.get_opcodes():
        if op == "equal":
            for i in range(i1, i2):
                fate[i] = "kept"
        elif op in ("replace", "delete") and MARK_NAME in out[j1:j2]:
            for i in range(i1, i2):
                fate[i] = "name"
    return fate


def kind_of(name, single, compound):
    if len(name) >= 3 and name[:2] in compound:
        return "compound surname"
    if name[0] in single and 2 <= len(name) <= 4 and all("\u4e00" <= c <= "\u9fff" for c in name):
        return "Han name"
    return "foreign/other"


def run_deid(deid, paths, out):
    fd, terms = tempfile.mkstemp(prefix="deid-terms-", suffix=".txt")
    os.close(fd)
    env = dict(os.environ, DEID_OUT=out, DEID_TERMS=terms)
    try:
        for i in range(0, len(paths), 500):
            p = subprocess.run([deid, "--cli"] + paths[i:i + 500], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True)
            if p.returncode != 0:
                sys.exit(f"deid exited with status {p.returncode}:\n{p.stdout[-2000:]}\n{p.stderr[-2000:]}")
    finally:
        os.unlink(terms)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--deid", required=True)
    ap.add_argument("--data", default="/work/shared/data/ner")
    ap.add_argument("--sets", default="peoples_daily_dev,weibo_train,weibo_dev")
    ap.add_argument("--group", type=int, default=1, help="sentences per document (default 1)")
    ap.add_argument("--show", type=int, default=0, help="print up to N examples of each failure")
    ap.add_argument("--json", action="store_true")
    args = ap.parse_args()
    cc = OpenCC()
    single, compound = surnames()
    title_set = titles()
    deid = os.path.abspath(args.deid)
    results = {}
    for name in args.sets.split(","):
        sents = read_set(os.path.join(args.data, name + ".txt"))
        docs, skipped = [], 0  # each: [(text, tags)]
        for chars, tags in sents:
            text = cc("".join(chars))
            if len(text) != len(chars):
                skipped += 1
                continue
            if not docs or len(docs[-1]) >= args.group:
                docs.append([])
            docs[-1].append((text, tags))
        with tempfile.TemporaryDirectory(prefix="deid-ner-") as tmp:
            ind, outd = os.path.join(tmp, "in"), os.path.join(tmp, "out")
            os.mkdir(ind)
            paths = []
            for k, doc in enumerate(docs):
                p = os.path.join(ind, f"s{k:05d}.txt")
                with open(p, "w", encoding="utf-8", newline="") as f:
                    f.write("\n\n".join(t for t, _ in doc) + "\n")
                paths.append(p)
            run_deid(deid, paths, outd)
            counts = collections.Counter()
            chars_total = false_runs = 0
            shows = collections.defaultdict(list)
            for k, doc in enumerate(docs):
                op = os.path.join(outd, os.path.basename(paths[k]))
                if not os.path.exists(op):
                    counts["files not processed"] += 1
                    continue
                masked = open(op, encoding="utf-8", newline="").read()
                src = "\n\n".join(t for t, _ in doc) + "\n"
                fate = align(src, masked)
                at = 0
                for text, tags in doc:
                    f = fate[at:at + len(text)]
                    at += len(text) + 2
                    chars_total += len(text)
                    spans = person_spans(tags)
                    covered = [False] * len(text)
                    for b, e, kind in spans:
                        for i in range(b, e):
                            covered[i] = True
                        if kind != "PER":
                            continue
                        nm = text[b:e]
                        sig = [i for i in range(b, e) if significant(text[i])]
                        if not sig:
                            continue
                        # A surname masked before a title that stays (［姓名］先生) is masked.
                        for t in title_set:
                            if len(nm) > len(t) and nm.endswith(t) and all(
                                    f[i] != "kept" for i in range(b, e - len(t))):
                                sig = [i for i in sig if i < e - len(t)]
                                break
                        kept = sum(1 for i in sig if f[i] == "kept")
                        verdict = "left" if kept == len(sig) else "partly" if kept else "masked"
                        kd = kind_of(nm, single, compound)
                        counts[(kd, "all")] += 1
                        counts[(kd, verdict)] += 1
                        if verdict != "masked" and len(shows[(kd, verdict)]) < args.show:
                            shows[(kd, verdict)].append(f"{nm}\t{text[max(0, b - 12):e + 12]}")
                    i = 0
                    while i < len(text):
                        if f[i] != "name":
                            i += 1
                            continue
                        j = i
                        while j < len(text) and f[j] == "name":
                            j += 1
                        if not any(covered[i:j]):
                            false_runs += 1
                            if len(shows["false"]) < args.show:
                                shows["false"].append(f"{text[i:j]}\t{text[max(0, i - 12):j + 12]}")
                        i = j
        r = {"sentences": len(sents), "skipped (length changed)": skipped, "characters": chars_total,
             "false names": false_runs, "false per 1000 chars": round(1000 * false_runs / max(1, chars_total), 3)}
        for kd in ("Han name", "compound surname", "foreign/other"):
            n = counts[(kd, "all")]
            r[kd] = {"persons": n, "left %": round(100 * counts[(kd, "left")] / max(1, n), 1),
                     "partly %": round(100 * counts[(kd, "partly")] / max(1, n), 1)}
        if counts["files not processed"]:
            r["files not processed"] = counts["files not processed"]
        results[name] = r
        if args.show:
            for key, ex in shows.items():
                print(f"--- {name} {key}")
                for e in ex:
                    print("   " + e)
    if args.json:
        print(json.dumps(results, ensure_ascii=False, indent=1))
        return
    print(f"{'set':<18} {'kind':<17} {'persons':>7} {'left':>7} {'partly':>7}")
    for name, r in results.items():
        for kd in ("Han name", "compound surname", "foreign/other"):
            k = r[kd]
            print(f"{name:<18} {kd:<17} {k['persons']:>7} {k['left %']:>6.1f}% {k['partly %']:>6.1f}%")
        print(f"{name:<18} false names {r['false names']} in {r['characters']} chars = "
              f"{r['false per 1000 chars']:.3f} per 1,000 (skipped {r['skipped (length changed)']})")


if __name__ == "__main__":
    main()
