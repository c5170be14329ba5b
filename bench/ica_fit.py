"""One ICA of a fixed number of components with scikit-learn's FastICA or MNE-Python's ICA, for
comparison with one attempt of the programs on the same input.

Usage: ica_fit.py X_FILE COMPONENTS sklearn|mne
Prints "reading SECONDS" and "fitting SECONDS". Both fit as the programs separate: the symmetric
(parallel) approach, the tanh (logcosh) non-linearity, a tolerance of 1e-4. MNE treats the rows
as EEG channels sampled at 256 Hz and fits on all of them, with its own whitening (PCA) first.
"""
import sys
import time
import warnings

import numpy as np


def read_matrix(path):
    with open(path) as source:
        rows, columns = map(int, source.readline().split())
        values = np.fromstring(source.read(), sep=" ")
    # The programs read single precision.
    return values[:rows * columns].astype(np.float32).astype(np.float64).reshape(rows, columns)


def fit_sklearn(x, components):
    from sklearn.decomposition import FastICA
    ica = FastICA(n_components=components, algorithm="parallel", fun="logcosh",
                  whiten="unit-variance", tol=1e-4, max_iter=1000, random_state=0)
    ica.fit_transform(x.T)


def fit_mne(x, components):
    import mne
    mne.set_log_level("ERROR")
    info = mne.create_info(x.shape[0], sfreq=256.0, ch_types="eeg")
    raw = mne.io.RawArray(x, info)
    ica = mne.preprocessing.ICA(n_components=components, method="fastica", max_iter=1000,
                                random_state=0, fit_params={"tol": 1e-4})
    ica.fit(raw)


def main():
    path, components, library = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    warnings.simplefilter("ignore")
    start = time.monotonic()
    x = read_matrix(path)
    print(f"reading {time.monotonic() - start:.3f}")
    start = time.monotonic()
    {"sklearn": fit_sklearn, "mne": fit_mne}[library](x, components)
    print(f"fitting {time.monotonic() - start:.3f}")


if __name__ == "__main__":
    main()
