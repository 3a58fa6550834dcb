#!/usr/bin/env bash
# Sets up GoogleTest for the tests and prints the CMake arguments that build them with it; make test and CI run it.
#   tools/testing/setup_test_deps.sh [CMAKE-ARGS...]
# In order: an installed GoogleTest, found as the build finds it (with the
# same CMake arguments, so -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON hides it
# here too), prints nothing; else its sources (/usr/src/googletest, Debian's
# package googletest; KX20_GOOGLETEST_SOURCE names another folder) print
# -DKX20_GOOGLETEST_SOURCE=DIR, and the build compiles them; else Debian's
# libgtest-dev is installed with apt-get (through sudo when not root).
# Where none of these works it stops, exit 1, with the command that would.
# Messages go to standard error; standard output holds only the arguments.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=${KX20_GOOGLETEST_SOURCE:-/usr/src/googletest}
package=libgtest-dev

say() { echo "setup_test_deps: $*" >&2; }

installed() {
  local probe status
  probe=$(mktemp -d) || return 1
  cmake --no-warn-unused-cli -S "$here/gtest_probe" -B "$probe" "$@" >"$probe/log" 2>&1
  status=$?
  rm -rf "$probe"
  return $status
}

if installed "$@"; then
  say "GoogleTest is installed"
  exit 0
fi
if [ -f "$source_dir/CMakeLists.txt" ]; then
  say "GoogleTest is not installed; the build compiles its sources in $source_dir"
  echo "-DKX20_GOOGLETEST_SOURCE=$source_dir"
  exit 0
fi

if [ "$(id -u)" -eq 0 ]; then
  as_root=()
  command=(apt-get install $package)
else
  as_root=(sudo)
  command=(sudo apt-get install $package)
fi
if command -v apt-get >/dev/null && { [ ${#as_root[@]} -eq 0 ] || command -v sudo >/dev/null; }; then
  say "GoogleTest is missing; installing $package: ${command[*]}"
  export DEBIAN_FRONTEND=noninteractive
  # A fresh machine may have no package lists yet.
  if "${as_root[@]}" apt-get install -y -q --no-install-recommends $package >&2 ||
     { "${as_root[@]}" apt-get update -q >&2 &&
       "${as_root[@]}" apt-get install -y -q --no-install-recommends $package >&2; }; then
    if installed "$@"; then
      say "GoogleTest is installed"
      exit 0
    fi
    say "$package is installed, but the build still does not find GoogleTest"
    exit 1
  fi
fi
say "GoogleTest is missing and cannot be set up here; install it with:"
echo "    ${command[*]}" >&2
exit 1
