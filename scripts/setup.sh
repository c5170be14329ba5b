#!/bin/sh
# Installs what building and testing need on a Debian machine, only what is missing.
set -eu

packages="cmake make g++ pkg-config libitpp-dev libgtest-dev gnuplot-nox libsndfile1-dev libmatio-dev libbiosig-dev"
# The exact values the tests compare the programs' tanh with.
packages="$packages libmpfr-dev"
# OpenBLAS, which Debian's alternatives then give the library as its BLAS and LAPACK: up to about
# twice as fast as the reference BLAS on many channels. The OpenMP build: the serial one mixes the
# results of calls made from several threads at once, and with the pthread one such calls wait
# in the kernel (3000 small inputs on all cores: 0.72 s against 0.49 s; the programs run one BLAS
# thread per worker).
packages="$packages libopenblas0-openmp"
# Callers with more needs (the CI extras, the benchmarks) name their packages as arguments.
packages="$packages $*"

missing=""
for package in $packages; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing="$missing $package"
  fi
done
[ -z "$missing" ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
  as_root=""
elif command -v sudo >/dev/null 2>&1; then
  as_root="sudo"
else
  echo "setup: missing packages:$missing; run as root or install sudo" >&2
  exit 1
fi

echo "setup: installing$missing"
$as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing
