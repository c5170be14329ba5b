"""One run of the whole comparison: generates the batches, times ica_batch (and scikit-learn) on
every batch shape with hyperfine, checks that the parallel runs write what --jobs 1 writes, runs
the micro-benchmarks and the own-time split, and writes bench/RESULTS.md.

Usage: compare.py BUILD_DIRECTORY WORK_DIRECTORY RESULTS_FILE [RUNS]
RUNS (default 2) is hyperfine's run count per command; the sequential run of the slow-attempt
batch runs once. Every command runs with each BLAS, the same binary loading the library of the
BLAS's directory (LD_LIBRARY_PATH): Debian's reference BLAS and OpenBLAS's OpenMP build, from
their Debian directories unless REFERENCE_BLAS_DIR and OPENBLAS_DIR name others.
EARLIER_BUILD names the build directory of an earlier version and EARLIER_VERSION its commit; the
many small inputs are then timed with its ica_batch too, beside ours.
"""
import datetime
import filecmp
import json
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"  # Debian's, which has scikit-learn and joblib
ATTEMPT_TIMES = os.path.join(HERE, "attempt_times.py")
SEARCH = os.path.join(HERE, "sklearn_search.py")
ICA_FIT = os.path.join(HERE, "ica_fit.py")
MEMORY_LIMIT_MIB = 600
MEMORY_LIMIT = f"{MEMORY_LIMIT_MIB}M"
# Eight workers on eight inputs of 8 x 100000 under these limits: the peak within a tenth above.
TIGHT_LIMITS_MIB = [150, 300]
TIGHT_LIMIT_SLACK = 1.1
# A small input's attempt takes well under a millisecond, rarely a tenth of a second; one that
# runs to the library's iteration cap takes seconds.
SMALL_ATTEMPT_LIMIT = 0.5
SLOW_ATTEMPT_FACTOR = 1000
# Seeds found by checking a --jobs 1 run of each (see verified_batch): of seeds 1..135 only 110
# gives 3000 small inputs without an attempt at the cap; of 1..91, 14 and 49 give two or more at
# the cap among 600 inputs of 6 x 3000 (most give none or one).
SMALL_SEEDS = [110]
# A run of the many small inputs takes a second or two, and on the disk varies by tens of
# percent from one to the next: more runs of it.
SMALL_RUNS = 5
SLOW_SEEDS = [14, 49]
MEDIUM_SEEDS = [3, 4]
BATCH_SEEDS = [1, 5]
WELL_BEHAVED_SHARE = 32
# A file system in memory: there the creations and renames of the many small inputs' logs and
# results, which a disk's file system serialises in one directory, cost little.
TMPFS = "/dev/shm"
LIBRARIES = "/usr/lib/x86_64-linux-gnu"
# (label, directory of its libblas.so.3 and liblapack.so.3); the first is the one compared with.
BLASES = [("reference", os.environ.get("REFERENCE_BLAS_DIR", f"{LIBRARIES}/blas")),
          ("OpenBLAS", os.environ.get("OPENBLAS_DIR", f"{LIBRARIES}/openblas-openmp"))]
# The reference BLAS's LAPACK is in a directory of its own.
LAPACK_DIRS = {"reference": os.environ.get("REFERENCE_LAPACK_DIR", f"{LIBRARIES}/lapack")}
# The EEG-sized input: an hour of 64-channel EEG at 256 Hz is 64 x 921600; a round million.
EEG_ROWS, EEG_COLUMNS = 64, 1000000
# The shapes of one attempt the programs' tanh is measured on against the C library's, beside the
# one above: (directory, rows, columns, seed, components, what it stands for).
ATTEMPT_SHAPES = [("eeg-128", 32, 30504, 6, 20, "32 channels, four minutes at 128 Hz"),
                  ("clinical", 25, 5800, 7, 22, "a clinical EEG's 25 channels")]
# The programs' tanh is taken when one attempt is at least this much faster with it.
TANH_SPEEDUP = 1.3
# An earlier version's build, whose batch of many small inputs is timed beside ours.
EARLIER_BUILD = os.environ.get("EARLIER_BUILD")
EARLIER_VERSION = os.environ.get("EARLIER_VERSION", "an earlier version")


def blas_environment(label, threads=1):
    """The environment that makes a process load this BLAS, with `threads` BLAS threads (None: the
    library's default, every core)."""
    directory = dict(BLASES)[label]
    path = ":".join(d for d in (directory, LAPACK_DIRS.get(label)) if d)
    environment = dict(os.environ, LD_LIBRARY_PATH=path)
    for name in ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS"):
        environment.pop(name, None)
        if threads is not None:
            environment[name] = str(threads)
    return environment


def blas_description(label):
    """The BLAS the programs name in --version when they run with it."""
    return subprocess.run([os.path.join(sys.argv[1], "ica_batch"), "--version"], check=True,
                          text=True, capture_output=True,
                          env=blas_environment(label)).stdout.split("BLAS in use: ")[-1].split(
                              "\n")[0]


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


def fresh_run_directory(batch, name, base=None):
    """A directory of hard links to the batch's inputs, so every command writes its own results.
    Not symbolic links: a batch looks up more names in a directory that holds links, as a write
    through one may create any name. Under `base`, another file system, the inputs are copied."""
    directory = (os.path.join(base, "ica-bench-runs", os.path.basename(batch), name) if base
                 else os.path.join(batch, "runs", name))
    shutil.rmtree(directory, ignore_errors=True)
    os.makedirs(directory)
    for entry in os.listdir(batch):
        if entry.startswith("X_"):
            place = shutil.copyfile if base else os.link
            place(os.path.join(batch, entry), os.path.join(directory, entry))
    return directory


def answers_line(first, last, max_components, min_components=1):
    return f"printf '{first} {last} {min_components} {max_components} 20\\n'"


def sequential_command(ica_batch, answers):
    """--jobs 1, line-buffered, through attempt_times.py, which times each separation."""
    return (f"{answers} | {{peak}} stdbuf -oL {ica_batch} --jobs 1 "
            f"| {PYTHON} {ATTEMPT_TIMES} console.txt attempts.json")


