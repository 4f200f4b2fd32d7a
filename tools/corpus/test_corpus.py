#!/usr/bin/python3
"""Checks of the corpus tools that a wrong figure would otherwise hide:
check digits, label offsets, determinism and the scorer's verdicts.

    /usr/bin/python3 -m unittest discover -s tools/corpus -p 'test_*.py'
"""
import os
import random
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import generate  # noqa: E402
import items  # noqa: E402
import score  # noqa: E402


class CheckDigits(unittest.TestCase):
    def test_known_numbers(self):
        # (letter, body, check) of numbers whose check digit is public knowledge
        for letter, body, check in [("A", "12345678", "9"), ("F", "94262494", "0")]:
            self.assertEqual(items.id_check(letter, body), check)
        self.assertEqual(items.old_arc_check("A", "B", "1234567"), "7")

    def test_forms_keep_the_number(self):
        rng = random.Random(5)
        for _ in range(300):
            base = items.national_id(rng)
            text, form = items.id_item(rng, base)
            sig = "".join(c for c in text.upper().translate(str.maketrans(
                "０１２３４５６７８９ＡＢＣＤＥＦＧＨＩＪＫＬＭＮＯＰＱＲＳＴＵＶＷＸＹＺ",
                "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ")) if c.isalnum())
            if form.startswith("arc"):
                continue
            if form == "bad-check":
                self.assertEqual(sig[:9], base[:9])
                self.assertNotEqual(sig[9], base[9])
            else:
                self.assertEqual(sig, base, form)


class Corpus(unittest.TestCase):
    def test_offsets_and_determinism(self):
        a = [generate.make(i, 7) for i in range(1, 41)]
        b = [generate.make(i, 7) for i in range(1, 41)]
        self.assertEqual(a, b)
        genres = set()
        for text, rec in a:
            genres.add(rec["genre"])
            for r in rec["planted"] + rec["decoys"]:
                self.assertEqual(text[r["start"]:r["end"]], r["text"])
            for r in rec["planted"]:
                for s, e in r.get("parts", {}).values():
                    self.assertTrue(r["start"] <= s < e <= r["end"], r)
            # a decoy never overlaps a planted item
            spans = sorted((r["start"], r["end"]) for r in rec["planted"] + rec["decoys"])
            for (s1, e1), (s2, e2) in zip(spans, spans[1:]):
                self.assertLessEqual(e1, s2, rec["file"])
        self.assertGreaterEqual(len(genres), 6)

    def test_pairs_plant_joined_and_wrapped_items(self):
        docs = [generate.make(i, 30, pairs=True) for i in range(1, 41)]
        self.assertEqual(docs, [generate.make(i, 30, pairs=True) for i in range(1, 41)])
        joined, wrapped = set(), 0
        for text, rec in docs:
            pairs = [r for r in rec["planted"] if r["context"] == "pair"]
            for a, b in zip(pairs, pairs[1:]):
                if text[a["end"]:b["start"]] in generate.PAIR_SEPS:
                    joined.add(text[a["end"]:b["start"]])
            for r in rec["planted"]:
                self.assertEqual(text[r["start"]:r["end"]], r["text"])
                if r["form"] == "wrapped":
                    wrapped += 1
                    self.assertEqual(r["text"].count("\n"), 1)
                    self.assertNotRegex(r["text"], "\n[@＠]|[@＠]\n")
        self.assertGreaterEqual(len(joined), 25)  # most separators are planted in 40 notes
        self.assertGreaterEqual(wrapped, 30)


