"""What each setting of the search does to the separation of an EEG-like recording with blinks.

Usage: settings_effect.py BUILD WORK [PARALLEL [TIMEOUT_SECONDS]]

Generates a recording of 32 channels at 256 Hz for 120 s (WORK/recording.csv, in microvolts, a
time column and the 10-20 labels), converts it raw and high-passed at 1 Hz with ica_convert, and
runs one attempt of ica_batch per row of SETTINGS (a fixed component count, --jobs 1, at most
PARALLEL rows at once, default 4; a row still running after TIMEOUT_SECONDS, default 300, is
stopped). Each separation is then measured on the raw recording through its unmixing matrix W, as
ica_components reports it: the blink component is the one that correlates best with Fp1, and the
table gives its excess kurtosis, that correlation and its correlation with the blink source the
recording was made from, beside the largest kurtosis of any component, the elements the
reconstruction check flags at --relative-threshold=0.5, whether the library converged and the
time. Prints the table as Markdown, and the kurtosis of the blink source itself.

The recording: twelve sources of unit variance mixed through spatial patterns on a head seen from
above. Alpha (10 Hz, at the back), theta (6 Hz, front-centre), beta (20 Hz, both sides), blinks
(0.1 s bumps every 2 to 8 s, 100 uV at Fp1 and Fp2, falling off towards the back), 50 Hz hum, a
heartbeat (a pulse at 66 to 78 beats a minute, left against right), muscle bursts (white noise
of 0.3 to 1.5 s over the temples), a slow drift below 0.3 Hz (20 uV, its own pattern) and four
coloured Gaussian noises (AR(1), 5 uV, random patterns); each electrode adds 2 uV of white noise.
"""
import concurrent.futures
import csv
import os
import shutil
import subprocess
import sys
import time

import numpy as np

RATE = 256
SECONDS = 120
SEED = 20240607

POSITIONS = {
    "Fp1": (-0.31, 0.95), "Fp2": (0.31, 0.95), "F7": (-0.81, 0.59), "F3": (-0.4, 0.55),
    "Fz": (0.0, 0.5), "F4": (0.4, 0.55), "F8": (0.81, 0.59), "FC5": (-0.65, 0.3),
    "FC1": (-0.2, 0.25), "FC2": (0.2, 0.25), "FC6": (0.65, 0.3), "T7": (-1.0, 0.0),
    "C3": (-0.5, 0.0), "Cz": (0.0, 0.0), "C4": (0.5, 0.0), "T8": (1.0, 0.0),
    "TP9": (-0.95, -0.35), "CP5": (-0.65, -0.3), "CP1": (-0.2, -0.25), "CP2": (0.2, -0.25),
    "CP6": (0.65, -0.3), "TP10": (0.95, -0.35), "P7": (-0.81, -0.59), "P3": (-0.4, -0.55),
    "Pz": (0.0, -0.5), "P4": (0.4, -0.55), "P8": (0.81, -0.59), "PO9": (-0.6, -0.85),
    "O1": (-0.31, -0.95), "Oz": (0.0, -1.0), "O2": (0.31, -0.95), "PO10": (0.6, -0.85),
}

# A row: its name, the data it separates ("raw" or "highpassed"), the component count and the
# options beside the answers. Every row uses tanh unless its options say otherwise.
SETTINGS = [
    ("the defaults", "raw", 8, []),
    ("`--seed=1`", "raw", 8, ["--seed=1"]),
    ("`--seed=2`", "raw", 8, ["--seed=2"]),
    ("`--max-iterations=200`", "raw", 8, ["--max-iterations=200"]),
    ("`--max-iterations=1000`", "raw", 8, ["--max-iterations=1000"]),
    ("`--fine-tune=off`", "raw", 8, ["--fine-tune=off"]),
    ("`--stabilization=on`", "raw", 8, ["--stabilization=on"]),
    ("`--stabilization=on --max-iterations=1000`", "raw", 8,
     ["--stabilization=on", "--max-iterations=1000"]),
    ("`--step=0.5`", "raw", 8, ["--step=0.5"]),
    ("`--step=0.5 --seed=1`", "raw", 8, ["--step=0.5", "--seed=1"]),
    ("`--nonlinearity=pow3`", "raw", 8, ["--nonlinearity=pow3"]),
    ("`--nonlinearity=gauss`", "raw", 8, ["--nonlinearity=gauss"]),
    ("4 components", "raw", 4, []),
    ("12 components", "raw", 12, []),
    ("12 components, `--max-iterations=1000`", "raw", 12, ["--max-iterations=1000"]),
    ("12 components, `--step=0.5`", "raw", 12, ["--step=0.5"]),
    ("16 components", "raw", 16, []),
    ("high-passed at 1 Hz", "highpassed", 8, []),
    ("high-passed, `--seed=1`", "highpassed", 8, ["--seed=1"]),
    ("high-passed, `--step=0.5`", "highpassed", 8, ["--step=0.5"]),
    ("high-passed, 12 components", "highpassed", 12, []),
    ("high-passed, 12 components, `--step=0.5`", "highpassed", 12, ["--step=0.5"]),
    ("high-passed, 16 components", "highpassed", 16, []),
]


