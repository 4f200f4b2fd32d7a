#!/usr/bin/python3
"""Counts the identifiers (birth dates, record, health-card and case numbers, passports,
plates, bank accounts) that deid finds in text it was never written for: the public
named-entity sets, which hold almost none, so nearly every hit is a false one.

    /usr/bin/python3 tools/ner/count_identifiers.py --deid build/app/deid [--data DIR]
        [--sets peoples_daily_dev,weibo_train,weibo_dev] [--group N] [--show N]

The sentences are converted to Taiwan Traditional characters as score_ner.py does (OpenCC
s2tw), written N to a file, and read by `deid --scan`; each finding of a category that
is not one of the first five is counted and, with --show, printed.
"""
import argparse
import collections
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from score_ner import OpenCC, read_set  # noqa: E402

FIRST_FIVE = {"姓名", "身分證", "電話", "Email", "地址"}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--deid", required=True)
    ap.add_argument("--data", default="/work/shared/data/ner")
    ap.add_argument("--sets", default="peoples_daily_dev,weibo_train,weibo_dev")
    ap.add_argument("--group", type=int, default=20, help="sentences per document (default 20)")
    ap.add_argument("--show", type=int, default=0, help="print up to N findings of each category")
    args = ap.parse_args()
    cc = OpenCC()
    deid = os.path.abspath(args.deid)
    total = collections.Counter()
    shown = collections.defaultdict(list)
    chars = 0
    for name in args.sets.split(","):
        sents = [cc("".join(c)) for c, _ in read_set(os.path.join(args.data, name + ".txt"))]
        chars_set = sum(len(s) for s in sents)
        chars += chars_set
        found = collections.Counter()
        with tempfile.TemporaryDirectory(prefix="deid-ids-") as tmp:
            paths = []
            for k in range(0, len(sents), args.group):
                p = os.path.join(tmp, f"s{k:06d}.txt")
                with open(p, "w", encoding="utf-8", newline="") as f:
                    f.write("\n\n".join(sents[k:k + args.group]) + "\n")
                paths.append(p)
            for i in range(0, len(paths), 500):
                r = subprocess.run([deid, "--scan"] + paths[i:i + 500], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   text=True)
                if r.returncode != 0:
                    sys.exit(f"deid --scan exited with status {r.returncode}:\n{r.stderr[-2000:]}")
                for line in r.stdout.splitlines():
                    _, category, term = line.split("\t", 2)
                    if category in FIRST_FIVE:
                        continue
                    found[category] += 1
                    if len(shown[category]) < args.show:
                        shown[category].append(term)
        print(f"{name}: {len(sents)} sentences, {chars_set} characters: "
              + (", ".join(f"{c} {n}" for c, n in sorted(found.items())) or "no identifier"))
        total.update(found)
    print(f"all: {chars} characters, {sum(total.values())} identifiers: "
          + (", ".join(f"{c} {n}" for c, n in sorted(total.items())) or "none"))
    for category, terms in shown.items():
        print(f"  {category}: " + " | ".join(terms))


if __name__ == "__main__":
    main()
