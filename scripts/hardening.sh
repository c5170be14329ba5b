#!/bin/sh
# The hardening checks, each in its own build directory next to build/:
#   sanitize  the whole test suite built with AddressSanitizer and UndefinedBehaviorSanitizer
#   fuzz      bounded libFuzzer runs of the matrix, .npy, BrainVision, biosignal and EEGLAB
#             readers (FUZZ_SECONDS in all, default 60, shared between them)
#   memcheck  valgrind memcheck of an end-to-end run of each program
# Each exits non-zero when its check finds anything.
set -eu
cd "$(dirname "$0")/.."
JOBS=${JOBS:-$(nproc 2>/dev/null || echo 2)}
BUILD=${BUILD:-build}

sanitize() {
  flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
  # Instrumented, GCC's may-be-uninitialised analysis misfires inside the standard <regex> that
  # the option parser instantiates; the normal build keeps the warning.
  flags="$flags -Wno-maybe-uninitialized"
  cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS="$flags" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined"
  cmake --build build-sanitize -j "$JOBS"
  # The options reach the programs the end-to-end tests start, so a report there fails the test
  # through the program's exit status and its standard error.
  ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1 \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$JOBS"
}

fuzz() {
  cmake -S fuzz -B build-fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo
  cmake --build build-fuzz -j "$JOBS"
  # The .npy seeds are binary and made by a script; the matrix seeds are the committed texts.
  rm -rf build-fuzz/npy-seeds
  sh fuzz/make_npy_seeds.sh build-fuzz/npy-seeds
  rm -rf build-fuzz/biosignal-seeds
  sh fuzz/make_biosignal_seeds.sh build-fuzz/biosignal-seeds
  rm -rf build-fuzz/eeglab-seeds
  mkdir -p build-fuzz/eeglab-seeds
  build-fuzz/make_eeglab_seeds build-fuzz/eeglab-seeds
  # The targets run one after the other and share the time, so a run takes as long as before.
  seconds=$((${FUZZ_SECONDS:-60} / 5))
  [ "$seconds" -ge 1 ] || seconds=1
  fuzz_target parse_matrix_fuzzer fuzz/corpus fuzz/matrix.dict
  fuzz_target parse_npy_fuzzer build-fuzz/npy-seeds fuzz/npy.dict
  fuzz_target read_biosignal_fuzzer build-fuzz/biosignal-seeds fuzz/biosignal.dict
  fuzz_target parse_brainvision_fuzzer fuzz/brainvision-corpus fuzz/brainvision.dict
  # A data set written by EEGLAB's own writer is a few kilobytes.
  fuzz_target read_eeglab_fuzzer build-fuzz/eeglab-seeds fuzz/eeglab.dict 16384
}

# fuzz_target TARGET SEEDS DICTIONARY [MAX_LEN]: a bounded run of inputs of MAX_LEN bytes at most
# (default 4096); new inputs go to build-fuzz/corpus/TARGET, so the seeds stay as they are.
fuzz_target() {
  target=$1
  corpus=build-fuzz/corpus/$target
  rm -rf "$corpus"
  mkdir -p "$corpus"
  status=0
  "build-fuzz/$target" -max_total_time="$seconds" -max_len="${4:-4096}" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -dict="$3" -artifact_prefix="build-fuzz/$target-" "$corpus" "$2" \
    >"build-fuzz/$target.log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 60 "build-fuzz/$target.log"
    echo "fuzz: $target failed (status $status); the input is in build-fuzz/" >&2
    exit 1
  fi
  grep -E '^Done [0-9]+ runs' "build-fuzz/$target.log"
  grep -E 'DONE' "build-fuzz/$target.log" | tail -n 1
  seeds=$(find "$2" -mindepth 1 -maxdepth 1 | wc -l)
  grown=$(find "$corpus" -mindepth 1 -maxdepth 1 | wc -l)
  echo "fuzz: $target: $seeds seeds grew into $grown corpus files"
}

memcheck() {
  run_dir="$BUILD/memcheck-run"
  rm -rf "$run_dir"
  mkdir -p "$run_dir"
  cp examples/X_*.txt "$run_dir/"
  # Faults on the way as well: a malformed input, one in which no component can be found (rows
  # without spread: no principal direction) and a missing one.
  printf '2 3\n1 2 x\n' >"$run_dir/X_4.txt"
  printf '2 4\n1 1 1 1\n2 2 2 2\n' >"$run_dir/X_5.txt"
  memcheck_run ica_batch '1 6 1 4 20'
  memcheck_run ica_coord_batch '1 2 0 1 1 4 20'
  if ! grep -q 'no independent component found' "$run_dir/ica_batch.console"; then
    echo "memcheck: the run did not go through the refused separation" >&2
    exit 1
  fi
}

memcheck_run() {
  program=$1
  log="$program.valgrind"
  status=0
  (cd "$run_dir" && printf '%s\n' "$2" |
    valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
      --show-leak-kinds=definite "../$program" >"$program.console" 2>"$log") || status=$?
  if [ "$status" -ne 0 ] || ! grep -q 'ERROR SUMMARY: 0 errors' "$run_dir/$log" ||
    ! grep -Eq 'definitely lost: 0 bytes|All heap blocks were freed' "$run_dir/$log"; then
    cat "$run_dir/$log"
    echo "memcheck: $program failed (status $status)" >&2
    exit 1
  fi
  echo "memcheck: $program: $(grep -o 'ERROR SUMMARY: [0-9]* errors' "$run_dir/$log"), $(grep -Eo 'definitely lost: [0-9,]* bytes|All heap blocks were freed' "$run_dir/$log")"
}

case "${1:-}" in
  sanitize | fuzz | memcheck) "$1" ;;
  *)
    echo "usage: $0 sanitize|fuzz|memcheck" >&2
    exit 2
    ;;
esac
