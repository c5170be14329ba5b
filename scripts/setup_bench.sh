#!/bin/sh
# Installs what the benchmarks in bench/ need on top of scripts/setup.sh, only what is missing.
set -eu

packages="libbenchmark-dev hyperfine time python3 python3-numpy python3-sklearn python3-joblib"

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
  echo "setup_bench: missing packages:$missing; run as root or install sudo" >&2
  exit 1
fi

echo "setup_bench: installing$missing"
$as_root apt-get -o DPkg::Lock::Timeout=600 update -qq
# shellcheck disable=SC2086
$as_root env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends $missing
