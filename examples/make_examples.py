#!/usr/bin/env python3
"""Writes the example mixtures: X_1.txt to X_3.txt for ica_batch and the grid X_1_0.txt to
X_2_1.txt for ica_coord_batch, known sources mixed by fixed matrices.

Rerun it only to change the examples; the files it writes are committed as they are.
"""
import math
import random

SAMPLES = 400


def sine(n):
    return [math.sin(2 * math.pi * t / 50) for t in range(n)]


def square(n):
    return [1.0 if math.sin(2 * math.pi * t / 73) >= 0 else -1.0 for t in range(n)]


def sawtooth(n):
    return [2.0 * ((t % 31) / 31.0) - 1.0 for t in range(n)]


def uniform_noise(n, seed):
    generator = random.Random(seed)
    return [generator.uniform(-1.0, 1.0) for _ in range(n)]


def mix(matrix, sources):
    return [[sum(weight * source[t] for weight, source in zip(row, sources))
             for t in range(len(sources[0]))] for row in matrix]


def write(name, rows):
    with open(name, "w") as out:
        out.write("%d %d\n" % (len(rows), len(rows[0])))
        for row in rows:
            out.write("".join("%f\t" % value for value in row) + "\n")


def main():
    four = [sine(SAMPLES), square(SAMPLES), sawtooth(SAMPLES), uniform_noise(SAMPLES, 1)]
    # Four sources in four mixtures: the search needs all four components.
    write("X_1.txt", mix([[1.0, 0.6, 0.4, 0.2],
                          [0.5, 1.0, 0.3, 0.6],
                          [0.3, 0.2, 1.0, 0.5],
                          [0.7, 0.4, 0.2, 1.0]], four))
    # Three sources in four mixtures: rank three, so the search stops at three components.
    write("X_2.txt", mix([[1.0, 0.5, 0.2],
                          [0.4, 1.0, 0.6],
                          [0.3, 0.7, 1.0],
                          [0.8, 0.2, 0.5]], four[:3]))
    # Three sources in three mixtures.
    write("X_3.txt", mix([[2.0, 0.5, 0.3],
                          [0.4, 1.5, 0.2],
                          [0.3, 0.6, 1.8]], [four[0], four[1], four[3]]))
    # The grid: index 1 and 2, coordinates 0 and 1, each a different mixture of the sources.
    for index in (1, 2):
        for coord in (0, 1):
            shift = 0.1 * (2 * index + coord)
            rows = 4 - coord
            matrix = [[(1.0 if r == k else 0.3 + shift * ((r + 2 * k) % 3)) for k in range(rows)]
                      for r in range(rows)]
            write("X_%d_%d.txt" % (index, coord), mix(matrix, four[:rows]))


if __name__ == "__main__":
    main()
