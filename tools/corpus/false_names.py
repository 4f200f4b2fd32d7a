#!/usr/bin/env python3
"""Counts the name labels a masked genre holds beyond its planted names: on the
doctor-patient transcripts (門診逐字稿), where almost every ［姓名］ that is not a planted
name is an ordinary word taken for a name.

usage: false_names.py DOCS_DIR PATH_TO_deid [GENRE]
"""
import json
import os
import subprocess
import sys
import tempfile

docs, deid = sys.argv[1], sys.argv[2]
genre = sys.argv[3] if len(sys.argv) > 3 else "門診逐字稿"
labels = [json.loads(l) for l in open(os.path.join(docs, "labels.jsonl"), encoding="utf-8")]
files = [l for l in labels if l["genre"] == genre]
out = tempfile.mkdtemp()
terms = os.path.join(out, "terms.txt")
open(terms, "w").close()
env = dict(os.environ, DEID_OUT=os.path.join(out, "o"), DEID_TERMS=terms)
subprocess.run([deid, "--cli"] + [os.path.join(docs, l["file"]) for l in files], env=env, capture_output=True)
false = planted = 0
for l in files:
    text = open(os.path.join(out, "o", l["file"]), encoding="utf-8").read()
    p = sum(1 for i in l["planted"] if i["cat"] == "姓名")
    false += max(0, text.count("［姓名］") - p)
    planted += p
print(f"{genre}: {len(files)} documents, {planted} planted names, {false} name labels beyond them")
