# The reference of the strict CSV line parser: Python's csv module reading every line of a file that is
# already in memory. Prints the seconds of the parse alone (without Python's start or the file read).
import csv
import io
import sys
import time

text = open(sys.argv[1], encoding="utf-8", newline="").read()
start = time.perf_counter()
fields = 0
for row in csv.reader(io.StringIO(text, newline="")):
    fields += len(row)
elapsed = time.perf_counter() - start
print(elapsed)
