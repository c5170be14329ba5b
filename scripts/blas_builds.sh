#!/bin/sh
# Unpacks the BLAS builds Debian has besides the one installed into FOLDER, for the tests that run
# the programs with each: OpenBLAS's pthread and serial builds and the reference BLAS with its
# LAPACK. Nothing is installed, so Debian's alternatives keep the OpenMP build the setup chose.
# For each build it writes FOLDER/BUILD.path, the LD_LIBRARY_PATH that selects it, or
# FOLDER/BUILD.missing, why it could not be had. Usage: blas_builds.sh FOLDER
set -u

folder=$1
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)

# The folders of a package's libblas.so.3 and liblapack.so.3, as the package installs them.
unpack() {
  package=$1
  if [ ! -f "$folder/$package.unpacked" ]; then
    rm -rf "${folder:?}/$package" "$folder/download-$package"
    mkdir -p "$folder/download-$package"
    if ! (cd "$folder/download-$package" &&
      timeout 300 apt-get download -q "$package" >download.log 2>&1); then
      echo "apt-get download $package failed: $(tail -n 1 "$folder/download-$package/download.log")"
      return 1
    fi
    if ! dpkg-deb -x "$folder/download-$package/"*.deb "$folder/$package"; then
      echo "dpkg-deb could not unpack $package"
      return 1
    fi
    rm -rf "${folder:?}/download-$package"
    touch "$folder/$package.unpacked"
  fi
  for library in libblas.so.3 liblapack.so.3; do
    found=$(find "$folder/$package" -name "$library" | head -n 1)
    [ -n "$found" ] && dirname "$found"
  done
  return 0
}

# BUILD PACKAGE...: the path of all the packages' library folders, or why not.
build() {
  name=$1
  shift
  rm -f "$folder/$name.path" "$folder/$name.missing"
  path=""
  for package in "$@"; do
    if ! found=$(unpack "$package"); then
      echo "$found" >"$folder/$name.missing"
      return
    fi
    for directory in $found; do
      case ":$path:" in
        *":$directory:"*) ;;
        *) path="${path:+$path:}$directory" ;;
      esac
    done
  done
  if [ -z "$path" ]; then
    echo "$* hold no libblas.so.3" >"$folder/$name.missing"
  else
    echo "$path" >"$folder/$name.path"
  fi
}

build openblas-pthread libopenblas0-pthread
build openblas-serial libopenblas0-serial
build reference libblas3 liblapack3
exit 0
