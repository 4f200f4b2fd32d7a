#!/usr/bin/python3
"""Side-by-side speed of jieba.posseg.cut and our segmenter on the same 1 MB of text.

The text is generated case notes (tools/segmenter/make_golden.py's generator), about
1 MB of UTF-8. jieba cuts the text folded to Simplified (as our segmenter does inside);
segmenter_probe loads deid's model in a fresh process, reports the first use and memory,
then tags the original text (folding included) and reports its best of three runs.
Run with Debian's python3 (python3-jieba):

    bench/segmenter/compare_speed.py BUILD_DIR/.../segmenter_probe BUILD_DIR/app/jieba FOLD_TSV
"""
import os
import random
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "segmenter"))
import make_golden  # noqa: E402

import jieba  # noqa: E402
import jieba.posseg  # noqa: E402


def main():
    probe, data_dir, fold_tsv = sys.argv[1:4]
    r = random.Random(7)
    lines, size = [], 0
    while size < 1 << 20:
        text, _ = make_golden.case_note(r)
        lines.append(text)
        size += len(text.encode("utf-8")) + 1
    text = "\n".join(lines) + "\n"
    fold = make_golden.fold_table(fold_tsv)
    folded = text.translate(fold)

    jieba.setLogLevel(60)
    t = time.perf_counter()
    jieba.dt.check_initialized()
    jieba_load = time.perf_counter() - t
    t = time.perf_counter()
    words = list(jieba.posseg.cut(folded))
    jieba_s = time.perf_counter() - t
    mb = len(text.encode("utf-8")) / 1048576

    with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
        f.write(text)
        path = f.name
    try:
        env = dict(os.environ, DEID_JIEBA_DIR=data_dir)
        out = subprocess.run([probe, "speed", path, "3"], env=env, check=True, capture_output=True, text=True).stdout
    finally:
        os.unlink(path)
    ours = dict(kv.split("=") for kv in out.split())
    ours_s = float(ours["seconds"])
    print("text: %.2f MB, %d characters" % (mb, len(text)))
    print("jieba.posseg.cut: %.2f s (%.3f MB/s, %d words); dictionary load %.2f s" % (jieba_s, mb / jieba_s, len(words), jieba_load))
    print("deid segment:     %.3f s (%.2f MB/s, %s words); first use %s ms, RSS %s -> %s MB"
          % (ours_s, mb / ours_s, ours["words"], ours["first_use_ms"], ours["rss_before_mb"], ours["rss_loaded_mb"]))
    print("speed-up: %.1fx" % (jieba_s / ours_s))


if __name__ == "__main__":
    main()
