#!/usr/bin/env bash
# Sets up what the tests use, the tools of tools/testing/test-tools.list and GoogleTest, and prints the CMake arguments that build the tests; make test and CI run it.
#   tools/testing/setup_test_deps.sh [CMAKE-ARGS...]
# Tools: each listed tool that is missing is installed with apt-get, as root or
# through sudo. Where that cannot be done it says so, with the one command
# that would, and goes on: each test that needs a missing tool skips, naming
# it. KX20_INSTALL_TOOLS=no leaves the machine as it is.
# GoogleTest, which every test needs: an installed one, found as the build
# finds it (with the same CMake arguments, so -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
# hides it here too), prints nothing; else its sources (/usr/src/googletest,
# Debian's package googletest; KX20_GOOGLETEST_SOURCE names another folder)
# print -DKX20_GOOGLETEST_SOURCE=DIR, and the build compiles them; else
# Debian's libgtest-dev is installed with apt-get. Where none of these works
# it stops, exit 1, with the command that would.
# Messages go to standard error; standard output holds only the arguments.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source_dir=${KX20_GOOGLETEST_SOURCE:-/usr/src/googletest}
gtest_package=libgtest-dev

say() { echo "setup_test_deps: $*" >&2; }

# How packages are installed here: as root, through sudo (which may ask for
# the password on a terminal), or not at all.
as_root=()
can_install=yes
if [ "$(id -u)" -ne 0 ]; then
  as_root=(sudo)
  if ! command -v sudo >/dev/null || { ! sudo -n true 2>/dev/null && [ ! -t 0 ]; }; then
    can_install=no
  fi
fi
command -v apt-get >/dev/null || can_install=no
install_command() { echo "${as_root[*]}${as_root:+ }apt-get install $*"; }

apt_install() {
  export DEBIAN_FRONTEND=noninteractive
  # A fresh machine may have no package lists yet.
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "$@" >&2 ||
    { "${as_root[@]}" apt-get update -q >&2 &&
      "${as_root[@]}" apt-get install -y -q --no-install-recommends "$@" >&2; }
}

add_architectures() {
  local arch
  for arch in "$@"; do
    say "adding the architecture $arch to dpkg, for the $arch packages the tests use"
    "${as_root[@]}" dpkg --add-architecture "$arch" && "${as_root[@]}" apt-get update -q >&2 || return 1
  done
}

# A listed tool is there when its command is on PATH, or its file exists (a
# name starting with /), or its package is installed (dpkg:PACKAGE).
tool_present() {
  case "$1" in
    dpkg:*) dpkg-query -W -f='${Status}' "${1#dpkg:}" 2>/dev/null | grep -q "ok installed" ;;
    /*) [ -e "$1" ] ;;
    *) command -v "$1" >/dev/null ;;
  esac
}

missing=()
while read -r tool package _; do
  case "$tool" in '' | '#'*) continue ;; esac
  tool_present "$tool" || missing+=("$package")
done <"$here/test-tools.list"
if [ ${#missing[@]} -gt 0 ]; then
  # Each package once, in the list's order.
  mapfile -t missing < <(printf '%s\n' "${missing[@]}" | awk '!seen[$0]++')
  # Another architecture's packages (libc6:i386, for the i386 package's
  # dependencies) need that architecture added to dpkg first.
  add_architectures=()
  for arch in $(printf '%s\n' "${missing[@]}" | sed -n 's/^[^:]*:\([a-z0-9]*\)$/\1/p' | sort -u); do
    dpkg --print-foreign-architectures 2>/dev/null | grep -qx "$arch" || add_architectures+=("$arch")
  done
  if [ "$can_install" = no ] || [ "${KX20_INSTALL_TOOLS:-yes}" = no ]; then
    say "missing tools; the tests that need them skip. To install them:"
    for arch in "${add_architectures[@]}"; do
      echo "    ${as_root[*]}${as_root:+ }dpkg --add-architecture $arch && ${as_root[*]}${as_root:+ }apt-get update" >&2
    done
    echo "    $(install_command "${missing[*]}")" >&2
  elif add_architectures "${add_architectures[@]}" &&
       say "installing the tools the tests use: $(install_command "${missing[*]}")" && apt_install "${missing[@]}"; then
    say "installed ${missing[*]}"
  else
    say "could not install ${missing[*]}; the tests that need them skip"
  fi
fi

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
if [ "$can_install" = yes ]; then
  say "GoogleTest is missing; installing $gtest_package: $(install_command $gtest_package)"
  if apt_install $gtest_package; then
    if installed "$@"; then
      say "GoogleTest is installed"
      exit 0
    fi
    say "$gtest_package is installed, but the build still does not find GoogleTest"
    exit 1
  fi
fi
say "GoogleTest is missing and cannot be set up here; install it with:"
echo "    $(install_command $gtest_package)" >&2
exit 1
