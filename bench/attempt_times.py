"""Times each separation of a sequential run from its console, which it copies unchanged.

Usage: ica_batch --jobs 1 (line-buffered) | attempt_times.py CONSOLE_FILE TIMES_FILE
The programs time nothing themselves; with --jobs 1 they print "separate ica :" just before a
separation and "Compute Error" just after it, so the time between the two lines, as they arrive,
is that attempt's separation. TIMES_FILE gets a JSON list of [seconds, input index, component
count], in the order of the run.
"""
import json
import sys
import time


def main():
    console_file, times_file = sys.argv[1:3]
    times = []
    index = count = started = None
    with open(console_file, "wb") as console:
        for line in sys.stdin.buffer:
            now = time.monotonic()
            console.write(line)
            if b"[ X_" in line:
                index = line.split(b"[ X_", 1)[1].split(b".txt", 1)[0].decode()
            elif line.startswith(b"Number of ICs :"):
                count = int(line.split(b":", 1)[1])
            elif line.startswith(b"separate ica :"):
                started = now
            elif line.startswith(b"Compute Error") and started is not None:
                times.append([now - started, index, count])
                started = None
    with open(times_file, "w") as out:
        json.dump(times, out)


if __name__ == "__main__":
    main()