def pattern(centre, width):
    """A blob on the head: 1 at CENTRE, falling off with the distance over WIDTH."""
    return np.array([np.exp(-((x - centre[0]) ** 2 + (y - centre[1]) ** 2) / (2 * width ** 2))
                     for x, y in POSITIONS.values()])


def unit(signal):
    signal = signal - signal.mean()
    return signal / signal.std()


def recording(rng):
    """The channels (32 x samples, in uV) and the blink source they were mixed from."""
    count = RATE * SECONDS
    t = np.arange(count) / RATE
    waxing = lambda rate: 0.6 + 0.4 * np.sin(2 * np.pi * rate * t + rng.uniform(0, 2 * np.pi))
    blink = np.zeros(count)
    at = rng.uniform(1, 3)
    while at < SECONDS - 1:
        blink += rng.uniform(0.7, 1.3) * np.exp(-((t - at) / 0.1) ** 2 / 2)
        at += rng.uniform(2, 8)
    beat = np.zeros(count)
    at = 0.3
    while at < SECONDS:
        phase = t - at
        beat += np.exp(-(phase / 0.012) ** 2) - 0.2 * np.exp(-((phase - 0.25) / 0.06) ** 2)
        at += 60 / rng.uniform(66, 78)
    muscle = np.zeros(count)
    at = rng.uniform(0, 4)
    while at < SECONDS - 2:
        length = int(rng.uniform(0.3, 1.5) * RATE)
        start = int(at * RATE)
        muscle[start:start + length] = np.diff(rng.standard_normal(length + 1))
        at += rng.uniform(3, 10)
    drift = sum(np.sin(2 * np.pi * rng.uniform(0.02, 0.3) * t + rng.uniform(0, 2 * np.pi))
                for _ in range(4)) + np.cumsum(rng.standard_normal(count)) / RATE ** 0.5
    coloured = []
    for _ in range(4):
        noise = np.zeros(count)
        white = rng.standard_normal(count)
        for n in range(1, count):
            noise[n] = 0.95 * noise[n - 1] + white[n]
        coloured.append(noise)
    channels = len(POSITIONS)
    sides = pattern((-0.5, 0.0), 0.35) + pattern((0.5, 0.0), 0.35)
    sources = [
        (waxing(0.1) * np.sin(2 * np.pi * 10 * t), 15 * pattern((0.0, -0.9), 0.5)),
        (waxing(0.07) * np.sin(2 * np.pi * 6 * t), 8 * pattern((0.0, 0.4), 0.5)),
        (waxing(0.13) * np.sin(2 * np.pi * 20 * t), 5 * sides),
        (blink, 100 * pattern((0.0, 1.1), 0.35)),
        (np.sin(2 * np.pi * 50 * t), 3 * rng.uniform(0.5, 1.0, channels)),
        (beat, 3 * np.array([x for x, _ in POSITIONS.values()])),
        (muscle, 10 * (pattern((-1.0, 0.0), 0.3) + pattern((1.0, 0.0), 0.3))),
        (drift, 20 * rng.uniform(-1.0, 1.0, channels)),
    ] + [(noise, 5 * rng.standard_normal(channels)) for noise in coloured]
    s = np.array([unit(signal) for signal, _ in sources])
    a = np.array([weights for _, weights in sources]).T
    x = a @ s + 2 * rng.standard_normal((channels, count))
    return x, unit(blink)


def write_csv(path, x):
    with open(path, "w") as out:
        out.write("time," + ",".join(POSITIONS) + "\n")
        for n in range(x.shape[1]):
            out.write(repr(n / RATE) + "," + ",".join(f"{v:.4f}" for v in x[:, n]) + "\n")


