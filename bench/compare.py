"""One run of the whole comparison: generates the batches, times ica_batch and scikit-learn with
hyperfine, runs the micro-benchmarks and the own-time split, and writes bench/RESULTS.md.

Usage: compare.py BUILD_DIRECTORY WORK_DIRECTORY RESULTS_FILE [RUNS]
"""
import datetime
import json
import os
import platform
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, which has scikit-learn and joblib


def run(command, **options):
    return subprocess.run(command, check=True, text=True, capture_output=True, **options).stdout


def make_batch(directory, count, rows, columns, seed):
    marker = os.path.join(directory, f".made-{count}-{rows}-{columns}-{seed}")
    if os.path.exists(marker):
        return
    run(["rm", "-rf", directory])
    run([PYTHON, os.path.join(HERE, "make_batch.py"), directory, str(count), str(rows),
         str(columns), str(seed)])
    open(marker, "w").close()


def time_commands(named_commands, directory, runs, export):
    """Times each shell command with hyperfine; returns {name: (mean, stddev, peak_kib)}."""
    peak_files = {name: os.path.join(directory, f".peak-{index}")
                  for index, (name, _) in enumerate(named_commands)}
    arguments = ["hyperfine", "--runs", str(runs), "--export-json", export, "--style", "basic"]
    for name, command in named_commands:
        arguments += ["-n", name,
                      f"cd {directory} && /usr/bin/time -o {peak_files[name]} -f %M sh -c "
                      f"\"{command}\" > /dev/null"]
    subprocess.run(arguments, check=True)
    with open(export) as source:
        results = json.load(source)["results"]
    timed = {}
    for result, (name, _) in zip(results, named_commands):
        with open(peak_files[name]) as source:
            peak = int(source.read().split()[-1])
        timed[name] = (result["mean"], result["stddev"] or 0.0, peak)
    return timed


def table(timed, reference, rows, columns):
    matrix_bytes = 8 * rows * columns
    lines = ["| command | mean time (s) | ± | time / ica_batch all cores | peak resident (MiB) "
             "| peak / 8*r*c |", "|---|---|---|---|---|---|"]
    for name, (mean, deviation, peak) in timed.items():
        lines.append(f"| {name} | {mean:.2f} | {deviation:.2f} | {mean / reference:.2f} "
                     f"| {peak / 1024:.0f} | {peak * 1024 / matrix_bytes:.1f} |")
    return "\n".join(lines)


def micro_benchmarks(build):
    output = run([os.path.join(build, "micro_benchmarks"), "--benchmark_format=json",
                  "--benchmark_min_time=0.5"])
    times = {b["name"]: b["real_time"] for b in json.loads(output)["benchmarks"]}
    pairs = [("reader", "BM_ReadMatrix", "BM_ReadBytesAndFromChars", "bytes + from_chars"),
             ("reader", "BM_ReadMatrix", "BM_ReadFscanf", "fscanf(\"%f\") loop"),
             ("writer", "BM_WriteMatrix", "BM_WriteFprintf", "fprintf(\"%f\\t\")"),
             ("check", "BM_CheckWithoutProduct", "BM_CheckFullProductThenCompare",
              "full product, then the comparison loop")]
    lines = ["| ours | ms | baseline | ms | baseline / ours |", "|---|---|---|---|---|"]
    for what, ours, baseline, label in pairs:
        lines.append(f"| {what} | {times[ours]:.1f} | {label} | {times[baseline]:.1f} "
                     f"| {times[baseline] / times[ours]:.2f} |")
    return "\n".join(lines)


def blas_in_use():
    try:
        return run(["readlink", "-f", "/usr/lib/x86_64-linux-gnu/libblas.so.3"]).strip()
    except subprocess.CalledProcessError:
        return "unknown"


def main():
    build, work, results_file = (os.path.abspath(a) for a in sys.argv[1:4])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 2
    cores = len(os.sched_getaffinity(0))
    ica_batch = os.path.join(build, "ica_batch")
    search = os.path.join(HERE, "sklearn_search.py")
    # One BLAS thread everywhere: the parallelism compared is over attempts and inputs.
    os.environ.update(OMP_NUM_THREADS="1", OPENBLAS_NUM_THREADS="1")

    batch = os.path.join(work, "batch")
    single = os.path.join(work, "single")
    make_batch(batch, 32, 8, 100000, 1)
    make_batch(single, 1, 16, 100000, 2)

    batch_times = time_commands([
        ("ica_batch --jobs 1", f"printf '1 32 1 8 20\\n' | {ica_batch} --jobs 1"),
        (f"ica_batch (all {cores} cores)", f"printf '1 32 1 8 20\\n' | {ica_batch}"),
        ("scikit-learn, sequential", f"{PYTHON} {search} . 1 32 8 1"),
        (f"scikit-learn + joblib ({cores} processes)", f"{PYTHON} {search} . 1 32 8 {cores}"),
    ], batch, runs, os.path.join(work, "batch.json"))
    single_times = time_commands([
        ("ica_batch --jobs 1", f"printf '1 1 1 16 20\\n' | {ica_batch} --jobs 1"),
        (f"ica_batch (all {cores} cores)", f"printf '1 1 1 16 20\\n' | {ica_batch}"),
        ("scikit-learn, sequential", f"{PYTHON} {search} . 1 1 16 1"),
    ], single, runs, os.path.join(work, "single.json"))
    own_time = run([os.path.join(build, "own_time"), os.path.join(single, "X_1.txt"), "1", "16"])
    micro = micro_benchmarks(build)

    all_cores = f"ica_batch (all {cores} cores)"
    b = {name: values[0] for name, values in batch_times.items()}
    s = {name: values[0] for name, values in single_times.items()}
    joblib_name = f"scikit-learn + joblib ({cores} processes)"
    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), platform.processor())
    text = f"""# Benchmark results

Last run: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC on {cores} cores
({cpu}), BLAS `{blas_in_use()}`, {runs} runs per command (hyperfine), one BLAS thread.
Written by `make bench` (bench/compare.py); every figure below comes from that one run.

## 32 inputs of 8 x 100000 (search 1..8 components, tanh)

{table(batch_times, batch_times[all_cores][0], 8, 100000)}

- `--jobs 1` / all cores: **{b["ica_batch --jobs 1"] / b[all_cores]:.2f}** (target at least 8)
- sequential scikit-learn / all cores: **{b["scikit-learn, sequential"] / b[all_cores]:.2f}**
  (target at least 3)
- scikit-learn with joblib / all cores: **{b[joblib_name] / b[all_cores]:.2f}**
  (stretch goal: at least 1)

## One input of 16 x 100000 (search 1..16 components, tanh)

{table(single_times, single_times[all_cores][0], 16, 100000)}

- `--jobs 1` / all cores: **{s["ica_batch --jobs 1"] / s[all_cores]:.2f}** (target at least 3)

Peak resident size is that of the largest single process (GNU time, `%M`); for joblib the
workers are separate processes, each of about that size.

### Our own time in the sequential processing of this input (bench/own_time)

```
{own_time.strip()}
```

## Reader, writer and check against their baselines (Google Benchmark, 16 x 100000)

{micro}
"""
    with open(results_file, "w") as out:
        out.write(text)
    print(text)


if __name__ == "__main__":
    main()
