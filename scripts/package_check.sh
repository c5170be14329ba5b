#!/bin/sh
# CI extras for a built tree: the install under a prefix, the manual pages, the Debian package
# with lintian, and the programs run from the unpacked package on the examples.
# Usage: sh scripts/package_check.sh [BUILD]  (BUILD defaults to build, built already)
set -eu
cd "$(dirname "$0")/.."
sh scripts/setup.sh dpkg-dev file lintian mandoc

build=${1:-build}
case $build in /*) ;; *) build=$(pwd)/$build ;; esac
scratch=$build/package-check
rm -rf "$scratch"
mkdir -p "$scratch"

# The programs, each installed with its manual page man/PROGRAM.1.
programs="ica_batch ica_coord_batch ica_summary ica_convert ica_plot ica_components ica_clean"

step() { echo "package-check: $*"; }
fail() {
  echo "package-check: FAILED: $*" >&2
  exit 1
}

step "cmake --install into a scratch prefix"
prefix=$scratch/prefix
cmake --install "$build" --prefix "$prefix" >/dev/null
# shellcheck disable=SC2086 # one argument per program
for file in $(printf 'bin/%s ' $programs) $(printf 'share/man/man1/%s.1.gz ' $programs) \
  share/doc/ica-batch/README.md share/doc/ica-batch/copyright share/doc/ica-batch/changelog.gz; do
  [ -f "$prefix/$file" ] || fail "cmake --install did not install $file"
done

step "mandoc -Tlint on the manual pages"
for program in $programs; do
  gzip -dc "$prefix/share/man/man1/$program.1.gz" | cmp -s - "man/$program.1" ||
    fail "the installed $program.1.gz is not man/$program.1"
done
# The index of the installed pages lets the lint resolve their references to each other.
makewhatis "$prefix/share/man"
# shellcheck disable=SC2046,SC2086 # one argument per page
if ! lint=$(mandoc -Tlint -W style -M "$prefix/share/man" $(printf 'man/%s.1 ' $programs) 2>&1) ||
  [ -n "$lint" ]; then
  echo "$lint"
  fail "mandoc reported the messages above"
fi

step "cpack: the Debian package"
cpack --config "$build/CPackConfig.cmake" -B "$scratch/deb" >"$scratch/cpack.txt" 2>&1 ||
  { cat "$scratch/cpack.txt"; fail "cpack"; }
set -- "$scratch"/deb/*.deb
if [ $# -ne 1 ] || [ ! -f "$1" ]; then fail "cpack made no single .deb"; fi
deb=$1
dpkg-deb -I "$deb" control
depends=$(dpkg-deb -f "$deb" Depends)
for library in libitpp libsndfile libmatio libbiosig; do
  case $depends in *"$library"*) ;; *) fail "Depends lacks $library: $depends" ;; esac
done
changelog_version=$(sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p' packaging/changelog)
[ "$changelog_version" = "$(dpkg-deb -f "$deb" Version)" ] ||
  fail "packaging/changelog names version $changelog_version, the package another"

step "lintian"
lintian --fail-on error "$deb" || fail "lintian reported errors"

step "the programs unpacked from the package, on the examples"
root=$scratch/root
dpkg -x "$deb" "$root"
"$root/usr/bin/ica_batch" --version | head -n 1
run_both() { # program answers: the installed and the built program on fresh copies of examples/
  for where in installed built; do
    mkdir "$scratch/$1-$where"
    cp examples/X_*.txt "$scratch/$1-$where/"
  done
  (cd "$scratch/$1-installed" && printf '%s\n\n' "$2" | "$root/usr/bin/$1" >"$scratch/$1-installed.console") ||
    fail "installed $1 exited with status $?"
  (cd "$scratch/$1-built" && printf '%s\n\n' "$2" | "$build/$1" >"$scratch/$1-built.console") ||
    fail "built $1 exited with status $?"
  diff -r "$scratch/$1-installed" "$scratch/$1-built" >/dev/null ||
    fail "installed $1 wrote other files than the built one"
  cmp -s "$scratch/$1-installed.console" "$scratch/$1-built.console" ||
    fail "installed $1 printed another console text than the built one"
}
run_both ica_batch "1 3 1 4 20"
for result in A_3.txt S_3.txt; do
  [ -s "$scratch/ica_batch-installed/$result" ] || fail "installed ica_batch wrote no $result"
done
(cd "$scratch/ica_batch-installed" && "$root/usr/bin/ica_plot" --plot=input3.svg S_3.txt X_3.txt) ||
  fail "installed ica_plot exited with status $?"
grep -q '</svg>' "$scratch/ica_batch-installed/input3.svg" || fail "installed ica_plot drew no SVG"
(cd "$scratch/ica_batch-installed" &&
  "$root/usr/bin/ica_components" --csv --reference=1 X_3.txt A_3.txt S_3.txt >components_3.csv &&
  "$root/usr/bin/ica_clean" --exclude=1 X_3.txt A_3.txt S_3.txt clean_3.txt >/dev/null) ||
  fail "installed ica_components or ica_clean exited with status $?"
grep -q '^component,variance share' "$scratch/ica_batch-installed/components_3.csv" ||
  fail "installed ica_components wrote no CSV"
[ -s "$scratch/ica_batch-installed/clean_3.txt" ] || fail "installed ica_clean wrote no clean_3.txt"
run_both ica_coord_batch "1 2 0 1 1 4 20"
[ -s "$scratch/ica_coord_batch-installed/A_2_1.txt" ] ||
  fail "installed ica_coord_batch wrote no results for X_2_1.txt"
# The converter: the examples' first input through every format it writes, with both programs.
for where in installed built; do
  if [ "$where" = installed ]; then convert=$root/usr/bin/ica_convert; else convert=$build/ica_convert; fi
  mkdir "$scratch/ica_convert-$where"
  cp examples/X_1.txt "$scratch/ica_convert-$where/"
  (cd "$scratch/ica_convert-$where" && for output in x.npy x.csv x.mat; do
    "$convert" X_1.txt "$output" && "$convert" "$output" "back-$output.txt"
  done && "$convert" --rate 8000 X_1.txt x.wav && "$convert" x.wav x.flac) \
    >"$scratch/ica_convert-$where.console" || fail "$where ica_convert exited with status $?"
done
for output in x.npy x.csv x.mat; do
  cmp -s "$scratch/ica_convert-installed/back-$output.txt" "$scratch/ica_convert-installed/back-x.npy.txt" ||
    fail "installed ica_convert: X_1.txt through $output gave other values"
done
diff -r "$scratch/ica_convert-installed" "$scratch/ica_convert-built" >/dev/null ||
  fail "installed ica_convert wrote other files than the built one"
step "all checks passed"
