#!/bin/sh
# Builds the programs of an earlier commit into a directory of their own, once, for the
# benchmark to time beside the current build.
# Usage: earlier_build.sh COMMIT DIRECTORY
set -eu
commit=$1
directory=$2
if [ -x "$directory/build/ica_batch" ] && [ "$(cat "$directory/commit" 2>/dev/null)" = "$commit" ]; then
  exit 0
fi
rm -rf "$directory"
mkdir -p "$directory/source"
git archive "$commit" | tar -x -C "$directory/source"
cmake -S "$directory/source" -B "$directory/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DICA_BUILD_TESTS=OFF > "$directory/cmake.log"
cmake --build "$directory/build" -j "${JOBS:-2}" --target ica_batch > "$directory/build.log"
echo "$commit" > "$directory/commit"
