#!/bin/sh
# The test programs whose tests show what a user without root's rights meets (a result that
# cannot be replaced, a checkpoint that cannot be read, a directory where no lock can be made),
# which skip themselves as root: run as nobody from a copy of each program, so that the build
# directory need not be open to nobody. Usage: sh scripts/unprivileged_tests.sh BUILD
set -eu
build=${1:-build}
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT
chmod 755 "$copy"
if [ "$(id -u)" -eq 0 ]; then
  as_user="runuser -u nobody --"
else
  as_user=""
fi
for program in files_tests batch_tests; do
  cp "$build/$program" "$copy/"
  chmod 755 "$copy/$program"
  # The output is kept to tell a skipped test from a passed one.
  $as_user "$copy/$program" >"$copy/output" 2>&1 || {
    cat "$copy/output"
    echo "unprivileged tests: $program failed" >&2
    exit 1
  }
  tail -n 1 "$copy/output"
  if grep '^\[  SKIPPED \]' "$copy/output"; then
    echo "unprivileged tests: a test of $program skipped itself, so it did not run" >&2
    exit 1
  fi
done
