"""Writes a batch's inputs multiplied by a factor, as a recording in other units would hold them.

Usage: scaled_batch.py SOURCE_DIRECTORY TARGET_DIRECTORY FACTOR
Every X_<index>.txt of SOURCE is read as the programs read it (single precision), multiplied by
FACTOR and written to TARGET with nine significant digits, enough to keep every digit a single
precision value has.
"""
import os
import sys

import numpy as np


def main():
    source, target, factor = sys.argv[1], sys.argv[2], float(sys.argv[3])
    os.makedirs(target, exist_ok=True)
    for name in sorted(os.listdir(source)):
        if not (name.startswith("X_") and name.endswith(".txt")):
            continue
        with open(os.path.join(source, name)) as text:
            rows, columns = map(int, text.readline().split())
            x = np.array(text.read().split(), dtype=np.float32).astype(np.float64)
        x = x[:rows * columns].reshape(rows, columns) * factor
        with open(os.path.join(target, name), "w") as out:
            out.write(f"{rows} {columns}\n")
            for row in x:
                out.write(" ".join(f"{v:.9g}" for v in row))
                out.write("\n")


if __name__ == "__main__":
    main()
