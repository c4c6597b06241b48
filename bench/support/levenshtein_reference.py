"""The reference walk of the artist-guess benchmark: python3-levenshtein's distance of one lower-cased name
to every name of a file (one a line, UTF-8), the ratio to the name's length compared with 0.6, timed in
one process. Prints the nanoseconds of the walk and the number of names below the ratio."""
import sys
import time

import Levenshtein


def main():
    name = sys.argv[1].lower()
    with open(sys.argv[2], encoding='utf-8') as f:
        names = f.read().split('\n')
    rounds = int(sys.argv[3])
    start = time.perf_counter_ns()
    close = 0
    for _ in range(rounds):
        close = 0
        for other in names:
            if Levenshtein.distance(name, other) / len(name) < 0.6:
                close += 1
    print(time.perf_counter_ns() - start, close)


main()
