# The two commands of the README, `make run` and `make test`, `make run-grid` for the grid
# program, `make run-cocktail`, a demo to listen to: two voices and a hum mixed into three
# microphones and separated again (scripts/cocktail.sh), and `make run-eeg`, EEG recordings
# cleaned of their blinks (scripts/eeg.sh). All install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE_RUN = $(BUILD)/example-run

.PHONY: all setup build run run-grid run-cocktail run-eeg test clean scale-out-check bench bench-build
.PHONY: style-check test-unprivileged

all: build

setup:
	@sh scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
	cmake --build $(BUILD) -j $(JOBS)

# A scratch copy of the examples, so the shipped files stay as they are. The answers are given as
# options, so nothing is asked and the command line make prints can be run again as it stands;
# the summary then tells where each search stopped.
EXAMPLE_ANSWERS = --start-index=1 --end-index=3 --min-components=1 --max-components=4 \
  --nonlinearity=tanh
EXAMPLE_GRID_ANSWERS = --start-index=1 --end-index=2 --start-coord=0 --end-coord=1 \
  --min-components=1 --max-components=4 --nonlinearity=tanh

run: build
	@rm -rf $(EXAMPLE_RUN) && mkdir -p $(EXAMPLE_RUN) && cp examples/X_*.txt $(EXAMPLE_RUN)/
	$(BUILD)/ica_batch -C $(EXAMPLE_RUN) $(EXAMPLE_ANSWERS)
	$(BUILD)/ica_summary -C $(EXAMPLE_RUN)

run-grid: build
	@rm -rf $(EXAMPLE_RUN) && mkdir -p $(EXAMPLE_RUN) && cp examples/X_*.txt $(EXAMPLE_RUN)/
	$(BUILD)/ica_coord_batch -C $(EXAMPLE_RUN) $(EXAMPLE_GRID_ANSWERS)
	$(BUILD)/ica_summary -C $(EXAMPLE_RUN)

# EEG recordings of a few subjects, generated with blinks, hum and a pulse and written as EDF,
# taken to cleaned EDF without their blinks (scripts/eeg.sh); made anew in $(BUILD)/eeg/.
run-eeg: build
	sh scripts/eeg.sh $(BUILD)

# Made anew in $(BUILD)/cocktail/ each time; espeak-ng speaks, sox hums, mixes and splits.
run-cocktail: build
	@sh scripts/setup.sh espeak-ng sox
	sh scripts/cocktail.sh $(BUILD)

# MNE-Python reads what the recording formats write, in the tests that check the other side.
test: build
	@sh scripts/setup.sh python3-mne
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The habits CI holds (scripts/style_check.sh): formatting, clang-tidy, shellcheck and the
# width of every --help.
style-check: build
	@sh scripts/setup.sh clang-format clang-tidy shellcheck
	JOBS=$(JOBS) sh scripts/style_check.sh $(BUILD)

# The tests that skip themselves as root, run as nobody (scripts/unprivileged_tests.sh).
test-unprivileged: build
	sh scripts/unprivileged_tests.sh $(BUILD)

# CI extras: install tree, manual page lint, Debian package with lintian, run from the package.
.PHONY: package-check
package-check: build
	sh scripts/package_check.sh $(BUILD)

# The GNU parallel recipe and the Slurm job array of contrib/, each checked against a
# sequential run; the Slurm check starts and stops a one-node cluster of its own (needs root).
scale-out-check: build
	@sh scripts/setup.sh parallel slurm-wlm munge
	bash contrib/tests/check_array_split.sh
	bash contrib/tests/check_parallel.sh $(BUILD)
	bash contrib/tests/check_slurm.sh $(BUILD)

clean:
	rm -rf $(BUILD)

# The hardening checks: the test suite under AddressSanitizer and UndefinedBehaviorSanitizer (in
# build-sanitize/), bounded fuzz runs of the matrix, .npy, biosignal, BrainVision and EEGLAB
# readers (build-fuzz/, FUZZ_SECONDS=60 in all) and valgrind memcheck of an end-to-end run of each
# batch program. See scripts/hardening.sh.
.PHONY: setup-hardening test-sanitize fuzz memcheck

setup-hardening:
	@sh scripts/setup.sh clang libclang-rt-dev valgrind

test-sanitize: setup-hardening
	JOBS=$(JOBS) sh scripts/hardening.sh sanitize

fuzz: setup-hardening
	JOBS=$(JOBS) sh scripts/hardening.sh fuzz

memcheck: build setup-hardening
	BUILD=$(BUILD) sh scripts/hardening.sh memcheck

# The benchmarks: their own packages, their own build directory, one run of the comparison
# (BENCH_RUNS hyperfine runs per command; the batches are made once in BENCH_WORK and reused).
BENCH_BUILD ?= build-bench
BENCH_WORK ?= /tmp/ica-bench
BENCH_RUNS ?= 2
# The many small inputs are timed with this commit's build too: the version before the result
# recovery and the logs written ahead. Empty, or a clone without it, leaves those rows out.
BENCH_EARLIER ?= c414057
bench: bench-build
	@sh scripts/setup.sh hyperfine time python3 python3-numpy python3-sklearn python3-joblib \
	  python3-mne libblas3 liblapack3
	if [ -n "$(BENCH_EARLIER)" ] && git cat-file -e "$(BENCH_EARLIER)^{commit}" 2>/dev/null; then \
	  JOBS=$(JOBS) sh bench/earlier_build.sh $(BENCH_EARLIER) $(BENCH_WORK)/earlier || exit 1; \
	  export EARLIER_BUILD=$(BENCH_WORK)/earlier/build EARLIER_VERSION=$(BENCH_EARLIER); \
	else echo "bench: no commit $(BENCH_EARLIER) here; its rows are left out"; fi; \
	/usr/bin/python3 bench/compare.py $(BENCH_BUILD) $(BENCH_WORK) bench/RESULTS.md $(BENCH_RUNS)

# Only builds the benchmark programs; CI does, so that they keep up with the code they time.
bench-build: setup
	@sh scripts/setup.sh libbenchmark-dev
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DICA_BUILD_BENCH=ON -DICA_BUILD_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)

# The manual pages' option entries, made anew from each program's option table, and the grid
# program's page from the index program's; a test checks that the committed pages hold what it
# makes.
.PHONY: man
man: build
	$(BUILD)/make_manual man