def sequential_attempts(batch, ica_batch, answers):
    """Runs the batch once with --jobs 1 and the reference BLAS; returns [[seconds, index, count],
    ...] of the run."""
    directory = fresh_run_directory(batch, "verify")
    command = sequential_command(ica_batch, answers).format(peak="")
    subprocess.run(command, shell=True, check=True, cwd=directory,
                   env=blas_environment(BLASES[0][0]))
    with open(os.path.join(directory, "attempts.json")) as source:
        attempts = json.load(source)
    shutil.rmtree(directory)
    return attempts


def attempt_summary(attempts):
    seconds = [a[0] for a in attempts]
    median = statistics.median(seconds)
    longest = max(attempts, key=lambda a: a[0])
    return {"attempts": len(attempts), "median": median, "total": sum(seconds),
            "longest": longest, "slow": [a for a in attempts
                                         if a[0] >= SLOW_ATTEMPT_FACTOR * median]}


def describe(attempt):
    seconds, index, count = attempt
    return f"X_{index}.txt with {count} components, {seconds:.3f} s"


def no_slow_attempt(attempts):
    over = [a for a in attempts if a[0] > SMALL_ATTEMPT_LIMIT]
    if over:
        return f"{len(over)} attempts over {SMALL_ATTEMPT_LIMIT} s, e.g. {describe(over[0])}"
    return ""


def a_few_slow_attempts(attempts):
    slow = attempt_summary(attempts)["slow"]
    if len(slow) < 2:
        return f"{len(slow)} attempts of at least {SLOW_ATTEMPT_FACTOR}x the median"
    return ""


def well_behaved(attempts):
    summary = attempt_summary(attempts)
    longest, total = summary["longest"], summary["total"]
    if longest[0] > total / WELL_BEHAVED_SHARE:
        return (f"longest attempt {describe(longest)}, over 1/{WELL_BEHAVED_SHARE} of all "
                f"({total:.2f} s)")
    return ""


def verified_batch(work, name, count, rows, columns, seeds, check, ica_batch, answers):
    """Makes the batch from the first seed whose --jobs 1 run passes `check`. The verdict of each
    seed tried is kept in the work directory, so a batch is made and checked once."""
    directory = os.path.join(work, name)
    for seed in seeds:
        verdict_file = os.path.join(work, f"{name}.seed-{seed}.json")
        if os.path.exists(verdict_file):
            with open(verdict_file) as source:
                verdict = json.load(source)
        else:
            make_batch(directory, count, rows, columns, seed)
            print(f"checking {name} seed {seed} with a --jobs 1 run", flush=True)
            attempts = sequential_attempts(directory, ica_batch, answers)
            verdict = {"seed": seed, "fault": check(attempts), **attempt_summary(attempts)}
            with open(verdict_file, "w") as out:
                json.dump(verdict, out)
        if not verdict["fault"]:
            make_batch(directory, count, rows, columns, seed)
            return directory, verdict
        print(f"{name}: seed {seed} refused: {verdict['fault']}", flush=True)
    sys.exit(f"{name}: no seed of {seeds} gives a suitable batch")


def time_command(batch, slug, name, command, runs, cores_used, base=None, blas=None,
                 blas_threads=1):
    """Times a shell command (its `{peak}` marks where GNU time goes) with hyperfine, in a run
    directory of its own that keeps the last run's results, with the BLAS of that label."""
    blas = blas or BLASES[0][0]
    directory = fresh_run_directory(batch, f"{slug}-{blas}", base)
    peak_file = os.path.join(directory, ".peak")
    export = os.path.join(directory, ".hyperfine.json")
    shell = f"cd {directory} && " + command.format(peak=f"/usr/bin/time -o {peak_file} -f %M")
    # Each run starts as the first: the directory holds the inputs alone, so that no run replaces
    # what the one before wrote, and nothing is left to write, as a batch syncs before its
    # checkpoint says done and would otherwise wait for the runs before it (another build's too).
    prepare = f"cd {directory} && rm -f A_* S_* W_* Log_* console.txt fit.txt && sync"
    subprocess.run(["hyperfine", "--runs", str(runs), "--prepare", prepare, "--export-json",
                    export, "--style", "basic", "-n", name, shell], check=True,
                   env=blas_environment(blas, blas_threads))
    with open(export) as source:
        result = json.load(source)["results"][0]
    with open(peak_file) as source:
        peak = int(source.read().split()[-1])
    return {"name": name, "mean": result["mean"], "stddev": result["stddev"] or 0.0,
            "runs": runs, "peak": peak, "directory": directory, "cores": cores_used,
            "blas": blas, "slug": slug}


def same_output(reference, other):
    """Compares console and result files byte for byte; returns "" or the first difference."""
    def results(directory):
        return sorted(e for e in os.listdir(directory)
                      if e == "console.txt" or e.split("_", 1)[0] in ("A", "S", "Log"))
    names = results(reference)
    if results(other) != names:
        return "other files"
    for entry in names:
        if not filecmp.cmp(os.path.join(reference, entry), os.path.join(other, entry),
                           shallow=False):
            return f"{entry} differs"
    return ""


def measure_shape(batch, ica_batch, answers, runs, cores, sequential_runs=None, extra=()):
    """--jobs 1 and the default, then the extra commands [(slug, name, command, cores used,
    compared)], each with every BLAS: the reference BLAS's rows first, in that order, then the
    others'; checks every compared run against the --jobs 1 run of its BLAS."""
    rows = []
    for blas, _ in BLASES:
        # Timed as a user runs it; the attempts are timed in a run of their own, whose
        # line-buffered console through a pipe would slow the timed one.
        sequential = time_command(batch, "jobs-1", "ica_batch --jobs 1",
                                  f"{answers} | {{peak}} {ica_batch} --jobs 1 > console.txt",
                                  sequential_runs or runs, 1, blas=blas)
        if not rows:
            sequential["attempt_list"] = sequential_attempts(batch, ica_batch, answers)
            sequential["attempts"] = attempt_summary(sequential["attempt_list"])
        rows.append(sequential)
        commands = [("default", f"ica_batch (all {cores} cores)",
                     f"{answers} | {{peak}} {ica_batch} > console.txt", cores, True), *extra]
        for slug, name, command, cores_used, compared, *base in commands:
            timed = time_command(batch, slug, name, command, runs, cores_used, *base, blas=blas)
            if compared:
                timed["same"] = same_output(sequential["directory"], timed["directory"])
            rows.append(timed)
    shutil.rmtree(os.path.join(batch, "runs"))  # the large shapes' results take gigabytes
    shutil.rmtree(os.path.join(TMPFS, "ica-bench-runs"), ignore_errors=True)
    return rows