def read_matrix(path):
    with open(path) as source:
        rows, columns = map(int, source.readline().split())
        values = np.array(source.read().split(), dtype=np.float64)
    return values[:rows * columns].reshape(rows, columns)


def run(command, cwd=None, timeout=None):
    return subprocess.run(command, cwd=cwd, timeout=timeout, check=True, capture_output=True,
                          text=True).stdout


def measure(build, work, row, timeout):
    name, data, components, options = row
    directory = os.path.join(work, f"row_{SETTINGS.index(row) + 1}")
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    shutil.copy(os.path.join(work, f"{data}.txt"), os.path.join(directory, "X_1.txt"))
    if not any(option.startswith("--nonlinearity") for option in options):
        options = options + ["--nonlinearity=tanh"]
    command = [os.path.join(build, "ica_batch"), "--start-index=1", "--end-index=1",
               f"--min-components={components}", f"--max-components={components}",
               "--relative-threshold=0.5", "--decimals=9", "--unmixing", "--quiet", "--jobs=1"]
    start = time.monotonic()
    try:
        run(command + options, cwd=directory, timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"name": name, "stopped": True, "seconds": timeout}
    seconds = time.monotonic() - start
    summary = next(csv.DictReader(run([os.path.join(build, "ica_summary"), "--csv"],
                                      cwd=directory).splitlines()))
    raw = os.path.join(work, "raw.txt")
    report = list(csv.DictReader(run(
        [os.path.join(build, "ica_components"), "--csv", f"--rate={RATE}",
         f"--labels={os.path.join(work, 'labels.txt')}", "--reference=Fp1",
         "--unmixing=W_1.txt", raw, "A_1.txt"], cwd=directory).splitlines()))
    kurtosis = [float(line["excess kurtosis"] or "nan") for line in report]
    frontal = [abs(float(line["correlation with Fp1"] or "0")) for line in report]
    best = int(np.argmax(frontal))
    sources = read_matrix(os.path.join(directory, "W_1.txt")) @ read_matrix(raw)
    blink = np.load(os.path.join(work, "blink.npy"))
    return {"name": name, "stopped": False, "seconds": seconds,
            "converged": summary["not_converged"] == "0", "flagged": summary["flagged"],
            "kurtosis": kurtosis[best], "frontal": frontal[best],
            "blink": abs(np.corrcoef(sources[best], blink)[0, 1]), "largest": max(kurtosis)}


def table(results):
    lines = ["| settings | converged | flagged | blink kurtosis | r with Fp1 | r with the blink "
             "| largest kurtosis | time |", "|---|---|---|---|---|---|---|---|"]
    for r in results:
        if r["stopped"]:
            lines.append(f"| {r['name']} | not within {r['seconds']} s | | | | | | stopped |")
            continue
        lines.append(f"| {r['name']} | {'yes' if r['converged'] else '**no**'} | {r['flagged']} "
                     f"| {r['kurtosis']:.1f} | {r['frontal']:.3f} | {r['blink']:.3f} "
                     f"| {r['largest']:.1f} | {r['seconds']:.1f} s |")
    return "\n".join(lines)


def main():
    if len(sys.argv) not in (3, 4, 5):
        sys.exit(__doc__.split("\n\n")[1])
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    parallel = int(sys.argv[3]) if len(sys.argv) > 3 else 4
    timeout = int(sys.argv[4]) if len(sys.argv) > 4 else 300
    os.makedirs(work, exist_ok=True)
    x, blink = recording(np.random.default_rng(SEED))
    np.save(os.path.join(work, "blink.npy"), blink)
    csv_path = os.path.join(work, "recording.csv")
    write_csv(csv_path, x)
    convert = os.path.join(build, "ica_convert")
    run([convert, "--quiet", f"--labels={os.path.join(work, 'labels.txt')}", csv_path,
         os.path.join(work, "raw.txt")])
    run([convert, "--quiet", "--highpass=1", csv_path, os.path.join(work, "highpassed.txt")])
    with concurrent.futures.ThreadPoolExecutor(parallel) as pool:
        results = list(pool.map(lambda row: measure(build, work, row, timeout), SETTINGS))
    print(table(results))
    centred = blink - blink.mean()
    kurtosis = np.mean(centred ** 4) / np.mean(centred ** 2) ** 2 - 3
    print(f"\nThe blink source itself has an excess kurtosis of {kurtosis:.1f}.")


if __name__ == "__main__":
    main()