class Verdicts(unittest.TestCase):
    """The scorer on hand-made masked copies."""

    def judge(self, src, masked, item):
        survives, _ = score.align(src, masked)
        s = src.index(item["text"])
        item = dict(item, start=s, end=s + len(item["text"]))
        return score.verdict(item, src, survives)

    def test_table(self):
        src_name = "個案王小明今日由王小明的母親陪同。"
        addr = "臺北市大安區和平東路二段100號5樓"
        road = (addr.index("和平東路"), addr.index("和平東路") + 4)
        num = (addr.index("100"), addr.index("100") + 3)
        src_addr = "住址：" + addr + "。"
        parts = {"road": [3 + road[0], 3 + road[1]], "number": [3 + num[0], 3 + num[1]]}
        cases = [
            # (input, masked copy, item, verdict)
            (src_name, "個案［姓名］今日由［姓名］的母親陪同。", {"cat": "姓名", "text": "王小明"}, "masked"),
            (src_name, "個案［姓名］明今日由［姓名］的母親陪同。", {"cat": "姓名", "text": "王小明"}, "partly"),
            (src_name, src_name, {"cat": "姓名", "text": "王小明"}, "visible"),
            # a label's own characters never count as the surviving name
            ("姓名：姓名", "姓名：［姓名］", {"cat": "姓名", "text": "姓名", "at": 3}, "masked"),
            ("電話0912-345-678。", "電話［電話］。", {"cat": "電話", "text": "0912-345-678"}, "masked"),
            ("電話0912-345-678。", "電話［電話］678。", {"cat": "電話", "text": "0912-345-678"}, "partly"),
            ("電話0912-345-678。", "電話［電話］-78。", {"cat": "電話", "text": "0912-345-678"}, "masked"),
            ("號A\u200b123456789。", "號［身分證］。", {"cat": "身分證", "text": "A\u200b123456789"}, "masked"),
            ("號A\u200b123456789。", "號A［身分證］。", {"cat": "身分證", "text": "A\u200b123456789"}, "masked"),
            (src_addr, "住址：［地址］。", {"cat": "地址", "text": addr, "parts": parts}, "masked"),
            (src_addr, "住址：［地址］100號5樓。", {"cat": "地址", "text": addr, "parts": parts}, "partly"),
            (src_addr, "住址：臺北市大安區［地址］。", {"cat": "地址", "text": addr, "parts": parts}, "masked"),
            ("信箱abc.lin@gmail.com以便", "信箱［Email］以便", {"cat": "Email", "text": "abc.lin@gmail.com"}, "masked"),
            ("信箱abc.lin@gmail.com以便", "信箱abc.lin@［Email］以便", {"cat": "Email", "text": "abc.lin@gmail.com"}, "partly"),
        ]
        for src, masked, item, want in cases:
            with self.subTest(src=src, masked=masked):
                if "at" in item:
                    survives, _ = score.align(src, masked)
                    it = dict(item, start=item["at"], end=item["at"] + len(item["text"]))
                    self.assertEqual(score.verdict(it, src, survives), want)
                    continue
                if "parts" in item:
                    survives, _ = score.align(src, masked)
                    it = dict(item, start=3, end=3 + len(addr))
                    self.assertEqual(score.verdict(it, src, survives), want)
                    continue
                self.assertEqual(self.judge(src, masked, item), want)

    def test_decoy_damage(self):
        src = "但任何變化都應該再評估。"
        survives, to_out = score.align(src, "但［姓名］變化都應該再評估。")
        s = src.index("任何")
        self.assertFalse(all(survives[s:s + 2]))
        self.assertTrue(all(survives[s + 2:]))


class Runner(unittest.TestCase):
    def test_reported_failure_is_not_scored(self):
        with tempfile.TemporaryDirectory() as d:
            fake = os.path.join(d, "deid")
            with open(fake, "w") as f:
                f.write('#!/bin/sh\nshift\nfor a in "$@"; do b=$(basename "$a");'
                        ' [ "$b" = bad.txt ] && continue; cp "$a" "$DEID_OUT/$b"; done\n'
                        'echo "⚠️ 1 個未處理："\necho "    bad.txt：無法判斷檔案的文字編碼"\n')
            os.chmod(fake, 0o755)
            docs = os.path.join(d, "docs")
            out = os.path.join(d, "out")
            os.makedirs(docs)
            os.makedirs(out)
            for n in ("good.txt", "bad.txt"):
                open(os.path.join(docs, n), "w").close()
            failed = score.run_deid(fake, docs, ["good.txt", "bad.txt"], out)
            self.assertEqual(list(failed), ["bad.txt"])


if __name__ == "__main__":
    unittest.main()
