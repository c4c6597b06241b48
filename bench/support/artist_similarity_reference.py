#!/usr/bin/python3
# The reference of the artist name similarity benchmark: the same comparison key (accents removed by
# unicodedata, A-Z lower-cased, other ASCII a word break, "the" and "and" dropped, words sorted) and
# python3-levenshtein's ratio for every pair of the file (one pair a line, tab-separated). Prints the
# seconds the loop took, then the sum of the ratios.
import sys
import time
import unicodedata

import Levenshtein


def key(s):
    s = "".join(c for c in unicodedata.normalize("NFKD", s) if not unicodedata.combining(c))
    out = []
    for c in s:
        if "A" <= c <= "Z":
            c = c.lower()
        out.append(c if ("a" <= c <= "z") or ("0" <= c <= "9") or ord(c) > 0x7F else " ")
    words = [w for w in "".join(out).split(" ") if w and w not in ("the", "and")]
    return " ".join(sorted(words, key=str.lower))


pairs = [line.rstrip("\n").split("\t") for line in open(sys.argv[1], encoding="utf-8")]
start = time.perf_counter()
total = 0.0
for a, b in pairs:
    ka, kb = key(a), key(b)
    total += 0.0 if not ka or not kb else (1.0 if ka == kb else Levenshtein.ratio(ka, kb))
print(time.perf_counter() - start)
print(total)