def by_name(rows, start, blas=None):
    blas = blas or BLASES[0][0]
    return next(r for r in rows if r["name"].startswith(start) and r["blas"] == blas)


def blas_ratio(rows, row):
    """The reference BLAS's time of the same command over this row's."""
    reference = next(r for r in rows if r["slug"] == row["slug"] and r["blas"] == BLASES[0][0])
    return reference["mean"] / row["mean"]


def slowest_blas_ratio(*row_lists):
    """The smallest reference-over-other time ratio of any command: below 1, a row is slower with
    the other BLAS."""
    return min(((blas_ratio(rows, r), r["name"]) for rows in row_lists for r in rows
                if r["blas"] != BLASES[0][0]), default=(1.0, ""))


def eeg_table(rows):
    """One run of each command; the Python commands' reading and fitting as they timed them."""
    lines = ["| command | BLAS | time (s) | reading (s) | fitting (s) | reference BLAS time over "
             "this | peak resident (MiB) |", "|---|---|---|---|---|---|---|"]
    for row in rows:
        ratio = "—" if row["blas"] == BLASES[0][0] else f"**{blas_ratio(rows, row):.2f}**"
        reading = f"{row['reading']:.2f}" if "reading" in row else "below"
        fitting = f"{row['fitting']:.2f}" if "fitting" in row else "—"
        lines.append(f"| {row['name']} | {row['blas']} | {row['mean']:.2f} | {reading} "
                     f"| {fitting} | {ratio} | {row['peak'] / 1024:.0f} |")
    return "\n".join(lines)


