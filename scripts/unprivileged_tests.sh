#!/bin/sh
# The tests that show what a user without root's rights meets (a result that cannot be
# replaced), which skip themselves as root: run as nobody from a copy of their program, so that
# the build directory need not be open to nobody. Usage: sh scripts/unprivileged_tests.sh BUILD
set -eu
build=${1:-build}
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
cp "$build/files_tests" "$copy/"
chmod 755 "$copy" "$copy/files_tests"
if [ "$(id -u)" -eq 0 ]; then
  as_user="runuser -u nobody --"
else
  as_user=""
fi
# The output is kept to tell a skipped test from a passed one.
$as_user "$copy/files_tests" --gtest_filter='WriteResults.*' >"$copy/output" 2>&1 || {
  cat "$copy/output"
  echo "unprivileged tests: failed" >&2
  exit 1
}
cat "$copy/output"
if grep -q '^\[  SKIPPED \]' "$copy/output"; then
  echo "unprivileged tests: a test skipped itself, so it did not run" >&2
  exit 1
fi
