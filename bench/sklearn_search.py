"""The programs' component-count search done with scikit-learn's FastICA, for comparison.

Usage: sklearn_search.py DIRECTORY FIRST LAST MAX_COMPONENTS JOBS
For every X_<index>.txt of the range: components m = 1, 2, ... with the symmetric (parallel)
approach and the tanh (logcosh) non-linearity, until the reconstruction reproduces every element
within the programs' threshold or m reaches the maximum; then A_<index>.txt and S_<index>.txt are
written as "%f" with tabs, and a log line per attempt, as the programs do. JOBS > 1 spreads the
inputs over worker processes with joblib.
"""
import os
import sys
import warnings

import numpy as np
from joblib import Parallel, delayed
from sklearn.decomposition import FastICA

THRESHOLD = float(np.float32(1.0 / 6.0))


def read_matrix(path):
    with open(path) as source:
        text = source.read()
    values = np.fromstring(text, sep=" ")
    rows, columns = int(values[0]), int(values[1])
    # The programs read single precision.
    return values[2:2 + rows * columns].astype(np.float32).astype(np.float64).reshape(rows, columns)


def search(directory, index, max_components):
    warnings.simplefilter("ignore")
    x = read_matrix(os.path.join(directory, f"X_{index}.txt"))
    samples = x.T
    log = []
    for m in range(1, min(max_components, x.shape[1]) + 1):
        ica = FastICA(n_components=m, algorithm="parallel", fun="logcosh",
                      whiten="unit-variance", tol=1e-4, max_iter=1000, random_state=m)
        components = ica.fit_transform(samples)
        difference = np.abs(samples - ica.inverse_transform(components))
        flagged = (difference > THRESHOLD) | np.isnan(difference)
        log.append(f"Number of ICs : {m}\tTotal Error Sum : {difference.sum():f}\t"
                   f"Error Sum : {difference[flagged].sum():f}\t#Error : {flagged.sum()}\n")
        if not flagged.any() or m == max_components:
            np.savetxt(os.path.join(directory, f"A_{index}.txt"), ica.mixing_, fmt="%f",
                       delimiter="\t")
            np.savetxt(os.path.join(directory, f"S_{index}.txt"), components.T, fmt="%f",
                       delimiter="\t")
            break
    with open(os.path.join(directory, f"Log_{index}.txt"), "w") as out:
        out.writelines(log)
    return m


def main():
    directory = sys.argv[1]
    first, last, max_components, jobs = map(int, sys.argv[2:6])
    indices = range(first, last + 1)
    if jobs == 1:
        for index in indices:
            search(directory, index, max_components)
    else:
        Parallel(n_jobs=jobs)(delayed(search)(directory, i, max_components) for i in indices)


if __name__ == "__main__":
    main()
