#!/usr/bin/env bash
# make hwtest: the hardware programs on a real kernel in QEMU. Checks for its tools first, fetches the kernel once, runs the CTest tests labelled hwtest, and fails when none of them ran.
#   tests/hwtest/run.sh BUILD-DIR
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1
say() { echo "make hwtest: $*" >&2; }

missing=()
command -v qemu-system-x86_64 >/dev/null || missing+=("qemu-system-x86_64 is not installed (install it: apt-get install qemu-system-x86)")
dpkg-query -W -f='${Status}' busybox-static 2>/dev/null | grep -q "ok installed" ||
  missing+=("a static busybox is not installed (install it: apt-get install busybox-static)")
command -v cpio >/dev/null || missing+=("cpio is not installed (install it: apt-get install cpio)")
if [ ${#missing[@]} -gt 0 ]; then
  for m in "${missing[@]}"; do say "$m"; done
  say "no test ran"
  exit 1
fi
"$here/fetch_kernel.sh" "$build/hwtest/kernel" || { say "no kernel image to boot; no test ran"; exit 1; }

junit="$build/hwtest-results.xml"
ctest --test-dir "$build" -L hwtest --output-on-failure --output-junit "$junit"
status=$?
"$here/../../tools/testing/report_skips.sh" "$junit"
[ $status -eq 0 ] || exit $status
# Every test skipped (a build without static programs, say) is no pass.
ran=$(grep -c '<testcase .*status="run"' "$junit" || true)
if [ "$ran" -eq 0 ]; then
  say "no test ran"
  exit 1
fi
