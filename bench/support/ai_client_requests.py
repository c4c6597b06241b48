#!/usr/bin/python3
"""The reference of the AI client benchmark: Python's requests posting the same chat-completions request
(rendered with json.dumps from the same 50 messages) to the same server, each call on a new connection
as requests.post makes it, and parsing the answer's first choice. Prints the seconds the calls took.
Arguments: url, calls, calls in flight, the messages as a JSON file."""
import json
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import requests


def main():
    url, calls, depth, messages_file = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    with open(messages_file, encoding="utf-8") as f:
        messages = json.load(f)

    def call(_):
        body = json.dumps({"model": "tolvar-1.0-35b-mtp", "messages": messages, "temperature": 0.02,
                           "top_p": 0.02, "n": 1, "stream": False, "max_tokens": 8192,
                           "presence_penalty": 0, "frequency_penalty": 0})
        r = requests.post(url, data=body.encode("utf-8"),
                          headers={"Content-Type": "application/json", "x-api-key": "bench#python"})
        return r.json()["choices"][0]["message"]["content"].strip()

    start = time.perf_counter()
    with ThreadPoolExecutor(max_workers=depth) as pool:
        for answer in pool.map(call, range(calls)):
            if not answer:
                sys.exit("empty answer")
    print(time.perf_counter() - start)


if __name__ == "__main__":
    main()
