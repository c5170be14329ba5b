#!/bin/sh
# The habits CI holds: the committed formatting, the agreed clang-tidy checks (.clang-tidy),
# every shell script through shellcheck, and every program's --help within 80 columns.
# Usage: sh scripts/style_check.sh BUILD, BUILD configured with compile commands (make build).
set -eu
cd "$(dirname "$0")/.."
build=${1:-build}
jobs=${JOBS:-2}
status=0
fail() {
  echo "style: $*" >&2
  status=1
}

echo "style: clang-format"
# shellcheck disable=SC2046
clang-format --dry-run --Werror $(git ls-files '*.cpp' '*.h') ||
  fail "files differ from .clang-format; run clang-format -i on them"

echo "style: clang-tidy"
[ -f "$build/compile_commands.json" ] || {
  echo "style: no $build/compile_commands.json; run make build first" >&2
  exit 1
}
# bench/ and fuzz/ have build directories of their own. The count of findings suppressed in
# the libraries' headers is left out.
findings=$(mktemp)
trap 'rm -f "$findings"' EXIT
tidy_status=0
git ls-files '*.cpp' | grep -v -e '^bench/' -e '^fuzz/' |
  xargs -P "$jobs" -n 4 clang-tidy -p "$build" --quiet >"$findings" 2>&1 || tidy_status=$?
grep -v -e '^[0-9]* warnings\{0,1\} generated\.$' "$findings" || true
[ "$tidy_status" -eq 0 ] || fail "clang-tidy reported the findings above"

echo "style: shellcheck"
# shellcheck disable=SC2046
shellcheck $(git ls-files 'scripts/*.sh' 'contrib/*.sh' 'contrib/*.sbatch' '.ci/*') ||
  fail "shellcheck reported the findings above"

echo "style: --help within 80 columns"
# Every program has its manual page, so the pages name them all.
for page in man/*.1; do
  program=$(basename "$page" .1)
  long=$("$build/$program" --help | LC_ALL=C awk 'length > 80 { print "  " $0 }')
  [ -z "$long" ] || fail "$program --help has lines over 80 columns:
$long"
done
exit "$status"
