#!/usr/bin/env python3
"""Tells whether every test CTest last saw fail failed only because LeakSanitizer's tracer crashed.

LeakSanitizer checks for leaks as the process exits: a tracer thread stops every other thread and reads
their stacks and registers. On a loaded machine that tracer now and then dies of a segmentation fault
("Tracer caught signal 11", "LeakSanitizer has encountered a fatal error") after every test of the
process has passed; the leak check itself did not run. Such a failure says nothing about the code, so
the test run may give those tests one more run. A test whose output shows a failed test, or no
sanitizer crash, is a real failure.

Usage: lsan-tracer-crashes.py BUILD_DIR. Prints the tests and exits 0 when they may run again, 1 when
any failure is real (or nothing can be read)."""
import pathlib
import re
import sys

FATAL = "LeakSanitizer has encountered a fatal error"
TRACER = "Tracer caught signal"


def main() -> int:
    temp = pathlib.Path(sys.argv[1]) / "Testing" / "Temporary"
    try:
        failed = [line.split(":", 1)[1].strip()
                  for line in (temp / "LastTestsFailed.log").read_text().splitlines() if ":" in line]
        log = (temp / "LastTest.log").read_text(errors="replace")
    except OSError as e:
        print(f"lsan-tracer-crashes: {e}")
        return 1
    if not failed:
        return 1
    # The log holds one block per test, from "N/M Testing: name" to its "Test Passed."/"Test Failed.".
    blocks = {}
    name = None
    for line in log.splitlines():
        m = re.match(r"^\d+/\d+ Testing: (.+)$", line)
        if m:
            name = m.group(1).strip()
            blocks[name] = []
        elif name is not None:
            blocks[name].append(line)
    for test in failed:
        text = "\n".join(blocks.get(test, []))
        if (FATAL not in text or TRACER not in text or "[  PASSED  ]" not in text
                or "[  FAILED  ]" in text):
            return 1
    for test in failed:
        print(f"LeakSanitizer's tracer crashed after every test passed: {test}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
