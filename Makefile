# The two commands of the README, `make run` and `make test`, and `make run-grid` for the grid
# program. All install what is missing first.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE_RUN = $(BUILD)/example-run

.PHONY: all setup build run run-grid test clean bench

all: build

setup:
	@sh scripts/setup.sh

build: setup
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

# A scratch copy of the examples, so the shipped files stay as they are.
run: build
	rm -rf $(EXAMPLE_RUN)
	mkdir -p $(EXAMPLE_RUN)
	cp examples/X_*.txt $(EXAMPLE_RUN)/
	cd $(EXAMPLE_RUN) && ../ica_batch

run-grid: build
	rm -rf $(EXAMPLE_RUN)
	mkdir -p $(EXAMPLE_RUN)
	cp examples/X_*.txt $(EXAMPLE_RUN)/
	cd $(EXAMPLE_RUN) && ../ica_coord_batch

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)

# The benchmarks: their own packages, their own build directory, one run of the comparison.
BENCH_BUILD ?= build-bench
BENCH_WORK ?= /tmp/ica-bench
bench: setup
	@sh scripts/setup_bench.sh
	cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DICA_BUILD_BENCH=ON -DICA_BUILD_TESTS=OFF
	cmake --build $(BENCH_BUILD) -j $(JOBS)
	/usr/bin/python3 bench/compare.py $(BENCH_BUILD) $(BENCH_WORK) bench/RESULTS.md
