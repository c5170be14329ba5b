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
# Against the reference BLAS, which holds no state between calls: OpenBLAS hands its work buffers
# from one caller to the next through locks of its own assembly, which ThreadSanitizer cannot see,
# so every reuse of a buffer would be reported as a race. The check is of the scheduler's threads.
lib=/usr/lib/x86_64-linux-gnu
export LD_LIBRARY_PATH="$lib/blas:$lib/lapack"
"$build/batch_tests" --gtest_filter='RunParallelBatch.*'
"$build/search_tests" --gtest_filter='StateAfterUniformDraws.*'
"$build/end_to_end_tests" --gtest_filter='ParallelBatch.*'
