#!/bin/sh
# The parallel batch under ThreadSanitizer: the byte-identity and misprediction tests, on their
# small inputs, with the scheduler and both programs built instrumented.
set -eu
cd "$(dirname "$0")/.."
build="build-tsan"
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread -fno-omit-frame-pointer" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
cmake --build "$build" -j "$jobs" --target batch_tests search_tests end_to_end_tests
# A report ends the process with its own status and shows on standard error, which the
# end-to-end comparison checks too.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66"
"$build/batch_tests" --gtest_filter='RunParallelBatch.*'
"$build/search_tests" --gtest_filter='StateAfterUniformDraws.*'
"$build/end_to_end_tests" --gtest_filter='ParallelBatch.*'
