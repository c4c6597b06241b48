#!/usr/bin/env python3
"""A stand-in for the training run that fails, for the tests of the weight install.

Usage: failing_trainer.py MODE FEATURES.csv

MODE "exit": prints a line and exits with status 1, writing nothing.
MODE "noweights": exits with status 0 and writes no weight document.
MODE "onlyjson": writes a valid "weights.json" but no "weights.txt".
MODE "garbage": writes weight documents that are not JSON.
"""

import json
import sys


def main(argv):
    mode = argv[0] if argv else "exit"
    print(f"failing trainer: {mode}", flush=True)
    if mode == "exit":
        return 1
    if mode == "onlyjson":
        with open("weights.json", "w", encoding="utf-8") as f:
            json.dump({"weights": [[[1.0]]], "biases": [[0.0]]}, f)
    if mode == "garbage":
        for name in ("weights.json", "weights.txt"):
            with open(name, "w", encoding="utf-8") as f:
                f.write("this is not a weight document")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
