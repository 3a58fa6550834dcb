#!/usr/bin/env bash
# Checks tools/testing/setup_test_deps.sh and the two README commands on a machine where CMake cannot find an
# installed GoogleTest (hidden with -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON), in scratch builds of the build tree.
#   tools/testing/check_test_setup.sh SOURCE-DIR BUILD-DIR CXX-COMPILER
set -uo pipefail
src=$1 build=$2 cxx=$3
hide=-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
work="$build/test-setup-check"
rm -rf "$work" && mkdir -p "$work/bin"
fail() { echo "check_test_setup: $*" >&2; exit 1; }

# 1. No installed GoogleTest, its sources there: the script names them, and
# a build given its arguments compiles them and runs tests.
if [ -f /usr/src/googletest/CMakeLists.txt ]; then
  args=$(KX20_GOOGLETEST_SOURCE= "$src/tools/testing/setup_test_deps.sh" "$hide" -DCMAKE_CXX_COMPILER="$cxx" 2>"$work/setup.log") ||
    { cat "$work/setup.log" >&2; fail "the set-up script failed with the sources at hand"; }
  [ "$args" = "-DKX20_GOOGLETEST_SOURCE=/usr/src/googletest" ] || fail "it printed '$args'"
  cmake -S "$src" -B "$work/test" "$hide" -DCMAKE_CXX_COMPILER="$cxx" -DKX20_TESTS=ON $args \
    >"$work/test.log" 2>&1 || { tail -30 "$work/test.log" >&2; fail "configuring with the sources failed"; }
  cmake --build "$work/test" -j 4 --target common_test >>"$work/test.log" 2>&1 ||
    { tail -30 "$work/test.log" >&2; fail "building a test on the compiled sources failed"; }
  ctest --test-dir "$work/test" -R '^(BitReverseTable|SimCard)\.' --output-on-failure >"$work/ctest.log" 2>&1 ||
    { cat "$work/ctest.log" >&2; fail "the tests built on the compiled sources failed"; }
  grep -q "100% tests passed" "$work/ctest.log" || { cat "$work/ctest.log" >&2; fail "no test ran"; }
  echo "check_test_setup: without an installed GoogleTest, its sources build and run the tests"
else
  echo "check_test_setup: /usr/src/googletest is not here (Debian package googletest); that case is not checked"
fi

# 2. Neither installed nor its sources, and the package cannot be installed
# (an apt-get that fails, as without network or rights): the script stops
# and names the one command that would set it up. A stand-in sudo passes the
# call on to the stand-in apt-get, so nothing is installed whoever runs this.
cat >"$work/bin/apt-get" <<'FAKE'
#!/bin/sh
echo "apt-get $*" >>"$(dirname "$0")/apt-get.calls"
exit 100
FAKE
printf '#!/bin/sh\nexec "$@"\n' >"$work/bin/sudo"
chmod +x "$work/bin/apt-get" "$work/bin/sudo"
if PATH="$work/bin:$PATH" KX20_GOOGLETEST_SOURCE=/nonexistent \
   "$src/tools/testing/setup_test_deps.sh" "$hide" -DCMAKE_CXX_COMPILER="$cxx" >"$work/none.out" 2>"$work/none.log"; then
  fail "the set-up script passed with nothing to set GoogleTest up from"
fi
[ -s "$work/none.out" ] && fail "it printed CMake arguments: $(cat "$work/none.out")"
grep -q "apt-get install -y -q --no-install-recommends libgtest-dev" "$work/bin/apt-get.calls" ||
  fail "it did not try to install libgtest-dev"
[ "$(id -u)" -eq 0 ] && expected="    apt-get install libgtest-dev" || expected="    sudo apt-get install libgtest-dev"
[ "$(tail -1 "$work/none.log")" = "$expected" ] || { cat "$work/none.log" >&2; fail "its last line is not the command"; }
echo "check_test_setup: with nothing to set GoogleTest up from, it stops with: $expected"

# 3. make demo needs no GoogleTest: the build leaves the tests out and says so.
make -C "$src" demo BUILD="$work/demo" JOBS=4 CMAKE_FLAGS="$hide -DCMAKE_CXX_COMPILER=$cxx" >"$work/demo.log" 2>&1 ||
  { tail -30 "$work/demo.log" >&2; fail "make demo failed without GoogleTest"; }
grep -q "kx20: GoogleTest not found: building the programs without the tests" "$work/demo/demo/build.log" ||
  fail "make demo's build did not say the tests were left out"
grep -q "^=== Both programs, both forms" "$work/demo.log" || fail "the demo did not finish"
[ -e "$work/demo/tests" ] && fail "the tests were configured without GoogleTest"
echo "check_test_setup: make demo passes without GoogleTest"
rm -rf "$work"
