#!/usr/bin/env python3
# A stand-in of the command-line agent for the tests of the artist CSV verification: it is not the agent
# and knows nothing about artists. Installed as the launcher in a test's folder, it records its arguments,
# working folder and standard input in calls.jsonl beside itself, takes the CSV path from line 2 of its
# input and, by the first line of mode.txt beside itself (or a line "<file name>=<mode>"), edits the file:
#   good       adds "verified_name" (the name without a leading "07 ") and prints "done"
#   exit       the same edit, then "agent failure text" on standard error and exit code 3
#   silent     the same edit, prints nothing, exit code 0
#   breakquote writes a line with an unbalanced quote
#   col2       the good edit with the name of the first row changed
#   badutf8    the good edit with a byte that is no UTF-8 in the first verified name
#   longerr    no edit; 2000 characters with line breaks on standard error, exit code 1
#   conflict   verified names carry the file's name, so equal names of two files disagree
#   sleep      starts a child that sleeps, records both process ids, and sleeps itself
import csv
import io
import json
import os
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
request = sys.stdin.buffer.read().decode("utf-8", "replace")
lines = request.splitlines()
path = lines[1] if len(lines) > 1 else ""
name = os.path.basename(path)

mode = "good"
mode_file = os.path.join(here, "mode.txt")
if os.path.exists(mode_file):
    entries = open(mode_file, encoding="utf-8").read().split("\n")
    mode = entries[0].strip() or "good"
    for entry in entries[1:]:
        if "=" in entry and entry.split("=", 1)[0].strip() == name:
            mode = entry.split("=", 1)[1].strip()

record = {"argv": sys.argv[1:], "cwd": os.getcwd(), "stdin": request, "mode": mode, "pid": os.getpid()}


def log(entry):
    with open(os.path.join(here, "calls.jsonl"), "a", encoding="utf-8") as f:
        f.write(json.dumps(entry) + "\n")


def rows():
    # Bytes that are no UTF-8 are dropped: a malformed source comes back readable.
    text = open(path, "rb").read().decode("utf-8", "ignore")
    return [r[:3] for r in csv.reader(io.StringIO(text))]


def verified(src):
    if mode == "conflict":
        return src + " " + name
    return src[3:] if src.startswith("07 ") else src


def write(table, bad_first=False, change_col2=False):
    out = io.StringIO()
    w = csv.writer(out, quoting=csv.QUOTE_ALL, lineterminator="\n")
    w.writerow(["artistid", "name", "verified", "verified_name"])
    for i, r in enumerate(table[1:]):
        src = r[1] + ("x" if change_col2 and i == 0 else "")
        w.writerow([r[0], src, r[2], verified(r[1])])
    data = out.getvalue().encode("utf-8")
    if bad_first:
        end = data.index(b'"\n', data.index(b"\n") + 1)
        data = data[:end] + b"\xff" + data[end:]
    open(path, "wb").write(data)


if mode == "sleep":
    child = subprocess.Popen(["sleep", "300"])
    record["child"] = child.pid
    log(record)
    time.sleep(300)
    sys.exit(0)

log(record)
if mode == "longerr":
    sys.stderr.write(("x" * 99 + "\n") * 20)
    sys.exit(1)
if mode == "breakquote":
    open(path, "w", encoding="utf-8").write('"artistid","name","verified","verified_name"\n"1","a"b","0","a"\n')
    print("done")
    sys.exit(0)
write(rows(), bad_first=(mode == "badutf8"), change_col2=(mode == "col2"))
if mode == "silent":
    sys.exit(0)
print("done")
if mode == "exit":
    sys.stderr.write("agent failure text\n")
    sys.exit(3)