def table(rows, cores):
    lines = ["| command | BLAS | runs | mean time (s) | ± (s) | reference BLAS time over this "
             "| speedup over --jobs 1 | efficiency | peak resident (MiB) | output |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    for row in rows:
        own_sequential = next((r for r in rows if r["blas"] == row["blas"]
                               and r["slug"] == "jobs-1"), None)
        speedup = f"{own_sequential['mean'] / row['mean']:.2f}" if own_sequential else "—"
        efficiency = (f"{own_sequential['mean'] / row['mean'] / cores:.2f}"
                      if own_sequential and row["cores"] > 1 else "—")
        ratio = "—" if row["blas"] == BLASES[0][0] else f"**{blas_ratio(rows, row):.2f}**"
        if "same" in row:
            output = "= --jobs 1" if not row["same"] else f"**{row['same']}**"
        else:
            output = "reference" if row is own_sequential else "not compared"
        lines.append(f"| {row['name']} | {row['blas']} | {row['runs']} | {row['mean']:.3f} "
                     f"| {row['stddev']:.3f} | {ratio} | {speedup} | {efficiency} "
                     f"| {row['peak'] / 1024:.0f} | {output} |")
    return "\n".join(lines)


def attempts_note(rows, cores):
    """The longest attempt of the --jobs 1 run and the bound it puts on any parallel run."""
    summary = rows[0]["attempts"]
    bound = max(summary["longest"][0], rows[0]["mean"] / cores)
    return (f"{summary['attempts']} attempts in the `--jobs 1` run, median "
            f"{summary['median'] * 1000:.2f} ms; longest: {describe(summary['longest'])}; "
            f"{len(summary['slow'])} attempts of at least {SLOW_ATTEMPT_FACTOR}x the median. "
            f"Bound max(longest attempt, --jobs 1 time / {cores}): {bound:.2f} s"), bound


def property_note(rows, check):
    """Flags a batch whose --jobs 1 run of today no longer has the property its seed was chosen
    for (a build that spends the library's random numbers differently)."""
    fault = check(rows[0]["attempt_list"])
    if not fault:
        return ""
    return (f" **This run's `--jobs 1` run does not have it any more ({fault}): delete the"
            " batch's `.seed-*.json` verdicts in the work directory to choose the seed again.**")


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


def independent_processes(ica_batch, count, max_components, cores):
    """The machine's limit: one --jobs 1 process per input, at most one per core at a time."""
    return (f"seq 1 {count} | {{peak}} xargs -P {cores} -I @ sh -c "
            f"\"printf '@ @ 1 {max_components} 20\\\\n' | {ica_batch} --jobs 1 > /dev/null\"")


def tanh_effect(build, first, last, runs, files):
    """bench/tanh_effect on the inputs, with the other BLAS: the programs' tanh against the C
    library's."""
    text = run([os.path.join(build, "tanh_effect"), str(first), str(last), str(runs), *files],
               env=blas_environment(BLASES[1][0]))
    numbers = {"text": text.strip()}
    patterns = {
        r"searches stopping at another count: (\d+)": ("other_stops",),
        r"other iteration counts: (\d+) of (\d+); iterations in all: (\d+) with the C "
        r"library's tanh, (\d+) with ours": ("other_iterations", "attempts", "c_iterations",
                                            "our_iterations"),
        r"A (\S+), S (\S+)$": ("a_difference", "s_difference"),
        r": (\S+) s with the C library's tanh, (\S+) s with ours, (\S+)x": (
            "c_seconds", "our_seconds", "speedup"),
    }
    for line in text.splitlines():
        for pattern, keys in patterns.items():
            found = re.search(pattern, line)
            if found:
                numbers.update((key, float(value)) for key, value in zip(keys, found.groups()))
    return numbers


def fit_table(rows):
    """The programs' one attempt against the Python libraries' fits, each with its reading."""
    lines = ["| command | BLAS | time (s) | reading (s) | fitting (s) | peak resident (MiB) |",
             "|---|---|---|---|---|---|"]
    for row in rows:
        reading = f"{row['reading']:.2f}" if "reading" in row else "—"
        fitting = f"{row['fitting']:.2f}" if "fitting" in row else "—"
        lines.append(f"| {row['name']} | {row['blas']} | {row['mean']:.3f} | {reading} "
                     f"| {fitting} | {row['peak'] / 1024:.0f} |")
    return "\n".join(lines)


def tanh_table(rows):
    lines = ["| inputs | search | searches stopping at another count | attempts with other "
             "iteration counts | iterations, C library's tanh / ours | largest difference of A, "
             "of S | one attempt, C library's tanh / ours (s) | speedup |",
             "|---|---|---|---|---|---|---|---|"]
    for label, search, row in rows:
        timed = (f"{row['c_seconds']:.3f} / {row['our_seconds']:.3f} | **{row['speedup']:.2f}x**"
                 if "speedup" in row else "— | —")
        lines.append(f"| {label} | {search} | {row['other_stops']:.0f} | "
                     f"{row['other_iterations']:.0f} of {row['attempts']:.0f} | "
                     f"{row['c_iterations']:.0f} / {row['our_iterations']:.0f} | "
                     f"{row['a_difference']:.2g}, {row['s_difference']:.2g} | {timed} |")
    return "\n".join(lines)


def inputs_of(directory, count):
    return [os.path.join(directory, f"X_{i}.txt") for i in range(1, count + 1)]


def tanh_rows(build, work, ica_batch, runs, cores, batches, eeg):
    """The programs' tanh against the C library's on the examples and the searches of the batches
    [(label, directory, input count, last count)], and one attempt of each shape of
    ATTEMPT_SHAPES and of the input in `eeg`, timed with both side by side in one process; the
    programs against scikit-learn and MNE-Python on the shapes of ATTEMPT_SHAPES."""
    examples = os.path.join(HERE, "..", "examples")
    searches = [("the examples X_1 to X_3", "1..4",
                 tanh_effect(build, 1, 4, 0, inputs_of(examples, 3)))]
    searches += [(label, f"1..{last}", tanh_effect(build, 1, last, 0, inputs_of(directory, count)))
                 for label, directory, count, last in batches]
    attempt_effects = []
    attempt_rows = []
    for slug, rows_count, columns, seed, components, meaning in ATTEMPT_SHAPES:
        directory = os.path.join(work, slug)
        make_batch(directory, 1, rows_count, columns, seed)
        effect = tanh_effect(build, components, components, 5, inputs_of(directory, 1))
        attempt_effects.append((f"one input of {rows_count} x {columns} ({meaning})",
                                f"{components}", effect))
        one_fit = answers_line(1, 1, components, components)
        # The other BLAS, as a normal install runs it; the Python libraries with its threads on
        # every core, as their users run them.
        blas = BLASES[1][0]
        shape_rows = [time_command(directory, "attempt", f"ica_batch, one attempt of {components}",
                                   f"{one_fit} | {{peak}} {ica_batch} > console.txt", runs, 1,
                                   blas=blas)]
        for library, label in (("sklearn", "scikit-learn FastICA"), ("mne", "MNE-Python ICA")):
            row = time_command(directory, library, f"{label} (BLAS threads on every core)",
                               f"{{peak}} {PYTHON} {ICA_FIT} X_1.txt {components} {library} "
                               "> fit.txt", runs, cores, blas=blas, blas_threads=None)
            with open(os.path.join(row["directory"], "fit.txt")) as source:
                row.update((key, float(value)) for key, value in
                           (line.split() for line in source if line.strip()))
            shape_rows.append(row)
        shutil.rmtree(os.path.join(directory, "runs"))
        attempt_rows.append((slug, rows_count, columns, components, shape_rows))
    eeg_effect = tanh_effect(build, EEG_ROWS, EEG_ROWS, 1, inputs_of(eeg, 1))
    attempt_effects.append((f"one input of {EEG_ROWS} x {EEG_COLUMNS}", f"{EEG_ROWS}", eeg_effect))
    return searches, attempt_effects, attempt_rows


def earlier_ratios(rows, cores):
    """[(where, the earlier version's time over ours)] of the all-core runs on the disk and in
    TMPFS, with the reference BLAS; none without an earlier build."""
    if not EARLIER_BUILD:
        return []
    ours = f"ica_batch (all {cores} cores)"
    earlier = f"{EARLIER_VERSION}'s {ours}"
    return [(where, by_name(rows, earlier + suffix)["mean"] / by_name(rows, ours + suffix)["mean"])
            for where, suffix in (("", ""), (f", directory in {TMPFS}",
                                             f", directory in {TMPFS}"))]


def check_mark(met):
    return "yes" if met else "**no**"


def main():
    started = time.monotonic()
    load_at_start = os.getloadavg()[0]
    build, work, results_file = (os.path.abspath(a) for a in sys.argv[1:4])
    runs = int(sys.argv[4]) if len(sys.argv) > 4 else 2
    cores = len(os.sched_getaffinity(0))
    ica_batch = os.path.join(build, "ica_batch")
    for label, directory in BLASES:
        if not os.path.exists(os.path.join(directory, "libblas.so.3")):
            sys.exit(f"no libblas.so.3 in {directory} ({label}); install it or name another")
    blases = "; ".join(f"{label}: `{blas_description(label)}`" for label, _ in BLASES)
    os.makedirs(work, exist_ok=True)

    # 1. Many small inputs: scheduling overhead, so a seed whose batch has no slow attempt.
    answers = answers_line(1, 3000, 3)
    small, small_verdict = verified_batch(work, "small", 3000, 3, 300, SMALL_SEEDS,
                                          no_slow_attempt, ica_batch, answers)
    # The earlier version's results differ in the last digits (another tanh): not compared.
    earlier = os.path.join(EARLIER_BUILD, "ica_batch") if EARLIER_BUILD else None
    earlier_commands = [
        ("earlier-default", f"{EARLIER_VERSION}'s ica_batch (all {cores} cores)",
         f"{answers} | {{peak}} {earlier} > console.txt", cores, False),
        ("earlier-tmpfs-default",
         f"{EARLIER_VERSION}'s ica_batch (all {cores} cores), directory in {TMPFS}",
         f"{answers} | {{peak}} {earlier} > console.txt", cores, False, TMPFS)] if earlier else []
    small_rows = measure_shape(small, ica_batch, answers, max(runs, SMALL_RUNS), cores, extra=[
        ("tmpfs-jobs-1", f"ica_batch --jobs 1, directory in {TMPFS}",
         f"{answers} | {{peak}} {ica_batch} --jobs 1 > console.txt", 1, True, TMPFS),
        ("tmpfs-default", f"ica_batch (all {cores} cores), directory in {TMPFS}",
         f"{answers} | {{peak}} {ica_batch} > console.txt", cores, True, TMPFS),
        *earlier_commands])

    # 2. A few attempts that run to the library's iteration cap.
    answers = answers_line(1, 600, 6)
    slow, slow_verdict = verified_batch(work, "slow", 600, 6, 3000, SLOW_SEEDS,
                                        a_few_slow_attempts, ica_batch, answers)
    slow_rows = measure_shape(slow, ica_batch, answers, runs, cores, sequential_runs=1)

    # 3. Well-behaved large inputs, against independent processes.
    answers = answers_line(1, 16, 8)
    medium, medium_verdict = verified_batch(work, "medium", 16, 8, 40000, MEDIUM_SEEDS,
                                            well_behaved, ica_batch, answers)
    medium_rows = measure_shape(medium, ica_batch, answers, runs, cores, extra=[
        ("independent", f"{cores} independent --jobs 1 processes (xargs -P {cores})",
         independent_processes(ica_batch, 16, 8, cores), cores, False)])

    answers = answers_line(1, 32, 8)
    batch, batch_verdict = verified_batch(work, "batch", 32, 8, 100000, BATCH_SEEDS, well_behaved,
                                          ica_batch, answers)
    batch_rows = measure_shape(batch, ica_batch, answers, runs, cores, extra=[
        ("independent", f"{cores} independent --jobs 1 processes (xargs -P {cores})",
         independent_processes(ica_batch, 32, 8, cores), cores, False),
        ("sklearn-1", "scikit-learn, sequential",
         f"{{peak}} {PYTHON} {SEARCH} . 1 32 8 1 > /dev/null", 1, False),
        ("sklearn-joblib", f"scikit-learn + joblib ({cores} processes)",
         f"{{peak}} {PYTHON} {SEARCH} . 1 32 8 {cores} > /dev/null", cores, False),
        *[(f"limited-{limit}", f"ica_batch --jobs 8 --memory-limit={limit}M, inputs 1 to 8",
           f"{answers_line(1, 8, 8)} | {{peak}} {ica_batch} --jobs 8 --memory-limit={limit}M "
           "> console.txt", 8, False) for limit in TIGHT_LIMITS_MIB]])

    # The single input of the scikit-learn comparison and of the own-time split.
    answers = answers_line(1, 1, 16)
    single = os.path.join(work, "single")
    make_batch(single, 1, 16, 100000, 2)
    single_rows = measure_shape(single, ica_batch, answers, runs, cores, extra=[
        ("sklearn-1", "scikit-learn, sequential",
         f"{{peak}} {PYTHON} {SEARCH} . 1 1 16 1 > /dev/null", 1, False)])
    own_time = run([os.path.join(build, "own_time"), os.path.join(single, "X_1.txt"), "1", "16"])

    # 4. One large input, with and without a memory limit.
    large = os.path.join(work, "large")
    make_batch(large, 1, 16, 250000, 3)
    large_rows = measure_shape(large, ica_batch, answers, runs, cores, extra=[
        ("limited", f"ica_batch --memory-limit={MEMORY_LIMIT}",
         f"{answers} | {{peak}} {ica_batch} --memory-limit={MEMORY_LIMIT} > console.txt", cores,
         True)])

    # 5. EEG-sized work: 32 channels of two minutes at 256 Hz, then 64 channels of about an hour.
    eeg_small = os.path.join(work, "eeg-small")
    make_batch(eeg_small, 1, 32, 30720, 4)
    answers = answers_line(1, 1, 32)
    eeg_small_rows = measure_shape(eeg_small, ica_batch, answers, runs, cores, extra=[
        ("attempt-28", "one attempt of 28 components, --jobs 1",
         f"{answers_line(1, 1, 28, 28)} | {{peak}} {ica_batch} --jobs 1 > console.txt", 1,
         False)])
    eeg = os.path.join(work, "eeg")
    make_batch(eeg, 1, EEG_ROWS, EEG_COLUMNS, 5)
    answers = answers_line(1, 1, EEG_ROWS, EEG_ROWS)
    eeg_rows = []
    for blas, _ in BLASES:
        eeg_rows.append(time_command(eeg, "default", f"ica_batch (all {cores} cores)",
                                     f"{answers} | {{peak}} {ica_batch} > console.txt", 1, cores,
                                     blas=blas))
        # As their users run them: the BLAS with its default threads, every core.
        for library, label in (("sklearn", "scikit-learn FastICA"), ("mne", "MNE-Python ICA")):
            row = time_command(eeg, library, f"{label} (BLAS threads on every core)",
                               f"{{peak}} {PYTHON} {ICA_FIT} X_1.txt {EEG_ROWS} {library} > fit.txt",
                               1, cores, blas=blas, blas_threads=None)
            with open(os.path.join(row["directory"], "fit.txt")) as source:
                row.update((key, float(value)) for key, value in
                           (line.split() for line in source if line.strip()))
            eeg_rows.append(row)
    eeg_reading = run([os.path.join(build, "read_time"), os.path.join(eeg, "X_1.txt"), "3"])
    shutil.rmtree(os.path.join(eeg, "runs"))

    # 6. The separation's tanh.
    searches, attempt_effects, attempt_rows = tanh_rows(
        build, work, ica_batch, runs, cores,
        [("3000 inputs of 3 x 300", small, 3000, 3), ("600 inputs of 6 x 3000", slow, 600, 6),
         ("16 inputs of 8 x 40000", medium, 16, 8), ("32 inputs of 8 x 100000", batch, 32, 8),
         ("one input of 16 x 100000", single, 1, 16), ("one input of 32 x 30720", eeg_small, 1, 32)],
        eeg)

    micro = micro_benchmarks(build)

    all_cores = "ica_batch (all"

    def time_of(rows, start):
        return by_name(rows, start)["mean"]

    def speedup(rows):
        return rows[0]["mean"] / time_of(rows, all_cores)

    slow_note, slow_bound = attempts_note(slow_rows, cores)
    slow_to_bound = time_of(slow_rows, all_cores) / slow_bound
    medium_limit = time_of(medium_rows, f"{cores} independent")
    batch_limit = time_of(batch_rows, f"{cores} independent")
    batch_fraction = batch_limit / time_of(batch_rows, all_cores)
    sklearn_ratio = time_of(batch_rows, "scikit-learn, seq") / time_of(batch_rows, all_cores)
    joblib_ratio = time_of(batch_rows, "scikit-learn + joblib") / time_of(batch_rows, all_cores)
    limited_peak_mib = by_name(large_rows, "ica_batch --memory-limit")["peak"] / 1024
    memory_measured = (f"{limited_peak_mib:.0f} MiB, {limited_peak_mib / MEMORY_LIMIT_MIB:.2f}"
                       " of the limit")
    tight_peaks_mib = [
        (limit, by_name(batch_rows, f"ica_batch --jobs 8 --memory-limit={limit}M")["peak"] / 1024)
        for limit in TIGHT_LIMITS_MIB]
    every_shape = (small_rows, slow_rows, medium_rows, batch_rows, single_rows, large_rows,
                   eeg_small_rows, eeg_rows)
    compared = [r for rows in every_shape for r in rows if "same" in r]
    different = [f"{r['name']} ({r['blas']})" for r in compared if r["same"]]
    identical = f"{len(compared) - len(different)} of {len(compared)} runs"
    if different:
        identical += ": " + ", ".join(different) + " differ"
    tmpfs_speedup = (time_of(small_rows, "ica_batch --jobs 1, directory in") /
                     time_of(small_rows, f"ica_batch (all {cores} cores), directory in"))
    targets = [
        # On the disk its file system makes the directory changes one at a time.
        ("3000 inputs of 3 x 300", "all cores at least 4x faster than `--jobs 1`",
         f"{speedup(small_rows):.2f}x", check_mark(speedup(small_rows) >= 4)),
        (f"3000 inputs of 3 x 300, directory in {TMPFS}",
         "all cores at least 5x faster than `--jobs 1` there",
         f"{tmpfs_speedup:.2f}x", check_mark(tmpfs_speedup >= 5)),
        *[(f"3000 inputs of 3 x 300{where}",
           f"all cores no slower than {EARLIER_VERSION}'s all cores",
           f"{EARLIER_VERSION} takes {ratio:.2f}x our time", check_mark(ratio >= 1))
          for where, ratio in earlier_ratios(small_rows, cores)],
        ("600 inputs of 6 x 3000, slow attempts", "all cores within 1.3x the bound",
         f"{slow_to_bound:.3f}x the bound ({slow_bound:.2f} s)", check_mark(slow_to_bound <= 1.3)),
        ("16 inputs of 8 x 40000", "all cores at least 8.5x faster than `--jobs 1`",
         f"{speedup(medium_rows):.2f}x", check_mark(speedup(medium_rows) >= 8.5)),
        ("32 inputs of 8 x 100000", "all cores at least 0.85 of the machine's limit",
         f"{batch_fraction:.3f}", check_mark(batch_fraction >= 0.85)),
        ("32 inputs of 8 x 100000", "all cores at least 8x faster than `--jobs 1`",
         f"{speedup(batch_rows):.2f}x", check_mark(speedup(batch_rows) >= 8)),
        ("32 inputs of 8 x 100000", "sequential scikit-learn at least 3x slower than all cores",
         f"{sklearn_ratio:.2f}x", check_mark(sklearn_ratio >= 3)),
        ("32 inputs of 8 x 100000", "(stretch) scikit-learn with joblib not faster than all cores",
         f"{joblib_ratio:.2f}x", check_mark(joblib_ratio >= 1)),
        ("one input of 16 x 100000", "all cores at least 3x faster than `--jobs 1`",
         f"{speedup(single_rows):.2f}x", check_mark(speedup(single_rows) >= 3)),
        ("one input of 16 x 250000",
         f"`--memory-limit={MEMORY_LIMIT}`: peak resident within the limit", memory_measured,
         check_mark(limited_peak_mib <= MEMORY_LIMIT_MIB)),
        *[("8 inputs of 8 x 100000, `--jobs 8`",
           f"`--memory-limit={limit}M`: peak resident within {TIGHT_LIMIT_SLACK:.1f}x the limit",
           f"{peak:.0f} MiB, {peak / limit:.2f} of the limit",
           check_mark(peak <= TIGHT_LIMIT_SLACK * limit)) for limit, peak in tight_peaks_mib],
        ("every batch", "parallel output byte for byte that of `--jobs 1`", identical,
         check_mark(not different)),
    ]
    other = BLASES[1][0]
    attempt_ratio = blas_ratio(eeg_small_rows, by_name(eeg_small_rows, "one attempt", other))
    slowest_ratio, slowest_row = slowest_blas_ratio(*every_shape)
    eeg_ours = by_name(eeg_rows, all_cores, other)
    eeg_mne = by_name(eeg_rows, "MNE", other)
    mne_ratio = eeg_mne["mean"] / eeg_ours["mean"]
    reader_ratio = next(float(line.rstrip(" |").rsplit("|", 1)[1]) for line in
                        eeg_reading.splitlines() if line.startswith("| the matrix reader"))
    targets += [
        (f"one input of {EEG_ROWS} x {EEG_COLUMNS}",
         "the matrix reader within 2x the disk's read of the file",
         f"{reader_ratio:.2f}x", check_mark(reader_ratio <= 2)),
        ("one input of 32 x 30720",
         f"one attempt of 28 components at least 1.4x faster with {other} than with the "
         "reference BLAS", f"{attempt_ratio:.2f}x", check_mark(attempt_ratio >= 1.4)),
        ("every batch", f"no command slower with {other} (within 5%, the noise of a run)",
         f"slowest: {slowest_ratio:.2f}x ({slowest_row})", check_mark(slowest_ratio >= 0.95)),
        (f"one input of {EEG_ROWS} x {EEG_COLUMNS}",
         f"all cores with {other} at least as fast as MNE-Python's ICA with {other}",
         f"MNE takes {mne_ratio:.2f}x our time", check_mark(mne_ratio >= 1)),
    ]
    other_stops = sum(row["other_stops"] for _, _, row in searches + attempt_effects)
    targets += [(label.replace("one input of", "one attempt on"),
                 f"at least {TANH_SPEEDUP}x faster with the programs' tanh than with the C "
                 "library's", f"{row['speedup']:.2f}x", check_mark(row["speedup"] >= TANH_SPEEDUP))
                for label, _, row in attempt_effects]
    targets.append(("the examples and every batch", "no search stops at another count with the "
                    "programs' tanh", f"{other_stops:.0f} searches", check_mark(other_stops == 0)))
    _, fit_rows, fit_columns, fit_components, fit_shape_rows = attempt_rows[0]
    our_fit = fit_shape_rows[0]["mean"]
    mne_fit = by_name(fit_shape_rows, "MNE", BLASES[1][0])
    mne_fit_ratio = (mne_fit["reading"] + mne_fit["fitting"]) / our_fit
    targets.append((f"one input of {fit_rows} x {fit_columns}",
                    f"(beyond) one fit of {fit_components} components, read included, no slower "
                    "than MNE-Python's read and fit", f"MNE takes {mne_fit_ratio:.2f}x our time",
                    check_mark(mne_fit_ratio >= 1)))
    attempt_tables = "\n\n".join(
        f"### One attempt of {components} components on {rows_count} x {columns}\n\n"
        f"{fit_table(shape_rows)}" for _, rows_count, columns, components, shape_rows in attempt_rows)
    tanh_details = "\n\n".join(f"{label}, search {search}:\n\n```\n{row['text']}\n```"
                                for label, search, row in attempt_effects)
    earlier_note = "".join(f" {EARLIER_VERSION}'s ica_batch takes **{ratio:.2f}x** our all-core "
                           f"time{where or ' on the disk'}."
                           for where, ratio in earlier_ratios(small_rows, cores))
    if earlier_note:
        earlier_note = (f"\n\nThe rows of {EARLIER_VERSION} run its own build "
                        "(bench/earlier_build.sh) on the same inputs; its results are not "
                        "compared, as its tanh is the C library's." + earlier_note)
    target_table = "\n".join(["| batch | target | measured | met |", "|---|---|---|---|"] +
                              [f"| {' | '.join(target)} |" for target in targets])
    slow_attempts = "; ".join(map(describe, slow_rows[0]["attempts"]["slow"])) or "none"

    cpu = next((line.split(":", 1)[1].strip() for line in open("/proc/cpuinfo")
                if line.startswith("model name")), platform.processor())
    minutes = (time.monotonic() - started) / 60
    text = f"""# Benchmark results

Last run: {datetime.datetime.now(datetime.timezone.utc):%Y-%m-%d %H:%M} UTC on {cores} cores
({cpu}); every command with each BLAS, the same binaries loading it through LD_LIBRARY_PATH
({blases}); {runs} runs per command (hyperfine, each in a directory of the inputs alone, after a
`sync`), {max(runs, SMALL_RUNS)} of the many small inputs, except the `--jobs 1` run of the
slow-attempt batch and the commands on the {EEG_ROWS}-channel input, which run once. The whole run took {minutes:.0f}
minutes; the load average was {load_at_start:.2f} at its start and {os.getloadavg()[0]:.2f} at its
end (other work on the machine shows in the parallel rows first). Written by `make bench`
(bench/compare.py); every figure below comes from that one run.

"Reference BLAS time over this" is the time of the same command with the reference BLAS over
its time with the BLAS of the row: above 1, that BLAS is faster. The programs run one BLAS thread
per worker (they set it); scikit-learn runs one too, except on the {EEG_ROWS}-channel input.
Speedup is the `--jobs 1` time (of the same BLAS) over the command's time; efficiency is the speedup over the
{cores} cores (for the commands that use them all); peak resident is that of the largest single
process (GNU time, `%M`). Every parallel `ica_batch` run is compared with the `--jobs 1` run,
console and result files byte for byte ("output"). The attempts are timed in one more `--jobs 1`
run of each batch, from its console (bench/attempt_times.py), apart from the timed runs; the bound
of a batch is max(longest attempt, `--jobs 1` time / {cores}), which no scheduler can beat.

## Targets

{target_table}

## 1. Many small inputs: 3000 inputs of 3 x 300 (search 1..3, tanh)

This batch measures the scheduling overhead. Seed {small_verdict["seed"]}, checked when made: no
attempt of its `--jobs 1` run takes over {SMALL_ATTEMPT_LIMIT} s (one that runs to the library's
iteration cap takes seconds here, and most seeds give a few).{property_note(small_rows, no_slow_attempt)}

{table(small_rows, cores)}

{attempts_note(small_rows, cores)[0]}.

Each input creates a log and two partial results and renames the results into place: five
changes to one directory, which the disk's file system makes one at a time whatever the number
of threads, and which bound the all-core run on the disk. The last two rows run the same batch in a directory in {TMPFS}, in memory, where
those changes cost little: there all cores are **{tmpfs_speedup:.2f}x** faster than `--jobs 1`.{earlier_note}

## 2. Slow attempts: 600 inputs of 6 x 3000 (search 1..6, tanh)

Seed {slow_verdict["seed"]}, checked when made: at least two attempts of its `--jobs 1` run take
{SLOW_ATTEMPT_FACTOR}x the median attempt or more (they run to the library's iteration cap). They
are timed in the batch itself: an input run alone starts from another state of the library's
random generator, and the same count is then not slow.{property_note(slow_rows, a_few_slow_attempts)}

{table(slow_rows, cores)}

- slow attempts of this run: {slow_attempts}.
- {slow_note}; all cores take **{slow_to_bound:.2f}x** the bound (target at most 1.3).

## 3. Well-behaved large inputs

The machine's limit is {cores} independent `ica_batch --jobs 1` processes, one per input, at most
one per core at a time (`xargs -P {cores}`); each starts from the library's fixed random state,
so their results differ from the batch's and are not compared.

### 16 inputs of 8 x 40000 (search 1..8, tanh)

Seed {medium_verdict["seed"]}, checked when made: no attempt of its `--jobs 1` run takes more
than 1/{WELL_BEHAVED_SHARE} of all its separations.{property_note(medium_rows, well_behaved)}

{table(medium_rows, cores)}

- all cores: **{speedup(medium_rows):.2f}x** faster than `--jobs 1` (target at least 8.5); the
  machine's limit: {medium_limit:.2f} s, {medium_rows[0]["mean"] / medium_limit:.2f}x.
- {attempts_note(medium_rows, cores)[0]}.

### 32 inputs of 8 x 100000 (search 1..8, tanh)

Seed {batch_verdict["seed"]}, checked as the batch above.{property_note(batch_rows, well_behaved)}

{table(batch_rows, cores)}

- the machine's limit: {batch_limit:.2f} s, **{batch_rows[0]["mean"] / batch_limit:.2f}x**
  faster than `--jobs 1`; all cores reach **{batch_fraction:.2f}** of it (limit time / all-core
  time, target at least 0.85).
- `--jobs 1` / all cores: **{speedup(batch_rows):.2f}** (target at least 8)
- sequential scikit-learn / all cores: **{sklearn_ratio:.2f}** (target at least 3)
- scikit-learn with joblib / all cores: **{joblib_ratio:.2f}** (stretch goal: at least 1); its
  workers are separate processes, each of about the peak shown.
- {attempts_note(batch_rows, cores)[0]}.

## One input of 16 x 100000 (search 1..16, tanh)

{table(single_rows, cores)}

- `--jobs 1` / all cores: **{speedup(single_rows):.2f}** (target at least 3)
- {attempts_note(single_rows, cores)[0]}.

### Our own time in the sequential processing of this input (bench/own_time)

```
{own_time.strip()}
```

## 4. One large input under a memory limit: 16 x 250000 (search 1..16, tanh)

{table(large_rows, cores)}

- `--memory-limit={MEMORY_LIMIT}` ({MEMORY_LIMIT_MIB} MiB): {memory_measured}.
- {attempts_note(large_rows, cores)[0]}.

## 5. EEG-sized work

### One input of 32 x 30720 (32 channels, two minutes at 256 Hz; search 1..32, tanh)

{table(eeg_small_rows, cores)}

- one attempt of 28 components: **{attempt_ratio:.2f}x** faster with {other} (target at least 1.4).
- {attempts_note(eeg_small_rows, cores)[0]}.

### One input of {EEG_ROWS} x {EEG_COLUMNS} (64 channels, about an hour at 256 Hz; {EEG_ROWS} components, tanh)

One separation at the full count, which reproduces the input: a search from 30 up would take
about 35 such attempts (an hour and more with the reference BLAS), beyond the time of a bench
run. scikit-learn and MNE-Python fit the same number of components on the same data (bench/ica_fit.py:
symmetric approach, logcosh, tolerance 1e-4; MNE whitens with its own PCA, as EEG users run it),
with the BLAS's threads on every core, as they run by default; their reading of the text (NumPy)
and their fitting are timed apart in the same run.

{eeg_table(eeg_rows)}

- all cores with {other}: **{eeg_ours['mean']:.2f} s**; MNE-Python's ICA with {other} takes
  **{mne_ratio:.2f}x** that.
- the programs' reading of this input (bench/read_time, the file in the page cache after the
  first read; over the disk's own read of the bytes):

{eeg_reading.strip()}

## 6. The separation's tanh

The library calls tanh once for every sample of every component in every iteration, through its
procedure linkage table; the programs export their own (core/search/hyperbolic_tangent.h: within
0.51 ulp, where the C library's is 2.1 ulp off at worst), which takes those calls. bench/tanh_effect
runs each search of the rows below twice in one process, with the C library's tanh and with
ours, both from the library's initial generator state, and compares where each stops, the
library's iterations in every attempt, and A and S where both stop at one count (the largest
difference over the largest magnitude of the matrix, at full precision). With a count, the last
rows time that attempt with both, side by side, five times (once on {EEG_ROWS} x {EEG_COLUMNS}),
with one {BLASES[1][0]} thread; the medians and their ratio.

{tanh_table(searches + attempt_effects)}

The EEG shapes are mixtures of bench/make_batch.py of those shapes (seeds
{", ".join(str(seed) for *_, seed, _, _ in ATTEMPT_SHAPES)}), not recordings. The programs against scikit-learn
and MNE-Python on them, with {BLASES[1][0]}: the programs' whole process (reading, the one
attempt, the check and the writing of A and S), the Python libraries' reading and fitting as they
time them (bench/ica_fit.py, as above), {runs} runs each:

{attempt_tables}

{tanh_details}

## Reader, writer and check against their baselines (Google Benchmark, 16 x 100000)

{micro}
"""
    with open(results_file, "w") as out:
        out.write(text)
    print(text)


if __name__ == "__main__":
    main()
