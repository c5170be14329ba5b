"""Writes mixtures of known non-Gaussian sources as matrix text files X_<index>.txt.

Usage: make_batch.py DIRECTORY COUNT ROWS COLUMNS SEED
Each input mixes ROWS sources (sines, square waves, sawtooth waves, uniform and Laplace noise, at
periods that differ per input) with a well-conditioned random matrix; the text layout is the
programs' own: the counts, then the values row by row.
"""
import os
import sys

import numpy as np


def sources(rows, columns, rng):
    t = np.arange(columns, dtype=np.float64)
    made = []
    for k in range(rows):
        period = rng.uniform(20.0, 400.0)
        kind = k % 5
        if kind == 0:
            made.append(np.sin(2 * np.pi * t / period))
        elif kind == 1:
            made.append(np.sign(np.sin(2 * np.pi * t / period)))
        elif kind == 2:
            made.append(2.0 * ((t / period) % 1.0) - 1.0)
        elif kind == 3:
            made.append(rng.uniform(-1.0, 1.0, columns))
        else:
            made.append(rng.laplace(0.0, 0.5, columns))
    return 3.0 * np.array(made)


def write_matrix(path, x):
    with open(path, "w") as out:
        out.write(f"{x.shape[0]} {x.shape[1]}\n")
        for row in x:
            out.write(" ".join(f"{v:.6f}" for v in row))
            out.write("\n")


def main():
    directory, count, rows, columns, seed = sys.argv[1], *map(int, sys.argv[2:6])
    os.makedirs(directory, exist_ok=True)
    rng = np.random.default_rng(seed)
    for index in range(1, count + 1):
        mixing = np.eye(rows) + 0.3 * rng.uniform(-1.0, 1.0, (rows, rows))
        write_matrix(os.path.join(directory, f"X_{index}.txt"),
                     mixing @ sources(rows, columns, rng))


if __name__ == "__main__":
    main()
